// The OpenEXR writer: one scanline file per frame, of half, float or unsigned
// integer channels.
#pragma once

#include <zylAV/IO/OpenEXR/OpenEXR.h>

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/FileWrite.h>

#include <string>

namespace zyl::AV::IO::OpenEXR
{
//! The type stored for an incoming type: integer types of 8 to 16 bits become half floats,
//! 32-bit and float types are kept; None when there is none.
Image::Type getWriteType(Image::Type);

//! Stores the image (of a type that getWriteType keeps, rows top to bottom) with display
//! and data window of its size, channels R, G, B, A or Y, A, the compression of the
//! options, the tags and the speed as the frame rate. A refused type or tag leaves the file
//! untouched; the writer hands this a temporary file (replaceFile). Throws
//! Core::FileSystem::Error "{0}: {1}".
void write(const WriteFile& target, const Image::Image&, const Options&, const Tags&,
           const Core::Time::Speed&, const GetText&);

//! Writes the tags of the writer's information and the speed of its first video
//! track.
void writeFile(const WriteFile& target, const Image::Image&, const Options&, const WriteContext&,
               std::vector<std::string>& warnings);

using Write = FileWrite<Options, pluginName, getWriteType, writeFile>;
} // namespace zyl::AV::IO::OpenEXR
