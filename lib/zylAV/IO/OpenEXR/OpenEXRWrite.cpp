#include <zylAV/IO/OpenEXR/OpenEXRWrite.h>

#include <zylAV/IO/FormatUtil.h>
#include <zylAV/IO/OpenEXR/OpenEXRLayer.h>
#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>
#include <zylAV/IO/OpenEXR/OpenEXRTags.h>

#include <zylAV/Image/Image.h>

#include <zylCore/Memory.h>

#include <fstream>

namespace zyl::AV::IO::OpenEXR
{
namespace
{
Imf::Compression getCompression(Compression value)
{
    switch (value)
    {
    case Compression::RLE:
        return Imf::RLE_COMPRESSION;
    case Compression::ZIPS:
        return Imf::ZIPS_COMPRESSION;
    case Compression::ZIP:
        return Imf::ZIP_COMPRESSION;
    case Compression::PIZ:
        return Imf::PIZ_COMPRESSION;
    case Compression::PXR24:
        return Imf::PXR24_COMPRESSION;
    case Compression::B44:
        return Imf::B44_COMPRESSION;
    case Compression::B44A:
        return Imf::B44A_COMPRESSION;
    case Compression::DWAA:
        return Imf::DWAA_COMPRESSION;
    case Compression::DWAB:
        return Imf::DWAB_COMPRESSION;
    default:
        return Imf::NO_COMPRESSION;
    }
}

// The names under which the reader finds the components again.
const std::vector<std::string>& getChannelNames(uint8_t channelCount)
{
    static const std::vector<std::string> names[] = {
        {}, {"Y"}, {"Y", "A"}, {"R", "G", "B"}, {"R", "G", "B", "A"}};
    return names[channelCount < 5 ? channelCount : 0];
}

void writeFile(const std::string& fileName, const Image::Image& image, const Imf::Header& header,
               const GetText& getText)
{
    const Image::Info& info = image.getInfo();
    const Image::DataType dataType = Image::getDataType(info.type);
    const Imf::PixelType pixelType = toImf(dataType);
    const auto& names = getChannelNames(Image::getChannelCount(info.type));
    const size_t b = Image::getByteCount(dataType);
    const size_t p = names.size() * b;
    const size_t r =
        static_cast<size_t>(getRowByteCount(info.size.w, p, static_cast<uint64_t>(info.layout.alignment)));
    // The pixels go to the library as they are; it only reads from the slices.
    char* base = const_cast<char*>(reinterpret_cast<const char*>(image.getData()));
    Imf::FrameBuffer frameBuffer;
    for (size_t k = 0; k < names.size(); ++k)
    {
        frameBuffer.insert(names[k], Imf::Slice(pixelType, base + k * b, p, r));
    }

    std::ofstream stream(fileName, std::ios::binary | std::ios::trunc);
    if (!stream)
    {
        throw getError(fileName, "error_file_open", getText);
    }
    {
        Imf::StdOFStream out(stream, fileName.c_str());
        Imf::OutputFile file(out, header, Imf::globalThreadCount());
        file.setFrameBuffer(frameBuffer);
        file.writePixels(info.size.h);
    }
    // The library writes the table of row offsets when the file object ends, and
    // cannot report a failure there; the stream keeps it, as it does a failure to
    // flush its last bytes.
    stream.close();
    if (stream.fail())
    {
        throw getError(fileName, "error_file_write", getText);
    }
}
} // namespace

Image::Type getWriteType(Image::Type value)
{
    switch (value)
    {
    case Image::Type::L_U8:
    case Image::Type::L_U16:
        return Image::Type::L_F16;
    // No pixel type of the format holds 16-bit integers.
    case Image::Type::LA_U8:
    case Image::Type::LA_U16:
        return Image::Type::LA_F16;
    case Image::Type::RGB_U8:
    case Image::Type::RGB_U10:
    case Image::Type::RGB_U16:
        return Image::Type::RGB_F16;
    case Image::Type::RGBA_U8:
    case Image::Type::RGBA_U16:
        return Image::Type::RGBA_F16;
    case Image::Type::L_U32:
    case Image::Type::L_F16:
    case Image::Type::L_F32:
    case Image::Type::LA_U32:
    case Image::Type::LA_F16:
    case Image::Type::LA_F32:
    case Image::Type::RGB_U32:
    case Image::Type::RGB_F16:
    case Image::Type::RGB_F32:
    case Image::Type::RGBA_U32:
    case Image::Type::RGBA_F16:
    case Image::Type::RGBA_F32:
        return value;
    default:
        return Image::Type::None;
    }
}

void write(const std::string& fileName, const Image::Image& image, const Options& options, const Tags& tags,
           const Core::Time::Speed& speed, const GetText& getText)
{
    const Image::Info& info = image.getInfo();
    if (Image::Type::None == info.type || getWriteType(info.type) != info.type || info.layout.mirror.x ||
        info.layout.mirror.y || info.layout.endian != Core::Memory::getEndian() || 0 == info.size.w ||
        0 == info.size.h)
    {
        throw getError(fileName, "error_unsupported_image_type", getText);
    }

    Imf::Header header(info.size.w, info.size.h, info.pixelAspectRatio);
    header.compression() = getCompression(options.compression);
    if (Compression::DWAA == options.compression || Compression::DWAB == options.compression)
    {
        setDwaCompressionLevel(header, options.dwaCompressionLevel);
    }
    try
    {
        writeTags(tags, speed, header);
    }
    catch (const std::exception&)
    {
        // Before the file is made: a tag that cannot be stored leaves nothing behind.
        throw getError(fileName, "error_cannot_parse_the_value", getText);
    }
    const Imf::PixelType pixelType = toImf(Image::getDataType(info.type));
    for (const auto& name : getChannelNames(Image::getChannelCount(info.type)))
    {
        header.channels().insert(name, Imf::Channel(pixelType));
    }

    try
    {
        writeFile(fileName, image, header, getText);
    }
    catch (const Core::FileSystem::Error&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        throwLibraryError(fileName, e);
    }
}

void writeFile(const std::string& fileName, const Image::Image& image, const Options& options,
               const WriteContext& context, std::vector<std::string>&)
{
    const Core::Time::Speed speed =
        context.info.video.empty() ? Core::Time::Speed() : context.info.video[0].speed;
    write(fileName, image, options, context.info.tags, speed, getTextFunction(context.textSystem));
}
} // namespace zyl::AV::IO::OpenEXR
