#include <zylAV/IO/TIFF/TIFFWrite.h>

#include <zylAV/IO/TIFF/TIFFSupport.h>

#include <zylCore/FileIO.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <tiffio.h>

namespace zyl::AV::IO::TIFF
{
namespace
{
// The library reads and writes the file through the stream it is handed, which keeps the system's
// reason when a write fails. The position and the size are kept here: the library seeks to the end
// of the file before every strip, and a C stream flushes its buffer and asks the system where it is
// at every seek and every tell, three calls into the system for each strip of a few hundred bytes.
// A seek to where the stream already is does nothing here, so the strips reach the file in the
// stream's buffers. The file is empty when it is opened.
struct Stream
{
    // A C stream must be moved between a write and a read that follows it, and back.
    bool turn(bool toWrite)
    {
        const bool ok = writing == toWrite || 0 == ::fseeko(file, static_cast<off_t>(position), SEEK_SET);
        writing = toWrite;
        return ok;
    }

    FILE* file = nullptr;
    toff_t position = 0;
    toff_t size = 0;
    bool writing = true;
};

// The file and the library's handle on its descriptor, for one call and never
// shared, released on every path out of it. The library's own close reports
// nothing, and a network or user-space file system may tell only at the close
// that it could not store the bytes: the file is closed through the core file
// layer, which reports that.
struct File
{
    File() = default;
    ~File()
    {
        if (tiff)
            TIFFCleanup(tiff);
        if (file)
            Core::FileSystem::fclose(file);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    FILE* file = nullptr;
    //! Outlives the handle, which may write through it when it is freed.
    Stream stream;
    ::TIFF* tiff = nullptr;
};

tsize_t readStream(thandle_t handle, tdata_t data, tsize_t size)
{
    Stream& stream = *static_cast<Stream*>(handle);
    if (!stream.turn(false))
        return -1;
    const size_t out = std::fread(data, 1, static_cast<size_t>(size), stream.file);
    stream.position += out;
    return static_cast<tsize_t>(out);
}

tsize_t writeStream(thandle_t handle, tdata_t data, tsize_t size)
{
    Stream& stream = *static_cast<Stream*>(handle);
    if (!stream.turn(true))
        return -1;
    const size_t out = std::fwrite(data, 1, static_cast<size_t>(size), stream.file);
    stream.position += out;
    stream.size = std::max(stream.size, stream.position);
    return static_cast<tsize_t>(out);
}

toff_t seekStream(thandle_t handle, toff_t offset, int whence)
{
    Stream& stream = *static_cast<Stream*>(handle);
    // The offset is signed for the system, as it was for fseeko.
    const off_t from = SEEK_CUR == whence   ? static_cast<off_t>(stream.position)
                       : SEEK_END == whence ? static_cast<off_t>(stream.size)
                                            : 0;
    const off_t target = from + static_cast<off_t>(offset);
    if (target < 0 || (SEEK_SET != whence && SEEK_CUR != whence && SEEK_END != whence))
        return static_cast<toff_t>(-1);
    if (static_cast<toff_t>(target) != stream.position)
    {
        if (::fseeko(stream.file, target, SEEK_SET) != 0)
            return static_cast<toff_t>(-1);
        stream.position = static_cast<toff_t>(target);
    }
    return stream.position;
}

// The stream is closed by its owner, which reports the close.
int closeStream(thandle_t)
{
    return 0;
}

toff_t getStreamSize(thandle_t handle)
{
    return static_cast<Stream*>(handle)->size;
}

int mapStream(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}

void unmapStream(thandle_t, tdata_t, toff_t) {}

uint16_t getCompressionCode(Compression value)
{
    switch (value)
    {
    case Compression::None:
        return COMPRESSION_NONE;
    case Compression::RLE:
        return COMPRESSION_PACKBITS;
    default:
        return COMPRESSION_LZW;
    }
}
} // namespace

Image::Type getWriteType(Image::Type type)
{
    switch (type)
    {
    case Image::Type::L_F16:
        return Image::Type::L_F32;
    case Image::Type::LA_F16:
        return Image::Type::LA_F32;
    case Image::Type::RGB_U10:
        return Image::Type::RGB_U16;
    case Image::Type::RGB_F16:
        return Image::Type::RGB_F32;
    case Image::Type::RGBA_F16:
        return Image::Type::RGBA_F32;
    default:
        return type >= Image::Type::None && type < Image::Type::Count ? type : Image::Type::None;
    }
}

void write(const WriteFile& target, const Image::Image& image, uint16_t compression, const Tags& tags,
           const GetText& getText)
{
    const std::string& fileName = target.getName();
    const Image::Info& info = image.getInfo();
    if (Image::Type::None == info.type || getWriteType(info.type) != info.type)
        throw getError(fileName, "error_unsupported_image_type", getText);

    disableLibraryMessages();
    File file;
    // For reading and writing, as the library opens the files it creates itself.
    file.file = target.openStream("w+b");
    if (!file.file)
        throw getError(fileName, "error_file_open", errno, getText);
    // The library writes the header at once: a full disk may show already here.
    errno = 0;
    file.stream.file = file.file;
    file.tiff = TIFFClientOpen(fileName.c_str(), "w", &file.stream, readStream, writeStream, seekStream,
                               closeStream, getStreamSize, mapStream, unmapStream);
    if (!file.tiff)
        throw getError(fileName, "error_file_open", errno, getText);
    ::TIFF* tiff = file.tiff;

    const uint8_t channels = Image::getChannelCount(info.type);
    const Image::DataType dataType = Image::getDataType(info.type);
    const uint16_t photometric = channels < 3 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    const uint16_t extraSampleCount = 2 == channels || 4 == channels ? 1 : 0;
    // The images hold straight colour, as the PNG reader and the renderer give it.
    const uint16_t extraSamples[] = {EXTRASAMPLE_UNASSALPHA};
    const uint16_t sampleFormat = Image::DataType::F32 == dataType ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(info.size.w));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(info.size.h));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(Image::getBitDepth(dataType)));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, sampleFormat);
    // Without an alpha channel the field stays unwritten rather than empty.
    if (extraSampleCount > 0)
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, extraSampleCount, extraSamples);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The library's own strip size, written out: without the field some
    // readers (ImageMagick 6) decode compressed 16-bit strips wrongly.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));

    const std::pair<const char*, ttag_t> fields[] = {{"Creator", TIFFTAG_ARTIST},
                                                     {"Copyright", TIFFTAG_COPYRIGHT},
                                                     {"Time", TIFFTAG_DATETIME},
                                                     {"Description", TIFFTAG_IMAGEDESCRIPTION}};
    for (const auto& field : fields)
    {
        const std::string& text = tags.getTag(field.first);
        if (!text.empty())
            TIFFSetField(tiff, field.second, text.c_str());
    }

    // The library says only that a write failed; the system's reason (a full
    // disk) is the error number its write left, cleared first so that an older
    // one is not taken for it.
    errno = 0;
    for (uint16_t y = 0; y < info.size.h; ++y)
    {
        // Neither the compressions used here nor the machine's byte
        // order make the library change the row.
        if (-1 == TIFFWriteScanline(tiff, const_cast<uint8_t*>(image.getData(y)), y, 0))
            throw getError(fileName, "error_write_scanline", errno, getText);
    }
    // The buffered strips and the directory reach the file only here;
    // a full disk shows up now or never.
    if (!TIFFWriteDirectory(tiff))
        throw getError(fileName, "error_file_write", errno, getText);
    // Frees the library's handle and leaves the stream open.
    TIFFCleanup(file.tiff);
    file.tiff = nullptr;
    closeWritten(file.file, fileName, {}, getText);
}

void writeFile(const WriteFile& target, const Image::Image& image, const Options& options,
               const WriteContext& context, std::vector<std::string>&)
{
    write(target, image, getCompressionCode(options.compression), context.info.tags,
          getTextFunction(context.textSystem));
}
} // namespace zyl::AV::IO::TIFF
