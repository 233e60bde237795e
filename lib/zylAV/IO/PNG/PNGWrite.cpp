#include <zylAV/IO/PNG/PNGWrite.h>

#include <zylAV/IO/PNG/PNGError.h>
#include <zylAV/IO/PNG/PNGFilter.h>

#include <zylCore/FileIO.h>

#include <csetjmp>
#include <cstdio>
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

//! A filter of 0 leaves libpng to choose.
bool pngScanline(png_structp png, const uint8_t* row, int filter)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (filter != 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_write_row(png, row);
    return true;
}

//! Picks each row's filter as libpng would, from the rows as libpng sees them. The first row is
//! left to libpng, which settles its compression settings by the filters it may choose from then
//! (all five) and keeps the rows it needs from there on; images one pixel wide or high, for which
//! libpng tries fewer filters, are left to it whole.
class RowFilters
{
public:
    explicit RowFilters(const Image::Info& info)
        : _bytesPerPixel(Image::getChannelCount(info.type) * Image::getBitDepth(info.type) / 8),
          _byteCount(static_cast<size_t>(info.size.w) * _bytesPerPixel),
          _swap(Image::getBitDepth(info.type) > 8), _choose(info.size.w > 1 && info.size.h > 1)
    {
        if (_swap && _choose)
        {
            _rows[0].resize(_byteCount);
            _rows[1].resize(_byteCount);
        }
    }

    int get(const Image::Image& image, uint16_t y)
    {
        if (!_choose)
            return 0;
        if (!_swap)
            return 0 == y ? 0
                          : chooseFilter(image.getData(y), image.getData(y - 1), _byteCount, _bytesPerPixel);
        // libpng swaps 16-bit samples to the file's big-endian order before it filters.
        auto& row = _rows[y % 2];
        const uint8_t* data = image.getData(y);
        for (size_t i = 0; i < _byteCount; i += 2)
        {
            row[i] = data[i + 1];
            row[i + 1] = data[i];
        }
        return 0 == y ? 0 : chooseFilter(row.data(), _rows[(y + 1) % 2].data(), _byteCount, _bytesPerPixel);
    }

private:
    size_t _bytesPerPixel = 0;
    size_t _byteCount = 0;
    bool _swap = false;
    bool _choose = false;
    std::vector<uint8_t> _rows[2];
};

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
    RowFilters filters(info);
    for (uint16_t y = 0; y < info.size.h; ++y)
    {
        if (!pngScanline(file.png, image.getData(y), filters.get(image, y)))
            throw getError(fileName, "error_write_scanline", file.messages, getText);
    }
    if (!pngEnd(file.png, file.pngInfo))
        throw getError(fileName, "error_file_close", file.messages, getText);
    closeWritten(file.file, fileName, file.messages, getText);
    warnings.insert(warnings.end(), file.messages.begin(), file.messages.end());
}

void writeFile(const WriteFile& target, const Image::Image& image, const NoOptions&,
               const WriteContext& context, std::vector<std::string>& warnings)
{
    write(target, image, getTextFunction(context.textSystem), warnings);
}
} // namespace zyl::AV::IO::PNG
