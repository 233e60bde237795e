#include <zylAV/IO/PPM/PPMRead.h>

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/FormatUtil.h>
#include <zylAV/IO/RawImage.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace zyl::AV::IO::PPM
{
namespace
{
//! The full scale of samples of the bit depth.
uint16_t getFullScale(size_t bitDepth)
{
    return 8 == bitDepth ? 255 : 65535;
}

//! A sample value from 0 to the maximum value scaled to the full
//! scale of the stored type, rounded to the nearest.
uint16_t scale(uint32_t value, uint32_t maxValue, uint32_t fullScale)
{
    return static_cast<uint16_t>((value * fullScale + maxValue / 2) / maxValue);
}

[[noreturn]] void throwBadSample(ByteSource& source, const std::shared_ptr<Core::TextSystem>& textSystem)
{
    throwError(source.getFileName(), "error_incomplete_file", textSystem);
}

//! One ASCII sample: decimal digits, with an optional "+", of a value
//! from 0 to the maximum value. Anything else is refused, so that a
//! damaged file never turns into plausible pixels.
uint16_t readSample(ByteSource& source, uint16_t maxValue,
                    const std::shared_ptr<Core::TextSystem>& textSystem)
{
    char buffer[256] = "";
    source.readWord(buffer, sizeof(buffer));
    const char* p = buffer;
    if ('+' == *p)
    {
        ++p;
    }
    // A word that fills the buffer may have lost digits.
    if (0 == *p || std::strlen(buffer) >= sizeof(buffer) - 1)
    {
        throwBadSample(source, textSystem);
    }
    uint32_t value = 0;
    for (; *p; ++p)
    {
        if (*p < '0' || *p > '9')
        {
            throwBadSample(source, textSystem);
        }
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        if (value > maxValue)
        {
            throwBadSample(source, textSystem);
        }
    }
    return static_cast<uint16_t>(value);
}

//! Scales the samples in place; a sample above the maximum value is
//! refused like a bad ASCII sample.
template <typename T>
void scaleSamples(T* data, size_t count, uint16_t maxValue, size_t bitDepth, ByteSource& source,
                  const std::shared_ptr<Core::TextSystem>& textSystem)
{
    const uint16_t fullScale = getFullScale(bitDepth);
    if (maxValue == fullScale)
    {
        return;
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (data[i] > maxValue)
        {
            throwBadSample(source, textSystem);
        }
        data[i] = static_cast<T>(scale(data[i], maxValue, fullScale));
    }
}

//! A word that does not begin with a number, or one beyond the int range, is no header.
int readHeaderWord(ByteSource& source, const std::shared_ptr<Core::TextSystem>& textSystem)
{
    char buffer[256] = "";
    source.readWord(buffer, 256);
    try
    {
        return std::stoi(buffer);
    }
    catch (const std::logic_error&)
    {
        throwError(source.getFileName(), "error_reading_header", textSystem);
    }
}
} // namespace

Info readHeader(ByteSource& source, Data& data, uint16_t& maxValueOut,
                const std::shared_ptr<Core::TextSystem>& textSystem)
{
    const std::string& fileName = source.getFileName();
    char magic[2] = {0, 0};
    source.read(magic, 2);
    if (magic[0] != 'P' || (magic[1] != '2' && magic[1] != '3' && magic[1] != '5' && magic[1] != '6'))
    {
        throwError(fileName, "error_bad_magic_number", textSystem);
    }
    data = ('2' == magic[1] || '3' == magic[1]) ? Data::ASCII : Data::Binary;
    const uint8_t channelCount = ('2' == magic[1] || '5' == magic[1]) ? 1 : 3;
    const int width = readHeaderWord(source, textSystem);
    const int height = readHeaderWord(source, textSystem);
    const int maxValue = readHeaderWord(source, textSystem);
    // An empty image is no picture, and a size that the image model
    // cannot hold is refused rather than cut to 16 bits, which would
    // read the wrong samples. The samples are scaled by the maximum
    // value, which must therefore lie in the range of the format.
    if (width < 1 || height < 1 || static_cast<uint64_t>(width) > imageSizeMax ||
        static_cast<uint64_t>(height) > imageSizeMax || maxValue < 1 || maxValue > 65535)
    {
        throwError(fileName, "error_unsupported_file", textSystem);
    }
    maxValueOut = static_cast<uint16_t>(maxValue);
    Image::Info imageInfo;
    imageInfo.size.w = static_cast<uint16_t>(width);
    imageInfo.size.h = static_cast<uint16_t>(height);
    imageInfo.type = Image::getIntType(channelCount, maxValue > 255 ? 16 : 8);
    imageInfo.layout.endian = Data::Binary == data ? Core::Memory::Endian::MSB : Core::Memory::Endian::LSB;
    const uint64_t sampleCount = uint64_t(imageInfo.size.w) * imageInfo.size.h * channelCount;
    // Every ASCII sample needs at least a digit and the byte that ends it.
    const uint64_t byteCount = Data::Binary == data
                                   ? sampleCount * Image::getByteCount(Image::getDataType(imageInfo.type))
                                   : sampleCount * 2;
    if (byteCount > source.getRemaining())
    {
        throwError(fileName, "error_incomplete_file", textSystem);
    }
    return getImageFileInfo(fileName, imageInfo);
}

std::shared_ptr<Image::Image> readImage(ByteSource& source, const Info& info, Data data, uint16_t maxValue,
                                        const std::shared_ptr<Core::TextSystem>& textSystem, const std::shared_ptr<Image::Pool>& pool)
{
    std::shared_ptr<Image::Image> out;
    if (Data::Binary == data)
    {
        out = readRawImage(source, info, pool);
        const Image::Info& imageInfo = out->getInfo();
        const size_t bitDepth = Image::getBitDepth(imageInfo.type);
        const size_t sampleCount = out->getDataByteCount() / (8 == bitDepth ? 1 : 2);
        if (8 == bitDepth)
        {
            scaleSamples(out->getData(), sampleCount, maxValue, bitDepth, source, textSystem);
        }
        else
        {
            scaleSamples(reinterpret_cast<uint16_t*>(out->getData()), sampleCount, maxValue, bitDepth, source,
                         textSystem);
        }
    }
    else
    {
        Image::Info imageInfo = info.video.empty() ? Image::Info() : info.video[0].info;
        imageInfo.layout.endian = Core::Memory::Endian::LSB;
        out = Image::Image::create(imageInfo, pool);
        const size_t sampleCount = imageInfo.size.w * Image::getChannelCount(imageInfo.type);
        const size_t bitDepth = Image::getBitDepth(imageInfo.type);
        BufferedSource buffered(source);
        for (uint16_t y = 0; y < imageInfo.size.h; ++y)
        {
            readASCII(buffered, out->getData(y), sampleCount, bitDepth, maxValue, textSystem);
        }
    }
    out->setPluginName(pluginName);
    return out;
}

void readASCII(ByteSource& source, uint8_t* out, size_t count, size_t bitDepth, uint16_t maxValue,
               const std::shared_ptr<Core::TextSystem>& textSystem)
{
    if (bitDepth != 8 && bitDepth != 16)
    {
        return;
    }
    const uint16_t fullScale = getFullScale(bitDepth);
    for (size_t i = 0; i < count; ++i)
    {
        uint16_t value = readSample(source, maxValue, textSystem);
        if (maxValue != fullScale)
        {
            value = scale(value, maxValue, fullScale);
        }
        if (8 == bitDepth)
        {
            out[i] = static_cast<uint8_t>(value);
        }
        else
        {
            std::memcpy(out + i * 2, &value, 2);
        }
    }
}

Info readHeader(ByteSource& source, Storage& storage, const std::shared_ptr<Core::TextSystem>& textSystem)
{
    return readHeader(source, storage.data, storage.maxValue, textSystem);
}

std::shared_ptr<Image::Image> readImage(ByteSource& source, const Info& info, const Storage& storage,
                                        const std::shared_ptr<Core::TextSystem>& textSystem, const std::shared_ptr<Image::Pool>& pool)
{
    return readImage(source, info, storage.data, storage.maxValue, textSystem, pool);
}
} // namespace zyl::AV::IO::PPM
