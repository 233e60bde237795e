/*
 * Encodes one 8-bit grey or RGB image as a JPEG file through libjpeg. write() runs the stages in a
 * fixed order: create the compressor, open the stream, set the parameters and comment, pass the
 * rows one by one, finish, close. The helpers share the compressor and error record that write()
 * holds; each turns a jump out of the library into false, and write() turns that into an
 * exception.
 */
#include <zylAV/IO/JPEG/JPEGWrite.h>

#include <zylAV/IO/JPEG/JPEGError.h>

#include <zylAV/IO/FormatUtil.h>

#include <zylCore/FileIO.h>

namespace zyl::AV::IO::JPEG
{
namespace
{
// A jump target is valid only while the function that called setjmp is still running, so each
// helper sets its own before its first library call instead of relying on an earlier one.
bool jpegInit(jpeg_compress_struct* jpeg, JPEGErrorStruct* error)
{
    if (setjmp(error->jump))
        return false;
    jpeg_create_compress(jpeg);
    return true;
}

// The comment arrives as bytes taken out of the tags beforehand:
// nothing here owns memory.
bool jpegOpen(FILE* f, jpeg_compress_struct* jpeg, const Image::Info* info, const char* comment,
              size_t commentSize, int quality, JPEGErrorStruct* error)
{
    if (setjmp(error->jump))
        return false;
    jpeg_stdio_dest(jpeg, f);
    jpeg->image_width = info->size.w;
    jpeg->image_height = info->size.h;
    switch (info->type)
    {
    case Image::Type::L_U8:
        jpeg->input_components = 1;
        jpeg->in_color_space = JCS_GRAYSCALE;
        break;
    case Image::Type::RGB_U8:
        jpeg->input_components = 3;
        jpeg->in_color_space = JCS_RGB;
        break;
    default:
        break;
    }
    // The defaults depend on the colour space set above and reset the quality, so the quality has
    // to follow them. The comment marker must come after the start and before the first row.
    jpeg_set_defaults(jpeg);
    jpeg_set_quality(jpeg, quality, TRUE);
    jpeg_start_compress(jpeg, TRUE);
    if (commentSize > 0)
        jpeg_write_marker(jpeg, JPEG_COM, reinterpret_cast<const JOCTET*>(comment),
                          static_cast<unsigned int>(commentSize));
    return true;
}

// A marker holds at most 65,533 bytes. A longer description is cut there, before the
// character that would not fit whole, rather than spread over several markers: readers
// take the first comment of a file as its description.
const size_t commentSizeMax = 65533;

bool jpegScanline(jpeg_compress_struct* jpeg, const uint8_t* row, JPEGErrorStruct* error)
{
    if (setjmp(error->jump))
        return false;
    // The library only reads the row.
    JSAMPROW rows[] = {const_cast<JSAMPROW>(row)};
    // The library returns the number of rows it took, so 0 counts as a failure even without a
    // jump.
    return jpeg_write_scanlines(jpeg, rows, 1) > 0;
}

bool jpegEnd(jpeg_compress_struct* jpeg, JPEGErrorStruct* error)
{
    if (setjmp(error->jump))
        return false;
    // Flushes what is still buffered; the library raises an error here if fewer than image_height
    // rows were written.
    jpeg_finish_compress(jpeg);
    return true;
}
} // namespace

// Channels beyond grey or RGB and depths beyond 8 bits are given up: LA_F16 becomes L_U8 and
// RGBA_U16 becomes RGB_U8. Types not listed give None.
Image::Type getWriteType(Image::Type type)
{
    switch (type)
    {
    case Image::Type::L_U8:
    case Image::Type::L_U16:
    case Image::Type::L_U32:
    case Image::Type::L_F16:
    case Image::Type::L_F32:
    case Image::Type::LA_U8:
    case Image::Type::LA_U16:
    case Image::Type::LA_U32:
    case Image::Type::LA_F16:
    case Image::Type::LA_F32:
        return Image::Type::L_U8;
    case Image::Type::RGB_U8:
    case Image::Type::RGB_U16:
    case Image::Type::RGB_U32:
    case Image::Type::RGB_F16:
    case Image::Type::RGB_F32:
    case Image::Type::RGBA_U8:
    case Image::Type::RGBA_U16:
    case Image::Type::RGBA_U32:
    case Image::Type::RGBA_F16:
    case Image::Type::RGBA_F32:
        return Image::Type::RGB_U8;
    default:
        return Image::Type::None;
    }
}

void write(const WriteFile& target, const Image::Image& image, int quality, const std::string& description,
           const GetText& getText, std::vector<std::string>& warnings)
{
    const std::string& fileName = target.getName();
    const Image::Info& info = image.getInfo();
    // Nothing is converted here: an RGBA_U8 image is refused because its write type is RGB_U8.
    if (getWriteType(info.type) != info.type)
        throw getError(fileName, "error_unsupported_image_type", getText);
    File<jpeg_compress_struct> file;
    auto& error = file.error;
    if (!jpegInit(&file.jpeg, &error))
        throw getError(fileName, "error_file_open", error.messages, getText);
    file.created = true;
    file.file = target.openStream("wb");
    if (!file.file)
        throw getError(fileName, "error_file_open", getText);
    // The marker's 16-bit length counts its own two bytes, which leaves 65,535 - 2 = 65,533 for
    // the text.
    if (!jpegOpen(file.file, &file.jpeg, &info, description.data(),
                  getUTF8FitSize(description, commentSizeMax), quality, &error))
        throw getError(fileName, "error_file_open", error.messages, getText);
    for (uint16_t y = 0; y < info.size.h; ++y)
    {
        if (!jpegScanline(&file.jpeg, image.getData(y), &error))
        {
            if (error.messages.empty())
                throw Core::FileSystem::Error(getText ? getText("error_write_scanline")
                                                      : "error_write_scanline");
            throw Core::FileSystem::Error(error.messages.back());
        }
    }
    if (!jpegEnd(&file.jpeg, &error))
        throw getError(fileName, "error_file_close", error.messages, getText);
    closeWritten(file.file, fileName, error.messages, getText);
    // Reached only when nothing has thrown, so a failed write leaves the caller's list unchanged.
    warnings.insert(warnings.end(), error.messages.begin(), error.messages.end());
}

void writeFile(const WriteFile& target, const Image::Image& image, const Options& options,
               const WriteContext& context, std::vector<std::string>& warnings)
{
    write(target, image, options.quality, context.info.tags.getTag("Description"),
          getTextFunction(context.textSystem), warnings);
}
} // namespace zyl::AV::IO::JPEG
