#include <zylAV/IO/Cineon/CineonRead.h>

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/Cineon/CineonHeader.h>
#include <zylAV/IO/RawImage.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

namespace zyl::AV::IO::Cineon
{
Read::Read() {}

Read::~Read()
{
    _finish();
}

std::shared_ptr<Read> Read::create(const Core::FileSystem::FileInfo& fileInfo, const ReadOptions& options,
                                   const std::shared_ptr<Core::TextSystem>& textSystem,
                                   const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                                   const std::shared_ptr<Core::LogSystem>& logSystem)
{
    auto out = std::shared_ptr<Read>(new Read);
    out->_init(fileInfo, options, textSystem, resourceSystem, logSystem);
    return out;
}

std::shared_ptr<Image::Image> Read::readImage(const Info& info,
                                              const std::shared_ptr<Core::FileSystem::FileIO>& io)
{
    FileSource source(io);
    return readRawImage(source, info);
}

Info Read::_readInfo(const std::string& fileName)
{
    auto io = Core::FileSystem::FileIO::create();
    return _open(fileName, io);
}

std::shared_ptr<Image::Image> Read::_readImage(const std::string& fileName)
{
    auto io = Core::FileSystem::FileIO::create();
    const Info info = _open(fileName, io);
    auto out = readImage(info, io);
    out->setPluginName(pluginName);
    return out;
}

Info Read::_open(const std::string& fileName, const std::shared_ptr<Core::FileSystem::FileIO>& io)
{
    io->open(fileName, Core::FileSystem::FileIO::Mode::Read);
    Info out;
    VideoInfo video;
    video.speed = _speed;
    out.video.push_back(video);
    ColorProfile colorProfile = ColorProfile::FilmPrint;
    Cineon::read(io, out, colorProfile, _textSystem);
    out.video[0].sequence = _sequence;
    return out;
}
} // namespace zyl::AV::IO::Cineon
