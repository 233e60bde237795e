/*
 * Turns an image into a NetPBM file: writeFile opens the target, writeImage writes the text header
 * and then the samples, and closeWritten ends the file. Binary samples go out as they lie in
 * memory, so the image must already have the type and layout that getWriteType and getWriteLayout
 * name. ASCII samples pass row by row through writeASCII into a line buffer sized by
 * getScanlineByteCount.
 */
#include <zylAV/IO/PPM/PPMWrite.h>

#include <zylAV/IO/FormatUtil.h>
#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

#include <sstream>
#include <vector>

namespace zyl::AV::IO::PPM
{
namespace
{
// The digits come out lowest first and are copied back to front: 205 is split into 5, 0, 2 and
// written as "205 ". The do loop runs once even for 0, so zero still gets its digit.
char* writeDecimal(unsigned value, char* out)
{
    char digits[10];
    size_t count = 0;
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
    {
        *out++ = digits[--count];
    }
    *out++ = ' ';
    return out;
}
} // namespace

// An 8-bit sample takes at most three digits and a space, a 16-bit one five and a space. Three RGB
// pixels of 8 bits need 3 * 3 * 4 + 1 = 37 bytes. writeASCII does not check the room it has, so
// its buffer must be at least this long.
size_t getScanlineByteCount(int width, size_t channelCount, size_t bitDepth)
{
    const size_t chars = 8 == bitDepth ? 4 : (16 == bitDepth ? 6 : 1);
    return static_cast<size_t>(width) * channelCount * chars + 1;
}

size_t writeASCII(const uint8_t* in, char* out, size_t count, size_t bitDepth)
{
    char* p = out;
    switch (bitDepth)
    {
    case 8:
        for (size_t i = 0; i < count; ++i)
        {
            p = writeDecimal(in[i], p);
        }
        break;
    case 16:
        for (size_t i = 0; i < count; ++i)
        {
            uint16_t value = 0;
            // Copied bytewise, as the input pointer need not be aligned for 16-bit access.
            std::memcpy(&value, in + i * 2, 2);
            p = writeDecimal(value, p);
        }
        break;
    default:
        return 0;
    }
    *p++ = '\n';
    return p - out;
}

void writeImage(const std::shared_ptr<Core::FileSystem::FileIO>& io, const Image::Image& image, Data data)
{
    const Image::Info& info = image.getInfo();
    const uint8_t channelCount = Image::getChannelCount(info.type);
    const uint8_t bitDepth = Image::getBitDepth(info.type);

    std::stringstream s;
    s << 'P' << (3 == channelCount ? (Data::Binary == data ? '6' : '3') : (Data::Binary == data ? '5' : '2'))
      << '\n';
    s << info.size.w << ' ' << info.size.h << '\n';
    s << (8 == bitDepth ? "255" : "65535") << '\n';
    const std::string header = s.str();
    io->write(header.data(), header.size());

    if (Data::Binary == data)
    {
        // A single write covers all rows, which relies on scanlines lying back to back;
        // getWriteLayout therefore asks for an alignment of 1.
        io->write(image.getData(), info.size.h * image.getScanlineByteCount());
    }
    else
    {
        const size_t sampleCount = info.size.w * channelCount;
        std::vector<char> line(getScanlineByteCount(info.size.w, channelCount, bitDepth));
        for (uint16_t y = 0; y < info.size.h; ++y)
        {
            const size_t size = writeASCII(image.getData(y), line.data(), sampleCount, bitDepth);
            io->write(line.data(), size);
        }
    }
}

Image::Type getWriteType(Image::Type value)
{
    switch (value)
    {
    case Image::Type::L_U8:
    case Image::Type::LA_U8:
        return Image::Type::L_U8;
    case Image::Type::L_U16:
    case Image::Type::L_U32:
    case Image::Type::L_F16:
    case Image::Type::L_F32:
    case Image::Type::LA_U16:
    case Image::Type::LA_U32:
    case Image::Type::LA_F16:
    case Image::Type::LA_F32:
        return Image::Type::L_U16;
    case Image::Type::RGB_U8:
    case Image::Type::RGBA_U8:
        return Image::Type::RGB_U8;
    case Image::Type::RGB_U10:
    case Image::Type::RGB_U16:
    case Image::Type::RGB_U32:
    case Image::Type::RGB_F16:
    case Image::Type::RGB_F32:
    case Image::Type::RGBA_U16:
    case Image::Type::RGBA_U32:
    case Image::Type::RGBA_F16:
    case Image::Type::RGBA_F32:
        return Image::Type::RGB_U16;
    default:
        return Image::Type::None;
    }
}

Image::Layout getWriteLayout(const Options& options)
{
    return Image::Layout(Image::Mirror(), 1,
                         Data::Binary == options.data ? Core::Memory::Endian::MSB
                                                      : Core::Memory::Endian::LSB);
}

void writeFile(const WriteFile& target, const Image::Image& image, const Options& options,
               const WriteContext&, std::vector<std::string>&)
{
    auto io = target.openFile();
    writeImage(io, image, options.data);
    closeWritten(io);
}
} // namespace zyl::AV::IO::PPM
