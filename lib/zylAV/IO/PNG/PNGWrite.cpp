#include <zylAV/IO/PNG/PNGWrite.h>

#include <zylAV/IO/PNG/PNGError.h>

#include <zylCore/FileIO.h>

#include <csetjmp>
#include <cstdio>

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
    for (uint16_t y = 0; y < info.size.h; ++y)
    {
        if (!pngScanline(file.png, image.getData(y)))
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
