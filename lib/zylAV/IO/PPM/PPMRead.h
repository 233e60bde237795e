// The PPM reader.
#pragma once

#include <zylAV/IO/PPM/PPM.h>

#include <zylAV/IO/SourceRead.h>

namespace zyl::AV::IO::PPM
{
//! What the header tells the pixel read.
struct Storage
{
    Data data = Data::Binary;
    uint16_t maxValue = 0; //!< Of the samples.
};

//! Reads and checks the header and returns the description of the
//! image and the maximum value of the samples; the source stands at
//! the first sample afterwards.
Info readHeader(ByteSource&, Data&, uint16_t& maxValue, const std::shared_ptr<Core::TextSystem>&);
Info readHeader(ByteSource&, Storage&, const std::shared_ptr<Core::TextSystem>&);

//! Reads the samples of the image that the header described, scaled
//! from 0 to the maximum value to the full range of the image type.
std::shared_ptr<Image::Image> readImage(ByteSource&, const Info&, Data, uint16_t maxValue,
                                        const std::shared_ptr<Core::TextSystem>&,
                                        const std::shared_ptr<Image::Pool>& pool = nullptr);
std::shared_ptr<Image::Image> readImage(ByteSource&, const Info&, const Storage&,
                                        const std::shared_ptr<Core::TextSystem>&,
                                        const std::shared_ptr<Image::Pool>& pool = nullptr);

//! Reads count ASCII samples of the bit depth (8 or 16; others read
//! nothing), 16-bit ones in the machine's byte order, scaled as
//! readImage scales them. A sample that is no decimal number from 0
//! to the maximum value throws "error_incomplete_file".
void readASCII(ByteSource&, uint8_t*, size_t count, size_t bitDepth, uint16_t maxValue,
               const std::shared_ptr<Core::TextSystem>&);

//! Reads NetPBM grey and pixel maps (P2, P3, P5, P6).
using Read = SourceRead<Storage, false, readHeader, readImage>;
} // namespace zyl::AV::IO::PPM
