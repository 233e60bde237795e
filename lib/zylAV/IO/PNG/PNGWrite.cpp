#include <zylAV/IO/PNG/PNGWrite.h>

#include <zylAV/IO/PNG/PNGError.h>
#include <zylAV/IO/PNG/PNGFilter.h>

#include <zylCore/FileIO.h>

#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <vector>

namespace zyl::AV::IO::PNG
{
namespace
{
struct File
{
    File() { png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, zylPngError, zylPngWarning); }

    ~File()
    {
        if (file)
        {
            fclose(file);
            file = nullptr;
        }
        if (png || pngInfo)
            png_destroy_write_struct(png ? &png : nullptr, pngInfo ? &pngInfo : nullptr);
    }

    File(const File&) = delete;
    File& operator=(const File&) = delete;

    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop pngInfo = nullptr;
    std::vector<std::string> messages;
};

int getColorType(Image::Type type)
{
    switch (Image::getChannelCount(type))
    {
    case 1:
        return PNG_COLOR_TYPE_GRAY;
    case 2:
        return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3:
        return PNG_COLOR_TYPE_RGB;
    default:
        return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

bool pngOpen(FILE* f, png_structp png, png_infop* pngInfo, const Image::Info& info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;

    *pngInfo = png_create_info_struct(png);
    if (!*pngInfo)
        return false;
    png_init_io(png, f);
    const int bitDepth = Image::getBitDepth(info.type);
    png_set_IHDR(png, *pngInfo, info.size.w, info.size.h, bitDepth, getColorType(info.type),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, *pngInfo);
    if (bitDepth > 8)
        png_set_swap(png);
    return true;
}

bool pngScanline(png_structp png, const uint8_t* row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_row(png, row);
    return true;
}

bool pngChunk(png_structp png, const char* name, const uint8_t* data, size_t size)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_chunk(png, reinterpret_cast<png_const_bytep>(name), data, size);
    return true;
}

//! The rows in the file's byte order (16-bit samples big-endian), each kept until the next.
class FileRows
{
public:
    FileRows(const Image::Image& image, size_t byteCount)
        : _image(image), _byteCount(byteCount), _swap(Image::getBitDepth(image.getInfo().type) > 8)
    {
        if (_swap)
        {
            _rows[0].resize(_byteCount);
            _rows[1].resize(_byteCount);
        }
    }

    const uint8_t* get(uint16_t y)
    {
        const uint8_t* data = _image.getData(y);
        if (!_swap)
            return data;
        auto& row = _rows[y % 2];
        for (size_t i = 0; i < _byteCount; i += 2)
        {
            row[i] = data[i + 1];
            row[i + 1] = data[i];
        }
        return row.data();
    }

private:
    const Image::Image& _image;
    size_t _byteCount = 0;
    bool _swap = false;
    std::vector<uint8_t> _rows[2];
};

//! Compresses the filtered rows into IDAT chunks exactly as libpng does: the calls and settings
//! of its own writer (default level, 15 window bits lowered for images of up to 16 KiB, memory
//! level 8, the filtered strategy as any row may be filtered), a chunk each time its compression
//! buffer fills, and the header of the first chunk's stream set to the window the image needs.
//! libpng would filter each row again, one byte at a time, after the writer has chosen the filter.
class IDATWriter
{
public:
    IDATWriter(png_structp png, size_t rowBytes, uint16_t height)
        : _png(png),
          // libpng's size of the image, which it gives only for images that are not huge.
          _imageSize(rowBytes < 32768 && height < 32768 ? (rowBytes + 1) * height : 0xffffffffU),
          _buffer(png_get_compression_buffer_size(png))
    {
    }

    ~IDATWriter()
    {
        if (_started)
            deflateEnd(&_stream);
    }

    IDATWriter(const IDATWriter&) = delete;
    IDATWriter& operator=(const IDATWriter&) = delete;

    bool start()
    {
        int windowBits = 15;
        if (_imageSize <= 16384)
        {
            // zlib needs 262 bytes of window beyond the data to see all of it.
            unsigned halfWindow = 1U << (windowBits - 1);
            while (_imageSize + 262 <= halfWindow)
            {
                halfWindow >>= 1;
                --windowBits;
            }
        }
        _started = Z_OK == deflateInit2(&_stream, PNG_Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8,
                                        PNG_Z_DEFAULT_STRATEGY);
        _stream.next_out = _buffer.data();
        _stream.avail_out = static_cast<uInt>(_buffer.size());
        return _started;
    }

    //! Compresses the bytes, with zlib's Z_NO_FLUSH or, after the last row, Z_FINISH and none.
    bool write(const uint8_t* data, size_t size, int flush)
    {
        _stream.next_in = const_cast<Bytef*>(data);
        size_t left = size;
        for (;;)
        {
            const uInt avail = static_cast<uInt>(std::min<size_t>(left, std::numeric_limits<uInt>::max()));
            _stream.avail_in = avail;
            left -= avail;
            const int result = deflate(&_stream, left > 0 ? Z_NO_FLUSH : flush);
            left += _stream.avail_in;
            _stream.avail_in = 0;
            if (0 == _stream.avail_out)
            {
                if (!_writeChunk(_buffer.size()))
                    return false;
                _stream.next_out = _buffer.data();
                _stream.avail_out = static_cast<uInt>(_buffer.size());
                if (Z_OK == result && flush != Z_NO_FLUSH)
                    continue;
            }
            if (Z_OK == result)
            {
                if (0 == left)
                    return flush != Z_FINISH;
            }
            else if (Z_STREAM_END == result && Z_FINISH == flush)
                return _writeChunk(_buffer.size() - _stream.avail_out);
            else
                return false;
        }
    }

private:
    bool _writeChunk(size_t size)
    {
        if (_first)
            _setWindow();
        _first = false;
        return 0 == size || pngChunk(_png, "IDAT", _buffer.data(), size);
    }

    //! Lowers the window size the stream's header gives to the least that holds the image.
    void _setWindow()
    {
        if (_imageSize > 16384)
            return;
        unsigned cmf = _buffer[0];
        if ((cmf & 0x0f) != 8 || (cmf & 0xf0) > 0x70)
            return;
        unsigned info = cmf >> 4;
        unsigned halfWindow = 1U << (info + 7);
        if (_imageSize > halfWindow)
            return;
        do
        {
            halfWindow >>= 1;
            --info;
        } while (info > 0 && _imageSize <= halfWindow);
        cmf = (cmf & 0x0f) | (info << 4);
        _buffer[0] = static_cast<uint8_t>(cmf);
        unsigned flags = _buffer[1] & 0xe0;
        flags += 0x1f - ((cmf << 8) + flags) % 0x1f;
        _buffer[1] = static_cast<uint8_t>(flags);
    }

    png_structp _png = nullptr;
    size_t _imageSize = 0;
    std::vector<uint8_t> _buffer;
    z_stream _stream{};
    bool _started = false;
    bool _first = true;
};

//! Writes the rows filtered as libpng's adaptive choice would filter them.
bool writeRows(png_structp png, const Image::Image& image)
{
    const Image::Info& info = image.getInfo();
    const size_t bytesPerPixel = Image::getChannelCount(info.type) * Image::getBitDepth(info.type) / 8;
    const size_t byteCount = static_cast<size_t>(info.size.w) * bytesPerPixel;
    IDATWriter idat(png, byteCount, info.size.h);
    if (!idat.start())
        return false;
    FileRows rows(image, byteCount);
    // libpng filters the first row against a row of zeros.
    const std::vector<uint8_t> zeros(byteCount);
    const uint8_t* previous = zeros.data();
    std::vector<uint8_t> filtered(byteCount + 1);
    for (uint16_t y = 0; y < info.size.h; ++y)
    {
        const uint8_t* row = rows.get(y);
        filtered[0] = filterRow(chooseFilter(row, previous, byteCount, bytesPerPixel), row, previous,
                                byteCount, bytesPerPixel, filtered.data() + 1);
        if (!idat.write(filtered.data(), filtered.size(), Z_NO_FLUSH))
            return false;
        previous = row;
    }
    return idat.write(nullptr, 0, Z_FINISH);
}

bool pngEnd(png_structp png, png_infop pngInfo)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, pngInfo);
    return true;
}
} // namespace

Image::Type getWriteType(Image::Type type)
{
    switch (type)
    {
    case Image::Type::L_U8:
    case Image::Type::LA_U8:
    case Image::Type::RGB_U8:
    case Image::Type::RGBA_U8:
        return type;
    case Image::Type::L_U16:
    case Image::Type::L_U32:
    case Image::Type::L_F16:
    case Image::Type::L_F32:
        return Image::Type::L_U16;
    case Image::Type::LA_U16:
    case Image::Type::LA_U32:
    case Image::Type::LA_F16:
    case Image::Type::LA_F32:
        return Image::Type::LA_U16;
    case Image::Type::RGB_U10:
    case Image::Type::RGB_U16:
    case Image::Type::RGB_U32:
    case Image::Type::RGB_F16:
    case Image::Type::RGB_F32:
        return Image::Type::RGB_U16;
    case Image::Type::RGBA_U16:
    case Image::Type::RGBA_U32:
    case Image::Type::RGBA_F16:
    case Image::Type::RGBA_F32:
        return Image::Type::RGBA_U16;
    default:
        return Image::Type::None;
    }
}

void write(const WriteFile& target, const Image::Image& image, const GetText& getText,
           std::vector<std::string>& warnings)
{
    const std::string& fileName = target.getName();
    const Image::Info& info = image.getInfo();
    if (getWriteType(info.type) != info.type)
        throw getError(fileName, "error_unsupported_image_type", getText);
    File file;
    if (!file.png)
        throw getError(fileName, "error_file_open", file.messages, getText);
    file.file = target.openStream("wb");
    if (!file.file)
        throw getError(fileName, "error_file_open", getText);

    if (!pngOpen(file.file, file.png, &file.pngInfo, info))
        throw getError(fileName, "error_file_open", file.messages, getText);
    if (info.size.w > 1 && info.size.h > 1)
    {
        if (!writeRows(file.png, image))
            throw getError(fileName, "error_write_scanline", file.messages, getText);
        // libpng's own end would refuse the IDAT chunks it did not write itself; it writes IEND
        // alone here, as nothing goes after the image data.
        if (!pngChunk(file.png, "IEND", nullptr, 0))
            throw getError(fileName, "error_file_close", file.messages, getText);
    }
    else
    {
        // libpng tries fewer filters for images one pixel wide or high, and with them picks
        // other compression settings: such images are left to it whole.
        for (uint16_t y = 0; y < info.size.h; ++y)
        {
            if (!pngScanline(file.png, image.getData(y)))
                throw getError(fileName, "error_write_scanline", file.messages, getText);
        }
        if (!pngEnd(file.png, file.pngInfo))
            throw getError(fileName, "error_file_close", file.messages, getText);
    }
    closeWritten(file.file, fileName, file.messages, getText);
    warnings.insert(warnings.end(), file.messages.begin(), file.messages.end());
}

void writeFile(const WriteFile& target, const Image::Image& image, const NoOptions&,
               const WriteContext& context, std::vector<std::string>& warnings)
{
    write(target, image, getTextFunction(context.textSystem), warnings);
}
} // namespace zyl::AV::IO::PNG
