/*
 * Implements byte-level text helpers: ASCII case changes, backslash escaping, splitting and
 * joining, number parsing, UTF-8 conversion and random sample text. The functions share no state;
 * apart from removeTrailingNewline and fromString, which write through a reference, they return a
 * new value. toWide and fromWide report bad input by exception, whereas match turns a failure into
 * false and fromString reports nothing. The random functions draw indices into the sample lists,
 * and getRandomText builds on getRandomSentences and join.
 */
#include <zylCore/String.h>

#include <zylCore/Random.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <stdexcept>

namespace zyl::Core::String
{
std::string toUpper(const std::string& value)
{
    std::string out(value);
    for (auto& c : out)
    {
        // Bytes outside the range pass through untouched, so multi-byte UTF-8 sequences stay
        // whole.
        if (c >= 'a' && c <= 'z')
        {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string toLower(const std::string& value)
{
    std::string out(value);
    for (auto& c : out)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string indent(size_t level, size_t count)
{
    return std::string(level * count, ' ');
}

void removeTrailingNewline(std::string& value)
{
    // The line feed has to go first, since in a CR LF ending it hides the carriage return. At most
    // one of each goes, so of two line feeds at the end the first stays.
    if (!value.empty() && '\n' == value.back())
    {
        value.pop_back();
    }
    if (!value.empty() && '\r' == value.back())
    {
        value.pop_back();
    }
}

std::string escape(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value)
    {
        out.push_back(c);
        if ('\\' == c)
        {
            out.push_back(c);
        }
    }
    return out;
}

std::string unescape(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    const size_t size = value.size();
    for (size_t i = 0; i < size; ++i)
    {
        out.push_back(value[i]);
        // Skipping the second of a pair keeps it from starting another pair: three backslashes in
        // a row give two, one for the pair and one for the lone last. This undoes escape exactly.
        if ('\\' == value[i] && i + 1 < size && '\\' == value[i + 1])
        {
            ++i;
        }
    }
    return out;
}

// Separates sign, mantissa and exponent, sums the mantissa's digits on both sides of the point,
// then scales by powers of ten. For "1.5e3" the mantissa is the first three characters, giving 1 +
// 0.5, and three multiplications by ten make 1500.
void fromString(const char* data, size_t size, float& out)
{
    out = 0.F;
    if (0 == size)
    {
        return;
    }
    bool negative = false;
    if ('-' == data[0])
    {
        negative = true;
        ++data;
        --size;
    }
    else if ('+' == data[0])
    {
        ++data;
        --size;
    }
    if (size > 0)
    {
        size_t mantissaSize = size;
        int64_t exponent = 0;
        // The search runs backwards and leaves e one past the last 'e' or 'E', or at zero if there
        // is none; in "1.5e3" e becomes 4.
        size_t e = size;
        while (e > 0 && data[e - 1] != 'e' && data[e - 1] != 'E')
        {
            --e;
        }
        if (e > 0)
        {
            const size_t p = e - 1;
            mantissaSize = p;
            size_t i = p + 1;
            bool negativeExponent = false;
            if (i < size && '-' == data[i])
            {
                negativeExponent = true;
                ++i;
            }
            else if (i < size && '+' == data[i])
            {
                ++i;
            }
            // The exponent also ends at a zero byte, so padding within size is not taken for
            // digits.
            size_t end = i;
            while (end < size && data[end] != 0)
            {
                ++end;
            }
            // 32-bit arithmetic that wraps instead of overflowing.
            uint32_t sum = 0;
            uint32_t place = 1;
            for (size_t k = end; k > i; --k)
            {
                sum += static_cast<uint32_t>(data[k - 1] - '0') * place;
                place *= 10;
            }
            // Negating before the conversion stays in wrapping arithmetic: for "e-2", 0 - 2 wraps
            // round and converts to -2.
            exponent = static_cast<int32_t>(negativeExponent ? 0U - sum : sum);
        }

        size_t dot = mantissaSize;
        while (dot > 0 && data[dot - 1] != '.')
        {
            --dot;
        }
        // dot is one past the last point, so the integer part ends before it; without a point the
        // whole mantissa is integer. For ".5" the integer part is empty and the loop below adds
        // nothing.
        const size_t integerSize = dot > 0 ? dot - 1 : mantissaSize;
        float place = 1.F;
        for (size_t i = integerSize; i > 0; --i)
        {
            out += static_cast<float>(data[i - 1] - '0') * place;
            place *= 10.F;
        }
        if (dot > 0)
        {
            float factor = 0.1F;
            for (size_t i = dot; i < mantissaSize; ++i)
            {
                out += static_cast<float>(data[i] - '0') * factor;
                factor /= 10.F;
            }
        }

        // Once the value is zero, infinite or not a number, further steps cannot change
        // it, so a huge exponent cannot keep the loop busy.
        for (; exponent > 0 && std::isfinite(out) && out != 0.F; --exponent)
        {
            out *= 10.F;
        }
        for (; exponent < 0 && std::isfinite(out) && out != 0.F; ++exponent)
        {
            out *= 0.1F;
        }
    }
    if (negative)
    {
        out = -out;
    }
}

std::vector<std::string> split(const std::string& value, char separator, bool keepEmpty)
{
    std::vector<std::string> out;
    // open tells whether a piece has begun, and start is then its first index; a separator or the
    // end of the text closes it.
    bool open = false;
    size_t start = 0;
    const size_t size = value.size();
    for (size_t i = 0; i < size; ++i)
    {
        if (value[i] != separator)
        {
            if (!open)
            {
                open = true;
                start = i;
            }
        }
        else
        {
            if (open)
            {
                out.push_back(value.substr(start, i - start));
                open = false;
            }
            // Only a separator right after another adds an empty piece, so a single one at the
            // start or end adds none: ",a,,b," gives "a", "" and "b".
            if (keepEmpty && i > 0 && value[i - 1] == separator)
            {
                out.push_back(std::string());
            }
        }
    }
    if (open)
    {
        out.push_back(value.substr(start));
    }
    return out;
}

std::string join(const std::vector<std::string>& value, char separator)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i)
    {
        if (i > 0)
        {
            out.push_back(separator);
        }
        out += value[i];
    }
    return out;
}

bool match(const std::string& value, const std::string& expression)
{
    // The expression is compiled on each call, and both compiling and searching can throw
    // std::regex_error; either failure becomes false.
    try
    {
        const std::regex r(expression, std::regex::ECMAScript | std::regex::icase);
        return std::regex_search(value, r);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// The lead byte fixes the length, the first payload bits and the allowed range of the second byte;
// each following byte then adds six bits. For the bytes E2 82 AC the code grows from 2 to 0x82 to
// 0x20AC.
std::wstring toWide(const std::string& value)
{
    const char* const error = "wstring_convert::from_bytes";
    std::wstring out;
    out.reserve(value.size());
    const auto* data = reinterpret_cast<const unsigned char*>(value.data());
    const size_t size = value.size();
    size_t i = 0;
    while (i < size)
    {
        const uint32_t lead = data[i];
        if (lead < 0x80)
        {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        // The range of the second byte rules out overlong forms, surrogates and values
        // past U+10FFFF.
        size_t length = 0;
        uint32_t code = 0;
        uint32_t low = 0x80;
        uint32_t high = 0xBF;
        // 0x80 to 0xBF are continuation bytes, which cannot start a sequence, and 0xC0 and 0xC1
        // could only start overlong forms.
        if (lead < 0xC2)
        {
            throw std::range_error(error);
        }
        else if (lead < 0xE0)
        {
            length = 2;
            code = lead & 0x1F;
        }
        else if (lead < 0xF0)
        {
            length = 3;
            code = lead & 0x0F;
            // After E0 a smaller second byte would encode a value below 0x800, and after ED a
            // larger one would reach the surrogates from 0xD800 on.
            low = 0xE0 == lead ? 0xA0 : 0x80;
            high = 0xED == lead ? 0x9F : 0xBF;
        }
        else if (lead < 0xF5)
        {
            length = 4;
            code = lead & 0x07;
            // After F0 a smaller second byte would encode a value below 0x10000, and after F4 a
            // larger one would pass 0x10FFFF.
            low = 0xF0 == lead ? 0x90 : 0x80;
            high = 0xF4 == lead ? 0x8F : 0xBF;
        }
        else
        {
            throw std::range_error(error);
        }
        for (size_t k = 1; k < length; ++k)
        {
            // A text cut short (a fixed-size field, a partial read) keeps what came before the
            // cut; the bytes of the sequence that are there must still be valid.
            if (i + k >= size)
            {
                return out;
            }
            const uint32_t byte = data[i + k];
            if (byte < (1 == k ? low : 0x80) || byte > (1 == k ? high : 0xBF))
            {
                throw std::range_error(error);
            }
            code = (code << 6) | (byte & 0x3F);
        }
        out.push_back(static_cast<wchar_t>(code));
        i += length;
    }
    return out;
}

// The size of the code decides how many bytes it takes, and each byte after the first carries six
// bits: 0x20AC becomes E2 82 AC.
std::string fromWide(const std::wstring& value)
{
    std::string out;
    out.reserve(value.size());
    for (wchar_t c : value)
    {
        const uint32_t code = static_cast<uint32_t>(c);
        if (code < 0x80)
        {
            out.push_back(static_cast<char>(code));
        }
        else if (code < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else if (code < 0x10000)
        {
            if (code >= 0xD800 && code <= 0xDFFF)
            {
                throw std::range_error("wstring_convert::to_bytes");
            }
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else if (code <= 0x10FFFF)
        {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else
        {
            throw std::range_error("wstring_convert::to_bytes");
        }
    }
    return out;
}

std::string getAlphabetLower()
{
    return "abcdefghijklmnopqrstuvwxyz";
}

std::string getAlphabetUpper()
{
    return "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
}

std::string getRandomName()
{
    const auto names = getTestNames();
    // The bounds are the first and last index, so the list must hold at least one name.
    return names[Math::getRandom(0, static_cast<int>(names.size()) - 1)];
}

std::vector<std::string> getRandomNames(size_t count)
{
    const auto names = getTestNames();
    std::vector<std::string> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        // Each draw is independent, so names can repeat.
        out.push_back(names[Math::getRandom(0, static_cast<int>(names.size()) - 1)]);
    }
    return out;
}

std::string getRandomSentence()
{
    const auto lines = getTestSentences();
    return lines[Math::getRandom(static_cast<int>(lines.size()) - 1)];
}

std::vector<std::string> getRandomSentences(size_t count)
{
    const auto lines = getTestSentences();
    const size_t start = Math::getRandom(static_cast<int>(lines.size()) - 1);
    std::vector<std::string> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        out.push_back(lines[(start + i) % lines.size()]);
    }
    return out;
}

std::string getRandomText(size_t count)
{
    return join(getRandomSentences(count), '\n');
}
} // namespace zyl::Core::String
