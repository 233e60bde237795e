/*
 * Helpers shared by readers and writers of image files: they convert between stored values and the
 * library's types, check sizes, and raise failures as exceptions. Numbers in text are read in two
 * ways: readNumbers takes what it can and stops quietly, while tagToNumbers, tagToTimecode and the
 * keycode overload with limits accept a tag only if its whole text is valid. Those throw a
 * TagValueError, which knows the tag but not the file, and throwTagError turns it into a message
 * with the file name. On the writing side, writeFileSize needs the open file after its last data,
 * and closeWritten comes after it. The functions keep no state between calls.
 */
#include <zylAV/IO/FormatUtil.h>

#include <zylAV/IO/IO.h>
#include <zylAV/Image/Tags.h>

#include <zylCore/FileIO.h>
#include <zylCore/FileSystem.h>
#include <zylCore/Speed.h>
#include <zylCore/String.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextSystem.h>
#include <zylCore/Time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <sstream>
#include <type_traits>
#include <vector>

namespace zyl::AV::IO
{
// Gives the image as a file with a single video track; the track's other fields keep their
// defaults.
Info getImageFileInfo(const std::string& fileName, const Image::Info& imageInfo)
{
    Info out;
    out.fileName = fileName;
    VideoInfo video;
    video.info = imageInfo;
    out.video.push_back(video);
    return out;
}

// Never returns. Without a text system the message carries the untranslated key, so a null pointer
// is allowed here.
void throwError(const std::string& fileName, const std::string& key,
                const std::shared_ptr<Core::TextSystem>& textSystem)
{
    const std::string text = textSystem ? textSystem->getText(key) : key;
    throw Core::FileSystem::Error(Core::String::Format("{0}: {1}").arg(fileName).arg(text));
}

void checkEncodedSize(uint64_t imageByteCount, uint64_t fileSize, const std::string& fileName,
                      const std::shared_ptr<Core::TextSystem>& textSystem)
{
    // Dividing the image size, instead of multiplying the file size, keeps the comparison from
    // overflowing. The division rounds down, so an image just above the limit by less than one
    // divisor still passes.
    if (imageByteCount / encodedExpansionMax > fileSize)
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }
}

uint64_t getRowByteCount(uint64_t width, uint64_t bytesPerPixel, uint64_t alignment)
{
    const uint64_t bytes = width * bytesPerPixel;
    // Rounds up to the next multiple: 3 pixels of 3 bytes at alignment 4 give (9 + 3) / 4 * 4 =
    // 12. Alignments 0 and 1 mean no padding, which also keeps 0 out of the division.
    return alignment > 1 ? (bytes + alignment - 1) / alignment * alignment : bytes;
}

Core::Time::Speed getSpeed(float rate)
{
    // Files store rates such as 24000/1001 as the rounded float 23.976;
    // standard rates lie at least 0.024 apart, so a small tolerance
    // finds the one that the file means.
    for (size_t i = 0; i < static_cast<size_t>(Core::Time::FPS::Count); ++i)
    {
        const Core::Math::Rational r = Core::Time::toRational(static_cast<Core::Time::FPS>(i));
        // The denominator check skips entries that stand for no rate. 24000/1001 is 23.97602, so
        // 23.976 matches it, while 24 is 0.024 away and does not.
        if (r.den != 0 && std::fabs(static_cast<double>(r.num) / r.den - rate) < 0.002)
        {
            return Core::Time::Speed(r);
        }
    }
    // Whole rates outside the standard list, such as 12, become 12/1. This runs after the list, so
    // that a standard rate keeps its exact fraction.
    const double rounded = std::round(static_cast<double>(rate));
    if (std::fabs(rounded - rate) < 0.0005)
    {
        return Core::Time::Speed(static_cast<int>(rounded), 1);
    }
    // Anything else is kept to a thousandth and reduced: 12.5 gives 12500/1000, whose divisor 500
    // leaves 25/2.
    int num = static_cast<int>(std::lround(static_cast<double>(rate) * 1000.0));
    int den = 1000;
    if (num < 1)
    {
        // A valid but tiny rate; keep it a usable speed.
        num = 1;
    }
    const int divisor = std::gcd(num, den);
    if (divisor > 1)
    {
        num /= divisor;
        den /= divisor;
    }
    return Core::Time::Speed(num, den);
}

std::string floatToString(float value)
{
    char buffer[32] = "";
    // Six significant digits hide the noise of the float: 0.1f gives "0.1", and 1234567 gives
    // "1.23457e+06".
    std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
    return buffer;
}

namespace
{
// The lenient reader: it never throws for bad text, and elements past the stopping point keep the
// caller's values. With "1 2 x" and a count of 4, out gets 1, 2 and 0, and its fourth element is
// untouched.
template <typename T> void readNumbersT(const std::string& text, T* out, size_t count)
{
    std::istringstream s(text);
    for (size_t i = 0; i < count; ++i)
    {
        // Skipping the space first tells the end of the text from a bad number; otherwise trailing
        // space would count as a failed extraction and store a 0.
        s >> std::ws;
        if (s.eof())
        {
            break;
        }
        // A failed extraction stores 0 (or the limit it ran into).
        T value = 0;
        s >> value;
        out[i] = value;
        if (!s)
        {
            break;
        }
    }
}
} // namespace

void readNumbers(const std::string& text, int32_t* out, size_t count)
{
    readNumbersT(text, out, count);
}

void readNumbers(const std::string& text, uint32_t* out, size_t count)
{
    readNumbersT(text, out, count);
}

void readNumbers(const std::string& text, uint16_t* out, size_t count)
{
    readNumbersT(text, out, count);
}

void readNumbers(const std::string& text, float* out, size_t count)
{
    readNumbersT(text, out, count);
}

// Returns false and leaves keycode alone when there is no such tag. The parsing is left to
// stringToKeycode; the overload with max checks each field against a limit.
bool tagToKeycode(const Tags& tags, Keycode& keycode)
{
    if (!tags.hasTag("Keycode"))
    {
        return false;
    }
    Core::Time::stringToKeycode(tags.getTag("Keycode"), keycode.id, keycode.type, keycode.prefix,
                                keycode.count, keycode.offset);
    return true;
}

// what() gives the text key, not a readable message; throwTagError looks up the text and adds the
// tag and its value.
TagValueError::TagValueError(const std::string& tag, const std::string& value)
    : std::invalid_argument("error_tag_value"), _tag(tag), _value(value)
{
}

const std::string& TagValueError::getTag() const
{
    return _tag;
}

const std::string& TagValueError::getValue() const
{
    return _value;
}

void throwTagError(const std::string& fileName, const TagValueError& error,
                   const std::shared_ptr<Core::TextSystem>& textSystem)
{
    const std::string key = "error_tag_value";
    const std::string text = textSystem ? textSystem->getText(key) : key;
    throw Core::FileSystem::Error(Core::String::Format("{0}: {1} {2}: \"{3}\"")
                                      .arg(fileName)
                                      .arg(text)
                                      .arg(error.getTag())
                                      .arg(error.getValue()));
}

namespace
{
// A fixed set, independent of the locale, that takes negative char values too, unlike
// std::isspace.
bool isSpace(char c)
{
    return ' ' == c || '\t' == c || '\n' == c || '\r' == c || '\v' == c || '\f' == c;
}

//! One whole number (or float) of the text within the type's range, or false.
template <typename T> bool parseNumber(const char* first, const char* last, T& out)
{
    if constexpr (std::is_floating_point_v<T>)
    {
        T value = T();
        const auto result = std::from_chars(first, last, value);
        // The whole range must be consumed, so "1.5x" fails. from_chars also accepts "inf" and
        // "nan", which the last test turns away.
        if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value))
        {
            return false;
        }
        out = value;
    }
    else
    {
        // Parsing into 64 bits lets the value be compared with the limits of the narrower types
        // before the cast: "256" for uint8_t and "-1" for uint32_t are refused instead of
        // wrapping.
        int64_t value = 0;
        const auto result = std::from_chars(first, last, value);
        if (result.ec != std::errc() || result.ptr != last || value < std::numeric_limits<T>::min() ||
            value > std::numeric_limits<T>::max())
        {
            return false;
        }
        out = static_cast<T>(value);
    }
    return true;
}

// The strict reader: false means that the tag is absent, an exception that its text is bad. Fewer
// than count numbers are accepted, and the remaining elements of out keep their values.
template <typename T> bool tagToNumbersT(const Tags& tags, const std::string& name, T* out, size_t count)
{
    if (!tags.hasTag(name))
    {
        return false;
    }
    const std::string& text = tags.getTag(name);
    // Numbers are collected here first, so out is unchanged when a later one is bad.
    std::vector<T> values;
    const char* p = text.data();
    const char* end = p + text.size();
    while (true)
    {
        while (p < end && isSpace(*p))
        {
            ++p;
        }
        if (p == end)
        {
            break;
        }
        const char* first = p;
        while (p < end && !isSpace(*p))
        {
            ++p;
        }
        T value = T();
        // A number beyond count is an error, not ignored: "1 2 3" with a count of 2 throws at the
        // 3. Testing the count first also refuses surplus text that is no number.
        if (values.size() == count || !parseNumber(first, p, value))
        {
            throw TagValueError(name, text);
        }
        values.push_back(value);
    }
    // A tag that is present but empty or all space is an error, unlike an absent one.
    if (values.empty())
    {
        throw TagValueError(name, text);
    }
    std::copy(values.begin(), values.end(), out);
    return true;
}
} // namespace

bool tagToNumbers(const Tags& tags, const std::string& name, int32_t* out, size_t count)
{
    return tagToNumbersT(tags, name, out, count);
}

bool tagToNumbers(const Tags& tags, const std::string& name, uint32_t* out, size_t count)
{
    return tagToNumbersT(tags, name, out, count);
}

bool tagToNumbers(const Tags& tags, const std::string& name, uint16_t* out, size_t count)
{
    return tagToNumbersT(tags, name, out, count);
}

bool tagToNumbers(const Tags& tags, const std::string& name, uint8_t* out, size_t count)
{
    return tagToNumbersT(tags, name, out, count);
}

bool tagToNumbers(const Tags& tags, const std::string& name, float* out, size_t count)
{
    return tagToNumbersT(tags, name, out, count);
}

bool tagToTimecode(const Tags& tags, uint32_t& out)
{
    const std::string name = "Timecode";
    if (!tags.hasTag(name))
    {
        return false;
    }
    const std::string& text = tags.getTag(name);
    // Two decimal digits a field: larger numbers would spill into the next field.
    const auto pieces = Core::String::split(text, ':', false);
    // One to four fields pass, so a shorter timecode is left for stringToTimecode to interpret.
    if (pieces.empty() || pieces.size() > 4)
    {
        throw TagValueError(name, text);
    }
    for (const auto& piece : pieces)
    {
        int value = 0;
        // Only the digit count is held to: "00:75:00:00" passes, "01:00:00:100" does not. An empty
        // field fails as well, since parseNumber finds no digits.
        if (!parseNumber(piece.data(), piece.data() + piece.size(), value) || value < 0 || value > 99)
        {
            throw TagValueError(name, text);
        }
    }
    Core::Time::stringToTimecode(text, out);
    return true;
}

// All five fields are required, each from 0 to its limit in max. They are stored one by one as
// they pass, so after an exception out may hold the earlier fields of the bad text.
bool tagToKeycode(const Tags& tags, Keycode& out, const Keycode& max)
{
    const std::string name = "Keycode";
    if (!tags.hasTag(name))
    {
        return false;
    }
    const std::string& text = tags.getTag(name);
    const auto pieces = Core::String::split(text, ':', false);
    if (pieces.size() != 5)
    {
        throw TagValueError(name, text);
    }
    // In the order of the text: manufacturer, film type, prefix, count, perforation offset.
    int* fields[] = {&out.id, &out.type, &out.prefix, &out.count, &out.offset};
    // Must keep the same order as fields, since one index serves both.
    const int limits[] = {max.id, max.type, max.prefix, max.count, max.offset};
    for (size_t i = 0; i < 5; ++i)
    {
        int value = 0;
        if (!parseNumber(pieces[i].data(), pieces[i].data() + pieces[i].size(), value) || value < 0 ||
            value > limits[i])
        {
            throw TagValueError(name, text);
        }
        *fields[i] = value;
    }
    return true;
}

// Gives the longest length, up to size bytes, that does not cut a UTF-8 character. For "aé" (bytes
// 61 C3 A9) and size 2, byte 2 is a continuation, so the length steps back to 1 and the é is
// dropped whole.
size_t getUTF8FitSize(const std::string& text, size_t size)
{
    if (text.size() <= size)
    {
        return text.size();
    }
    // The first byte left out continues a character: that character goes whole.
    size_t out = size;
    // Continuation bytes have the form 10xxxxxx. Reading text[out] is in range at the start
    // because the text is longer than size here.
    while (out > 0 && 0x80 == (static_cast<uint8_t>(text[out]) & 0xC0))
    {
        --out;
    }
    return out;
}

void writeFileSize(const std::shared_ptr<Core::FileSystem::FileIO>& io, uint64_t offset)
{
    // The current position is taken as the file's size, so it must be at the end of the data and
    // be read before setPos moves it. Afterwards the position is left behind the size field.
    const uint32_t size = static_cast<uint32_t>(io->getPos());
    io->setPos(offset);
    io->write(&size, 1, 4);
}

// Closes explicitly so that an error that shows only on closing reaches the caller as an
// exception, with the message that close filled in.
void closeWritten(const std::shared_ptr<Core::FileSystem::FileIO>& io)
{
    std::string error;
    if (!io->close(&error))
    {
        throw Core::FileSystem::Error(error);
    }
}
} // namespace zyl::AV::IO
