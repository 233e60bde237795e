// The OpenEXR reader: one video entry per channel layer, the pixels of one
// layer as an image of the display window's size.
#pragma once

#include <zylAV/IO/OpenEXR/OpenEXR.h>

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/FileRead.h>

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
//! outside the data window zero, in a buffer of the pool (none: of the heap). Throws
//! Core::FileSystem::Error.
std::shared_ptr<Image::Image> readImage(const std::string& fileName, const Options&, size_t layer,
                                        const GetText&, const std::shared_ptr<Image::Pool>& pool = nullptr);

//! The information and the image of a file for the reader: the information's speed is
//! the file's frame rate or else the reader's, and the image is of the layer of the read
//! options.
Info readFileInfo(const std::string& fileName, const Options&, const ReadContext&);
std::shared_ptr<Image::Image> readFileImage(const std::string& fileName, const Options&, const ReadContext&,
                                            std::vector<std::string>& warnings);

//! Every call opens the file anew, so that several images of one reader can be read
//! at once. The file's frame rate becomes the reader's speed.
class Read : public FileRead<Options, pluginName, readFileInfo, readFileImage, Read>
{
    friend FileRead<Options, pluginName, readFileInfo, readFileImage, Read>;

protected:
    Read() = default;

    Info _readInfo(const std::string& fileName) override;
};
} // namespace zyl::AV::IO::OpenEXR
