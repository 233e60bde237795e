/*
 * Decodes a JPEG file with libjpeg into an 8-bit image, or reads just its size, type and comment.
 * Both entry points go through open, which makes the decompressor, checks the header and starts
 * decoding; readImage then pulls the rows and finishes. Library errors jump back into the small
 * step that is running, which returns false, and the caller turns that into an exception with the
 * collected messages. The steps must run in the order init, header, start, rows, end.
 */
#include <zylAV/IO/JPEG/JPEGRead.h>

#include <zylAV/IO/JPEG/JPEGError.h>

#include <zylCore/FileIO.h>

namespace zyl::AV::IO::JPEG
{
namespace
{
struct ReadFile : File<jpeg_decompress_struct>
{
    // The library keeps a pointer to this record, so it lives as long as the decompressor and not
    // just during open.
    jpeg_progress_mgr progress = {};
};

// The guarded steps: each sets its jump point and keeps no object
// with a destructor alive across a library call.

bool jpegInit(jpeg_decompress_struct* jpeg, JPEGErrorStruct* error)
{
    // Returns 0 when the jump point is set and 1 when zylJPEGError jumps back here.
    if (setjmp(error->jump))
        return false;
    jpeg_create_decompress(jpeg);
    return true;
}

// The header and the output size, before the decompressor
// allocates anything of the image's size.
bool jpegHeader(FILE* f, jpeg_decompress_struct* jpeg, JPEGErrorStruct* error)
{
    if (setjmp(error->jump))
        return false;
    jpeg_stdio_src(jpeg, f);
    // Must come before the header is read, or the comments are skipped; 0xFFFF keeps them at full
    // length.
    jpeg_save_markers(jpeg, JPEG_COM, 0xFFFF);
    if (!jpeg_read_header(jpeg, TRUE))
        return false;
    jpeg_calc_output_dimensions(jpeg);
    return true;
}

bool jpegStart(jpeg_decompress_struct* jpeg, JPEGErrorStruct* error)
{
    if (setjmp(error->jump))
        return false;
    return jpeg_start_decompress(jpeg) == TRUE;
}

// The jump point is set again for each row, because it dies with the function that set it.
bool jpegScanline(jpeg_decompress_struct* jpeg, uint8_t* row, JPEGErrorStruct* error)
{
    if (setjmp(error->jump))
        return false;
    JSAMPROW rows[] = {row};
    return jpeg_read_scanlines(jpeg, rows, 1) > 0;
}

bool jpegEnd(jpeg_decompress_struct* jpeg, JPEGErrorStruct* error)
{
    if (setjmp(error->jump))
        return false;
    jpeg_finish_decompress(jpeg);
    return true;
}

Image::Info open(const std::string& fileName, ReadFile& file, Tags* tags, const GetText& getText)
{
    auto& error = file.error;
    if (!jpegInit(&file.jpeg, &error))
        throw getError(fileName, "error_file_open", error.messages, getText);
    file.created = true;
    file.file = Core::FileSystem::fopen(fileName.c_str(), "rb");
    if (!file.file)
        throw getError(fileName, "error_file_open", getText);
    if (!jpegHeader(file.file, &file.jpeg, &error))
        throw getError(fileName, "error_file_open", error.messages, getText);

    // CMYK and YCCK decode to CMYK, which no pixel type holds;
    // read as RGBA it would show K as alpha.
    const int components = file.jpeg.out_color_components;
    if (components < 1 || components > 4 || JCS_CMYK == file.jpeg.out_color_space)
        throw getError(fileName, "error_unsupported_color_components", getText);
    checkImageSize(fileName, file.jpeg.output_width, file.jpeg.output_height, components,
                   getFileSize(fileno(file.file)), getText);

    // Creating the decompressor clears this pointer, so it is set afterwards, yet before the
    // start, which reads all scans of a progressive file: number 501 makes jpegStart return false.
    initScanLimit(&file.jpeg, file.progress);
    if (!jpegStart(&file.jpeg, &error))
        throw getError(fileName, "error_file_open", error.messages, getText);

    // Takes the first comment only; its data has no terminating zero, hence the explicit length.
    if (tags && file.jpeg.marker_list)
    {
        const jpeg_saved_marker_ptr marker = file.jpeg.marker_list;
        tags->setTag("Description",
                     std::string(reinterpret_cast<const char*>(marker->data), marker->data_length));
    }
    return Image::Info(uint16_t(file.jpeg.output_width), uint16_t(file.jpeg.output_height),
                       Image::getIntType(uint8_t(components), 8));
}
} // namespace

Image::Info readInfo(const std::string& fileName, Tags& tags, const GetText& getText)
{
    ReadFile file;
    return open(fileName, file, &tags, getText);
}

std::shared_ptr<Image::Image> readImage(const std::string& fileName, const GetText& getText,
                                        std::vector<std::string>& warnings, const std::shared_ptr<Image::Pool>& pool)
{
    ReadFile file;
    const Image::Info info = open(fileName, file, nullptr, getText);
    auto out = Image::Image::create(info, pool);
    out->setPluginName(pluginName);
    for (uint16_t y = 0; y < info.size.h; ++y)
    {
        if (!jpegScanline(&file.jpeg, out->getData(y), &file.error))
            throw getError(fileName, "error_read_scanline", file.error.messages, getText);
    }
    // Valid only once every row is read; finishing earlier is a library error.
    if (!jpegEnd(&file.jpeg, &file.error))
        throw getError(fileName, "error_file_close", file.error.messages, getText);
    // A file cut short can still get here, its missing data filled in by the library and reported
    // as a warning.
    warnings.insert(warnings.end(), file.error.messages.begin(), file.error.messages.end());
    return out;
}
} // namespace zyl::AV::IO::JPEG
