// The Cineon reader.
#pragma once

#include <zylAV/IO/Cineon/Cineon.h>

#include <zylAV/IO/ISequenceRead.h>

namespace zyl::AV::IO::Cineon
{
//! Reads Cineon files: three 10-bit channels in one 32-bit word per pixel.
class Read : public ISequenceRead
{
protected:
    Read();

public:
    ~Read() override;

    static std::shared_ptr<Read> create(const Core::FileSystem::FileInfo&, const ReadOptions&,
                                        const std::shared_ptr<Core::TextSystem>&,
                                        const std::shared_ptr<Core::ResourceSystem>&,
                                        const std::shared_ptr<Core::LogSystem>&);

    //! Reads the pixels that the first video entry describes from the
    //! handle's position, as the file stores them, in the machine's
    //! byte order; the image carries the information's tags.
    static std::shared_ptr<Image::Image> readImage(const Info&,
                                                   const std::shared_ptr<Core::FileSystem::FileIO>&);

protected:
    Info _readInfo(const std::string& fileName) override;
    std::shared_ptr<Image::Image> _readImage(const std::string& fileName) override;

private:
    Info _open(const std::string& fileName, const std::shared_ptr<Core::FileSystem::FileIO>&);
};
} // namespace zyl::AV::IO::Cineon
