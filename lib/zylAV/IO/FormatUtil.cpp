#include <zylAV/IO/FormatUtil.h>

#include <zylAV/IO/IO.h>

#include <zylCore/FileIO.h>
#include <zylCore/FileSystem.h>
#include <zylCore/Speed.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextSystem.h>
#include <zylCore/Time.h>

#include <cmath>
#include <cstdio>
#include <numeric>
#include <sstream>

namespace zyl::AV::IO
{
Info getImageFileInfo(const std::string& fileName, const Image::Info& imageInfo)
{
    Info out;
    out.fileName = fileName;
    VideoInfo video;
    video.info = imageInfo;
    out.video.push_back(video);
    return out;
}

void throwError(const std::string& fileName, const std::string& key,
                const std::shared_ptr<Core::TextSystem>& textSystem)
{
    const std::string text = textSystem ? textSystem->getText(key) : key;
    throw Core::FileSystem::Error(Core::String::Format("{0}: {1}").arg(fileName).arg(text));
}

void checkEncodedSize(uint64_t imageByteCount, uint64_t fileSize, const std::string& fileName,
                      const std::shared_ptr<Core::TextSystem>& textSystem)
{
    if (imageByteCount / encodedExpansionMax > fileSize)
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }
}

uint64_t getRowByteCount(uint64_t width, uint64_t bytesPerPixel, uint64_t alignment)
{
    const uint64_t bytes = width * bytesPerPixel;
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
        if (r.den != 0 && std::fabs(static_cast<double>(r.num) / r.den - rate) < 0.002)
        {
            return Core::Time::Speed(r);
        }
    }
    const double rounded = std::round(static_cast<double>(rate));
    if (std::fabs(rounded - rate) < 0.0005)
    {
        return Core::Time::Speed(static_cast<int>(rounded), 1);
    }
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
    std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
    return buffer;
}

namespace
{
template <typename T> void readNumbersT(const std::string& text, T* out, size_t count)
{
    std::istringstream s(text);
    for (size_t i = 0; i < count; ++i)
    {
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

void writeFileSize(const std::shared_ptr<Core::FileSystem::FileIO>& io, uint64_t offset)
{
    const uint32_t size = static_cast<uint32_t>(io->getPos());
    io->setPos(offset);
    io->write(&size, 1, 4);
}

void closeWritten(const std::shared_ptr<Core::FileSystem::FileIO>& io)
{
    std::string error;
    if (!io->close(&error))
    {
        throw Core::FileSystem::Error(error);
    }
}
} // namespace zyl::AV::IO
