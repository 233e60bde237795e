// The sequence reader of a still-image format whose header and pixels are read
// through a ByteSource, so that the same code reads files and memory.
#pragma once

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/ISequenceRead.h>

#include <zylCore/FileIO.h>

namespace zyl::AV::IO
{
//! Storage is what the header tells the pixel read; endianConversion
//! whether the file handle swaps its words. Every call opens its own
//! handle and keeps the header's values local, so that several image
//! reads of one reader can run at once.
template <typename Storage, bool endianConversion,
          Info (*readHeader)(ByteSource&, Storage&, const std::shared_ptr<Core::TextSystem>&),
          std::shared_ptr<Image::Image> (*readImage)(ByteSource&, const Info&, const Storage&,
                                                     const std::shared_ptr<Core::TextSystem>&,
                                                     const std::shared_ptr<Image::Pool>&)>
class SourceRead : public ISequenceRead
{
protected:
    SourceRead() = default;

public:
    static std::shared_ptr<SourceRead> create(const Core::FileSystem::FileInfo& fileInfo,
                                              const ReadOptions& options,
                                              const std::shared_ptr<Core::TextSystem>& textSystem,
                                              const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                                              const std::shared_ptr<Core::LogSystem>& logSystem)
    {
        auto out = _own(new SourceRead);
        out->_init(fileInfo, options, textSystem, resourceSystem, logSystem);
        return out;
    }

protected:
    Info _readInfo(const std::string& fileName) override
    {
        auto io = Core::FileSystem::FileIO::create();
        Storage storage;
        return _open(fileName, io, storage);
    }

    std::shared_ptr<Image::Image> _readImage(const std::string& fileName) override
    {
        auto io = Core::FileSystem::FileIO::create();
        Storage storage;
        const Info info = _open(fileName, io, storage);
        FileSource source(io);
        return readImage(source, info, storage, _textSystem, _imagePool);
    }

private:
    Info _open(const std::string& fileName, const std::shared_ptr<Core::FileSystem::FileIO>& io,
               Storage& storage)
    {
        io->setEndianConversion(endianConversion);
        io->open(fileName, Core::FileSystem::FileIO::Mode::Read);
        FileSource source(io);
        Info out = readHeader(source, storage, _textSystem);
        out.video[0].speed = _speed;
        out.video[0].sequence = _sequence;
        return out;
    }
};
} // namespace zyl::AV::IO
