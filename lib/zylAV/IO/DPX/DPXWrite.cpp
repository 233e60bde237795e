/*
 * Writes a DPX file as header, pixel words and file size, in that order. The endian option decides
 * both the layout an image must have and the byte order of the header, so the pixels go out
 * exactly as they lie in memory and an image of another layout would give wrong words.
 */
#include <zylAV/IO/DPX/DPXWrite.h>

#include <zylAV/IO/DPX/DPXHeader.h>

#include <zylAV/IO/FormatUtil.h>
#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

namespace zyl::AV::IO::DPX
{
void writeImage(const std::shared_ptr<Core::FileSystem::FileIO>& io, const Image::Image& image,
                const Options& options, Cineon::ColorProfile colorProfile)
{
    Info info;
    VideoInfo video;
    video.info = image.getInfo();
    info.video.push_back(video);
    info.tags = image.getTags();
    DPX::write(io, info, options.version, options.endian, colorProfile);
    // The words are in the header's byte order already: single bytes
    // bypass the handle's byte swapping.
    io->write(image.getData(), image.getDataByteCount(), 1);
    // Must follow the pixels, since the size is the handle's current position: a 2048-byte header
    // and 1920 x 1080 words of four bytes give 8296448.
    writeFinish(io);
}

Image::Layout getWriteLayout(const Options& options)
{
    return Image::Layout(Image::Mirror(), 4,
                         Endian::MSB == options.endian ? Core::Memory::Endian::MSB
                                                       : Core::Memory::Endian::LSB);
}

void writeFile(const WriteFile& target, const Image::Image& image, const Options& options,
               const WriteContext& context, std::vector<std::string>&)
{
    const std::string& fileName = target.getName();
    auto io = target.openFile();
    try
    {
        writeImage(io, image, options, Cineon::getColorProfile(context.options));
    }
    catch (const TagValueError& e)
    {
        // writeImage does not know the file name, so the error gets it here.
        throwTagError(fileName, e, context.textSystem);
    }
    closeWritten(io);
}
} // namespace zyl::AV::IO::DPX
