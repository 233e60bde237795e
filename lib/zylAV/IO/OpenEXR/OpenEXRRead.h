// The OpenEXR reader: one video entry per channel layer, the pixels of one
// layer as an image of the display window's size.
#pragma once

#include <zylAV/IO/OpenEXR/OpenEXR.h>

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/ISequenceRead.h>

#include <memory>
#include <string>

namespace zyl::AV::IO::OpenEXR
{
//! The information of a file: one video entry per layer, with the speed (replaced by
//! the file's frame rate when it has one) and the sequence; the header's attributes
//! as tags. Throws Core::FileSystem::Error.
Info readInfo(const std::string& fileName, const Options&, Core::Time::Speed&, const Core::Frame::Sequence&,
              const GetText&);

//! The pixels of one layer (an index past the end reads the last one), the area
//! outside the data window zero. Throws Core::FileSystem::Error.
std::shared_ptr<Image::Image> readImage(const std::string& fileName, const Options&, size_t layer,
                                        const GetText&);

//! Every call opens the file anew, so that several images of one reader can be read
//! at once.
class Read : public ISequenceRead
{
protected:
    Read();

public:
    ~Read() override;

    static std::shared_ptr<Read> create(const Core::FileSystem::FileInfo&, const ReadOptions&, const Options&,
                                        const std::shared_ptr<Core::TextSystem>&,
                                        const std::shared_ptr<Core::ResourceSystem>&,
                                        const std::shared_ptr<Core::LogSystem>&);

protected:
    Info _readInfo(const std::string& fileName) override;
    std::shared_ptr<Image::Image> _readImage(const std::string& fileName) override;

private:
    Options _exrOptions;
};
} // namespace zyl::AV::IO::OpenEXR
