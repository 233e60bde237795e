// Writing JPEG files through libjpeg.
#pragma once

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/FileWrite.h>
#include <zylAV/IO/JPEG/JPEG.h>

#include <zylAV/Image/Image.h>

#include <memory>
#include <string>
#include <vector>

namespace zyl::AV::IO::JPEG
{
//! The type a JPEG file stores an image of the given type as (alpha
//! is dropped); None when it cannot be stored.
Image::Type getWriteType(Image::Type);

//! Stores an L_U8 or RGB_U8 image, rows top first, with the quality
//! (the library keeps it within 1 to 100) and, when the description
//! is not empty, one comment marker holding it. The library's
//! warnings are appended to the list. Keeps no state between calls.
//! Throws Core::FileSystem::Error.
void write(const WriteFile& target, const Image::Image&, int quality, const std::string& description,
           const GetText&, std::vector<std::string>& warnings);

//! Writes the quality of the options and the tag "Description" as the
//! comment.
void writeFile(const WriteFile& target, const Image::Image&, const Options&, const WriteContext&,
               std::vector<std::string>& warnings);

//! The writer of the sequence framework. It keeps only what it was created with,
//! so several frames can be written at once.
using Write = FileWrite<Options, pluginName, getWriteType, writeFile>;
} // namespace zyl::AV::IO::JPEG
