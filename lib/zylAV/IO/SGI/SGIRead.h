// The SGI reader.
#pragma once

#include <zylAV/IO/SGI/SGI.h>

#include <zylAV/IO/SourceRead.h>

#include <vector>

namespace zyl::AV::IO::SGI
{
//! How a file stores its samples.
struct Storage
{
    bool compression = false;        //!< Run-length encoded rows.
    std::vector<uint32_t> rleOffset; //!< Where each row of each channel starts.
    std::vector<uint32_t> rleSize;   //!< The byte count of each row; not needed to decode.
};

//! Reads and checks the header and, for encoded files, the row tables;
//! the source stands at the samples or the row data afterwards.
Info readHeader(ByteSource&, Storage&, const std::shared_ptr<Core::TextSystem>&);

//! Reads the samples of the image that the header described, 16-bit
//! ones most significant byte first as the layout says.
std::shared_ptr<Image::Image> readImage(ByteSource&, const Info&, const Storage&,
                                        const std::shared_ptr<Core::TextSystem>&,
                                        const std::shared_ptr<Image::Pool>& pool = nullptr);

//! Reads SGI image files with one to four channels of 8 or 16 bits.
using Read = SourceRead<Storage, true, readHeader, readImage>;
} // namespace zyl::AV::IO::SGI
