#include <zylAV/IO/PNG/PNGRead.h>

#include <zylAV/IO/PNG/PNGError.h>

#include <zylCore/FileIO.h>
#include <zylCore/Memory.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>

namespace zyl::AV::IO::PNG
{
namespace
{
// One per call, never shared: the libpng structures, their message
// list and the stream, released together on every path.
struct File
{
    File() { png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, zylPngError, zylPngWarning); }

    ~File()
    {
        if (file)
        {
            fclose(file);
            file = nullptr;
        }
        if (png || pngInfo || pngInfoEnd)
        {
            png_destroy_read_struct(png ? &png : nullptr, pngInfo ? &pngInfo : nullptr,
                                    pngInfoEnd ? &pngInfoEnd : nullptr);
        }
    }

    File(const File&) = delete;
    File& operator=(const File&) = delete;

    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop pngInfo = nullptr;
    png_infop pngInfoEnd = nullptr;
    std::vector<std::string> messages;
};

// The guarded steps: each sets its jump point and keeps no object
// with a destructor alive across a libpng call.

bool pngOpen(FILE* f, uint64_t fileSize, png_structp png, png_infop* pngInfo, png_infop* pngInfoEnd,
             uint32_t& width, uint32_t& height, uint8_t& channels, uint8_t& bitDepth, int& passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;

    *pngInfo = png_create_info_struct(png);
    if (!*pngInfo)
        return false;
    *pngInfoEnd = png_create_info_struct(png);
    if (!*pngInfoEnd)
        return false;

    uint8_t signature[8];
    if (fread(signature, 8, 1, f) != 1)
        return false;
    if (png_sig_cmp(signature, 0, 8) != 0)
        return false;

    png_init_io(png, f);
    png_set_sig_bytes(png, 8);
    // No chunk is believed longer than the file. libpng allocates what the length of a text, a
    // profile or a palette suggestion claims before it reads them, and only warns of a length
    // beyond its limit: those chunks, of which the image needs none, are skipped unread (a length
    // beyond the file then fails at the file's end), and a length beyond the file is named.
    static const png_byte skipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, 6);
    png_set_chunk_malloc_max(png, std::max<png_alloc_size_t>(1, fileSize));
    // The chunks' CRCs, which libpng checks, already tell every damaged byte of the compressed
    // data; zlib's Adler-32 of the inflated rows, a quarter of the decode, would tell it again.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, *pngInfo);

    png_set_expand(png);
    png_set_palette_to_rgb(png);
    png_set_tRNS_to_alpha(png);

    width = png_get_image_width(png, *pngInfo);
    height = png_get_image_height(png, *pngInfo);

    channels = png_get_channels(png, *pngInfo);
    if (PNG_COLOR_TYPE_PALETTE == png_get_color_type(png, *pngInfo))
        channels = 3;
    if (png_get_valid(png, *pngInfo, PNG_INFO_tRNS))
        ++channels;

    // 16-bit samples arrive big-endian, as the file holds them, and are swapped once read:
    // libpng's own swap goes one sample at a time, a tenth of a 16-bit file's time.
    bitDepth = png_get_bit_depth(png, *pngInfo);
    if (bitDepth < 8)
        bitDepth = 8;

    // An interlaced (Adam7) file comes in seven passes over the rows, each filling in its own
    // pixels of the image's rows; a plain one in one pass.
    passes = png_set_interlace_handling(png);
    return true;
}

// Makes libpng settle the row size of the transforms, so that no
// row is ever decoded into a buffer of another size.
bool pngUpdate(png_structp png, png_infop pngInfo, size_t& rowByteCount)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_update_info(png, pngInfo);
    rowByteCount = png_get_rowbytes(png, pngInfo);
    return true;
}

bool pngScanline(png_structp png, uint8_t* row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool pngEnd(png_structp png, png_infop pngInfoEnd)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_end(png, pngInfoEnd);
    return true;
}

Image::Info open(const std::string& fileName, File& file, const GetText& getText, int& passes)
{
    if (!file.png)
        throw getError(fileName, "error_file_open", file.messages, getText);
    file.file = Core::FileSystem::fopen(fileName.c_str(), "rb");
    if (!file.file)
        throw getError(fileName, "error_file_open", getText);

    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t channels = 0;
    uint8_t bitDepth = 0;
    const uint64_t fileSize = getFileSize(fileno(file.file));
    if (!pngOpen(file.file, fileSize, file.png, &file.pngInfo, &file.pngInfoEnd, width, height, channels,
                 bitDepth, passes))
        throw getError(fileName, "error_file_open", file.messages, getText);

    const Image::Type type = Image::getIntType(channels, bitDepth);
    if (Image::Type::None == type)
        throw getError(fileName, "error_unsupported_image_type", getText);
    checkImageSize(fileName, width, height, Image::getByteCount(type), fileSize, getText);

    size_t rowByteCount = 0;
    if (!pngUpdate(file.png, file.pngInfo, rowByteCount))
        throw getError(fileName, "error_file_open", file.messages, getText);
    if (rowByteCount != width * Image::getByteCount(type))
        throw getError(fileName, "error_unsupported_image_type", getText);

    return Image::Info(uint16_t(width), uint16_t(height), type);
}
} // namespace

Image::Info readInfo(const std::string& fileName, const GetText& getText)
{
    File file;
    int passes = 0;
    return open(fileName, file, getText, passes);
}

std::shared_ptr<Image::Image> readImage(const std::string& fileName, const GetText& getText,
                                        std::vector<std::string>& warnings, const std::shared_ptr<Image::Pool>& pool)
{
    File file;
    int passes = 0;
    const Image::Info info = open(fileName, file, getText, passes);
    auto out = Image::Image::create(info, pool);
    out->setPluginName(pluginName);
    // The samples of a row are swapped while it is still in the cache; those of an interlaced
    // file once its last pass has filled in every row.
    const size_t rowSampleCount = size_t(info.size.w) * Image::getChannelCount(info.type);
    const bool swap = Image::getBitDepth(info.type) > 8;
    for (int pass = 0; pass < passes; ++pass)
    {
        for (uint16_t y = 0; y < info.size.h; ++y)
        {
            if (!pngScanline(file.png, out->getData(y)))
                throw getError(fileName, "error_read_scanline", file.messages, getText);
            if (swap && 1 == passes)
                Core::Memory::endian(out->getData(y), rowSampleCount, 2);
        }
    }
    if (swap && passes > 1)
        Core::Memory::endian(out->getData(), rowSampleCount * info.size.h, 2);
    // Trailing chunks may be damaged without harm to the pixels: what
    // the library says of them stays a warning.
    pngEnd(file.png, file.pngInfoEnd);
    warnings.insert(warnings.end(), file.messages.begin(), file.messages.end());
    return out;
}

Info readFileInfo(const std::string& fileName, const NoOptions&, const ReadContext& context)
{
    return getStillInfo(fileName, readInfo(fileName, getTextFunction(context.textSystem)), context.speed,
                        context.sequence);
}
} // namespace zyl::AV::IO::PNG
