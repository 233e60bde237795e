#include <zylAV/IO/OpenEXR/OpenEXRWrite.h>

#include <zylAV/IO/FormatUtil.h>
#include <zylAV/IO/OpenEXR/OpenEXRLayer.h>
#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>
#include <zylAV/IO/OpenEXR/OpenEXRTags.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>
#include <zylCore/Memory.h>

#include <cstdio>
#include <vector>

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

// The library's output stream over a stream of the core file layer, which every
// writer's file is closed through: its close reports what a network or
// user-space file system could not store, and the library's own file stream
// closes where nobody sees the result.
class FileStream : public Imf::OStream
{
public:
    FileStream(FILE* file, const char* fileName) : Imf::OStream(fileName), _file(file) {}

    void write(const char c[], int n) override
    {
        if (n > 0 && std::fwrite(c, 1, static_cast<size_t>(n), _file) != static_cast<size_t>(n))
            fail();
    }

    StreamPos tellp() override
    {
        const off_t out = ftello(_file);
        if (out < 0)
            fail();
        return static_cast<StreamPos>(out);
    }

    void seekp(StreamPos pos) override
    {
        if (fseeko(_file, static_cast<off_t>(pos), SEEK_SET) != 0)
            fail();
    }

    //! Whether a write or a move failed, also where the library caught the error.
    bool hasFailed() const { return _failed; }

private:
    // Throws the library's exception for the error number.
    void fail()
    {
        _failed = true;
        Iex::throwErrnoExc();
    }

    FILE* _file;
    bool _failed = false;
};

// The stream, closed on every path out of the call, and its buffer, which outlives it.
struct File
{
    File() = default;
    ~File()
    {
        if (file)
            std::fclose(file);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::vector<char> buffer;
    FILE* file = nullptr;
};

// The names under which the reader finds the components again.
const std::vector<std::string>& getChannelNames(uint8_t channelCount)
{
    static const std::vector<std::string> names[] = {
        {}, {"Y"}, {"Y", "A"}, {"R", "G", "B"}, {"R", "G", "B", "A"}};
    return names[channelCount < 5 ? channelCount : 0];
}

void writeFile(const WriteFile& target, const Image::Image& image, const Imf::Header& header,
               const GetText& getText)
{
    const std::string& fileName = target.getName();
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

    File file;
    file.file = target.openStream("wb");
    if (!file.file)
    {
        throw getError(fileName, "error_file_open", getText);
    }
    // One system call for many of the library's small writes (two words and a line at a time
    // for an uncompressed file).
    file.buffer.resize(256 * 1024);
    std::setvbuf(file.file, file.buffer.data(), _IOFBF, file.buffer.size());
    FileStream stream(file.file, fileName.c_str());
    {
        Imf::OutputFile out(stream, header, Imf::globalThreadCount());
        out.setFrameBuffer(frameBuffer);
        out.writePixels(info.size.h);
    }
    // The library writes the table of row offsets when the file object ends, and
    // cannot report a failure there; the stream keeps it.
    if (stream.hasFailed() || std::fflush(file.file) != 0)
    {
        throw getError(fileName, "error_file_write", getText);
    }
    closeWritten(file.file, fileName, {}, getText);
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

void write(const WriteFile& target, const Image::Image& image, const Options& options, const Tags& tags,
           const Core::Time::Speed& speed, const GetText& getText)
{
    const std::string& fileName = target.getName();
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
        writeFile(target, image, header, getText);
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

void writeFile(const WriteFile& target, const Image::Image& image, const Options& options,
               const WriteContext& context, std::vector<std::string>&)
{
    const Core::Time::Speed speed =
        context.info.video.empty() ? Core::Time::Speed() : context.info.video[0].speed;
    write(target, image, options, context.info.tags, speed, getTextFunction(context.textSystem));
}
} // namespace zyl::AV::IO::OpenEXR
