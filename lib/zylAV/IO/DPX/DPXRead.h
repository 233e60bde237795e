// The DPX reader.
#pragma once

#include <zylAV/IO/DPX/DPX.h>

#include <zylAV/IO/ISequenceRead.h>

namespace zyl::AV::IO::DPX
{
//! Reads DPX files of one image element.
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
    Info _open(const std::string& fileName, const std::shared_ptr<Core::FileSystem::FileIO>&);

    // Kept as given; every file says its own byte order and version.
    Options _dpxOptions;
};
} // namespace zyl::AV::IO::DPX
