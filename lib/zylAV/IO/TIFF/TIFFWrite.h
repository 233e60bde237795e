// Writing TIFF files through libtiff, one scanline at a time.
#pragma once

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/FileWrite.h>
#include <zylAV/IO/TIFF/TIFF.h>

#include <zylAV/Image/Image.h>
#include <zylAV/Image/Tags.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zyl::AV::IO::TIFF
{
//! The type a TIFF file stores an image of the given type as; None
//! when it cannot be stored.
Image::Type getWriteType(Image::Type);

//! Stores an image of one of the types getWriteType gives, buffer row 0
//! first, with the library's compression code (1 none, 32773 PackBits,
//! 5 LZW) and the tags "Creator", "Copyright", "Time" and
//! "Description" that are not empty. Keeps no state between calls.
//! Throws Core::FileSystem::Error.
void write(const WriteFile& target, const Image::Image&, uint16_t compression, const Tags&, const GetText&);

//! Writes the compression of the options and the writer's tags.
void writeFile(const WriteFile& target, const Image::Image&, const Options&, const WriteContext&,
               std::vector<std::string>& warnings);

//! The writer of the sequence framework. It keeps only what it was created with,
//! so several frames can be written at once.
using Write = FileWrite<Options, pluginName, getWriteType, writeFile>;
} // namespace zyl::AV::IO::TIFF
