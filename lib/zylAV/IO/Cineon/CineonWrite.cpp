/*
 * Stores an image as header, pixel block and finishing step, in that order on one handle. The
 * header is built from the image's own description and tags. The pixels go out unconverted, which
 * works because the type and layout functions here ask for 10-bit RGB in big-endian words
 * beforehand.
 */
#include <zylAV/IO/Cineon/CineonWrite.h>

#include <zylAV/IO/Cineon/CineonHeader.h>

#include <zylAV/IO/FormatUtil.h>
#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

namespace zyl::AV::IO::Cineon
{
void writeImage(const std::shared_ptr<Core::FileSystem::FileIO>& io, const Image::Image& image,
                ColorProfile colorProfile)
{
    Info info;
    VideoInfo video;
    video.info = image.getInfo();
    info.video.push_back(video);
    info.tags = image.getTags();
    write(io, info, colorProfile);
    // The words are big-endian already: single bytes bypass the
    // handle's byte swapping.
    io->write(image.getData(), image.getDataByteCount(), 1);
    writeFinish(io);
}

Image::Type getWriteType(Image::Type)
{
    return Image::Type::RGB_U10;
}

ColorProfile getColorProfile(const WriteOptions& options)
{
    return options.colorSpace.empty() ? ColorProfile::Raw : ColorProfile::FilmPrint;
}

Image::Layout getWriteLayout(const NoOptions&)
{
    return Image::Layout(Image::Mirror(), 4, Core::Memory::Endian::MSB);
}

void writeFile(const WriteFile& target, const Image::Image& image, const NoOptions&,
               const WriteContext& context, std::vector<std::string>&)
{
    const std::string& fileName = target.getName();
    auto io = target.openFile();
    try
    {
        // A bad tag value is reported without a file name, so it is caught here, where the name is
        // known.
        writeImage(io, image, getColorProfile(context.options));
    }
    catch (const TagValueError& e)
    {
        throwTagError(fileName, e, context.textSystem);
    }
    closeWritten(io);
}
} // namespace zyl::AV::IO::Cineon
