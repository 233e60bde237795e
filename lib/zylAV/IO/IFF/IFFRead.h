// The IFF reader.
#pragma once

#include <zylAV/IO/IFF/IFF.h>

#include <zylAV/IO/SourceRead.h>

namespace zyl::AV::IO::IFF
{
//! What the header tells the pixel read.
struct Storage
{
    uint16_t tileCount = 0;
};

//! Scans the chunks for the image header and returns the description
//! of the image; the source stands after the header afterwards. A
//! file without a complete header is refused; one of depth only
//! gives the type None.
Info readHeader(ByteSource&, Storage&, const std::shared_ptr<Core::TextSystem>&);

//! Reads the author and the tiles that follow the header.
std::shared_ptr<Image::Image> readImage(ByteSource&, const Info&, const Storage&,
                                        const std::shared_ptr<Core::TextSystem>&,
                                        const std::shared_ptr<Image::Pool>& pool = nullptr);

//! Reads tiled RGB and RGBA images with 8 or 16 bits per channel from
//! "FOR4" chunk files.
using Read = SourceRead<Storage, true, readHeader, readImage>;
} // namespace zyl::AV::IO::IFF
