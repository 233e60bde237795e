#include <zylAV/IO/Cineon/CineonWrite.h>

#include <zylAV/IO/Cineon/CineonHeader.h>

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

Write::Write() {}

Write::~Write()
{
    _finish();
}

std::shared_ptr<Write> Write::create(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                                     const WriteOptions& writeOptions,
                                     const std::shared_ptr<Core::TextSystem>& textSystem,
                                     const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                                     const std::shared_ptr<Core::LogSystem>& logSystem)
{
    auto out = std::shared_ptr<Write>(new Write);
    out->_init(fileInfo, info, writeOptions, textSystem, resourceSystem, logSystem);
    return out;
}

Image::Type Write::_getImageType(Image::Type) const
{
    return Image::Type::RGB_U10;
}

Image::Layout Write::_getImageLayout() const
{
    return Image::Layout(Image::Mirror(), 4, Core::Memory::Endian::MSB);
}

void Write::_write(const std::string& fileName, const std::shared_ptr<Image::Image>& image)
{
    auto io = Core::FileSystem::FileIO::create();
    io->open(fileName, Core::FileSystem::FileIO::Mode::Write);
    writeImage(io, *image, _options.colorSpace.empty() ? ColorProfile::Raw : ColorProfile::FilmPrint);
}
} // namespace zyl::AV::IO::Cineon
