// The RLA reader.
#pragma once

#include <zylAV/IO/RLA/RLA.h>

#include <zylAV/IO/SourceRead.h>

#include <vector>

namespace zyl::AV::IO::RLA
{
//! What the header tells the pixel read.
struct Storage
{
    std::vector<int32_t> rlaOffsets; //!< Where each scanline starts, bottom row first.
};

//! Reads and checks the header and the scanline offsets.
Info readHeader(ByteSource&, Storage&, const std::shared_ptr<Core::TextSystem>&);

//! Reads the colour and matte channels of every scanline.
std::shared_ptr<Image::Image> readImage(ByteSource&, const Info&, const Storage&,
                                        const std::shared_ptr<Core::TextSystem>&,
                                        const std::shared_ptr<Image::Pool>& pool = nullptr);

//! Reads the colour channels and the matte of RLA files.
using Read = SourceRead<Storage, true, readHeader, readImage>;
} // namespace zyl::AV::IO::RLA
