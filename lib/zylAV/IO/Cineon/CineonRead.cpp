/*
 * Opens a named file, has the caller's header parser describe it, and returns either that
 * description or the image read with it. Both entry points go through the same open-and-parse step
 * on a new handle. The image path keeps using that handle, because the pixel reader starts
 * wherever the header parser left it, so nothing may move it in between.
 */
#include <zylAV/IO/Cineon/CineonRead.h>

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/RawImage.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

namespace zyl::AV::IO::Cineon
{
namespace
{
Info openFile(const std::string& fileName, const std::shared_ptr<Core::FileSystem::FileIO>& io,
              const ReadHeader& readHeader, const ReadContext& context)
{
    io->open(fileName, Core::FileSystem::FileIO::Mode::Read);
    Info out;
    VideoInfo video;
    // The speed goes in before the header is parsed, so that a frame rate found there can replace
    // it.
    video.speed = context.speed;
    out.video.push_back(video);
    ColorProfile colorProfile = ColorProfile::FilmPrint;
    readHeader(io, out, colorProfile, context.textSystem);
    out.video[0].sequence = context.sequence;
    return out;
}
} // namespace

Info readFileInfo(const std::string& fileName, const ReadHeader& readHeader, const ReadContext& context)
{
    auto io = Core::FileSystem::FileIO::create();
    return openFile(fileName, io, readHeader, context);
}

std::shared_ptr<Image::Image> readFileImage(const std::string& fileName, const ReadHeader& readHeader,
                                            const std::string& name, const ReadContext& context)
{
    auto io = Core::FileSystem::FileIO::create();
    const Info info = openFile(fileName, io, readHeader, context);
    auto out = Read::readImage(info, io, context.pool);
    out->setPluginName(name);
    return out;
}

std::shared_ptr<Image::Image> Read::readImage(const Info& info, const std::shared_ptr<Core::FileSystem::FileIO>& io,
                                              const std::shared_ptr<Image::Pool>& pool)
{
    FileSource source(io);
    return readRawImage(source, info, pool);
}
} // namespace zyl::AV::IO::Cineon
