// Reading TIFF files through libtiff, one scanline at a time.
#pragma once

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/FileRead.h>
#include <zylAV/IO/TIFF/TIFF.h>

#include <zylAV/Image/Image.h>
#include <zylAV/Image/Tags.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zyl::AV::IO::TIFF
{
//! The description of the first image of a TIFF file, with its
//! Artist, ImageDescription, Copyright and DateTime fields as the
//! tags "Creator", "Description", "Copyright" and "Time". Throws
//! Core::FileSystem::Error.
Image::Info readInfo(const std::string& fileName, Tags&, const GetText&);

//! Reads the whole first image into a buffer of the pool (none: of the heap); rows keep the
//! file's order. Throws Core::FileSystem::Error.
std::shared_ptr<Image::Image> readImage(const std::string& fileName, const GetText&,
                                        const std::shared_ptr<Image::Pool>& pool = nullptr);

//! Replaces the row's first width indices (one sample of
//! bytesPerSample bytes each) by their colours, in place: with 1 byte
//! the high bytes of the colour-map entries, with 2 bytes the entries
//! themselves. The row has room for width colours, and every index
//! lies within the colour map.
void paletteLoad(uint8_t* data, int width, int bytesPerSample, const uint16_t* red, const uint16_t* green,
                 const uint16_t* blue);

//! The image of a file for the reader; a TIFF read reports no warnings.
std::shared_ptr<Image::Image> readFileImage(const std::string& fileName, const NoOptions&, const ReadContext&,
                                            std::vector<std::string>& warnings);

//! The reader of the sequence framework; it keeps no state of its own.
using Read = FileRead<NoOptions, pluginName, readStillInfo<readInfo>, readFileImage>;
} // namespace zyl::AV::IO::TIFF
