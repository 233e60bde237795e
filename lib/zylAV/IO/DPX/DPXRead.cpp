/*
 * Reads DPX files by pairing the DPX header parser with the pixel reading of the Cineon reader.
 * The information query and the image read both go through _open, which opens the handle and has
 * the parser describe the picture. The image read then continues on that same handle, so nothing
 * may move it in between: the parser leaves it at the first pixel.
 */
#include <zylAV/IO/DPX/DPXRead.h>

#include <zylAV/IO/Cineon/CineonRead.h>
#include <zylAV/IO/DPX/DPXHeader.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

namespace zyl::AV::IO::DPX
{
Read::Read() {}

Read::~Read()
{
    _finish();
}

std::shared_ptr<Read> Read::create(const Core::FileSystem::FileInfo& fileInfo, const ReadOptions& readOptions,
                                   const Options& options,
                                   const std::shared_ptr<Core::TextSystem>& textSystem,
                                   const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                                   const std::shared_ptr<Core::LogSystem>& logSystem)
{
    auto out = std::shared_ptr<Read>(new Read);
    out->_dpxOptions = options;
    out->_init(fileInfo, readOptions, textSystem, resourceSystem, logSystem);
    return out;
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
    auto out = Cineon::Read::readImage(info, io);
    out->setPluginName(pluginName);
    return out;
}

Info Read::_open(const std::string& fileName, const std::shared_ptr<Core::FileSystem::FileIO>& io)
{
    io->open(fileName, Core::FileSystem::FileIO::Mode::Read);
    Info out;
    VideoInfo video;
    video.speed = _speed;
    // The parser fills in the first video entry and does not add one, so the entry must exist
    // before the call.
    out.video.push_back(video);
    Cineon::ColorProfile colorProfile = Cineon::ColorProfile::FilmPrint;
    DPX::read(io, out, colorProfile, _textSystem);
    out.video[0].sequence = _sequence;
    return out;
}
} // namespace zyl::AV::IO::DPX
