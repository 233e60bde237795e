// The Targa reader.
#pragma once

#include <zylAV/IO/Targa/Targa.h>

#include <zylAV/IO/SourceRead.h>

namespace zyl::AV::IO::Targa
{
//! How a file stores its pixels.
struct Storage
{
    bool encoded = false;   //!< Run-length packets.
    bool blueFirst = false; //!< Blue, green, red (alpha).
};

//! Reads and checks the header and returns the description of the
//! image; the source stands at the first pixel byte afterwards.
Info readHeader(ByteSource&, Storage&, const std::shared_ptr<Core::TextSystem>&);

//! Reads the pixels of the image that the header described.
std::shared_ptr<Image::Image> readImage(ByteSource&, const Info&, const Storage&,
                                        const std::shared_ptr<Core::TextSystem>&,
                                        const std::shared_ptr<Image::Pool>& pool = nullptr);

//! Reads true-colour and grey Truevision TGA files with 8-bit channels.
using Read = SourceRead<Storage, false, readHeader, readImage>;
} // namespace zyl::AV::IO::Targa
