// Writing PNG files through libpng.
#pragma once

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/FileWrite.h>
#include <zylAV/IO/PNG/PNG.h>

#include <zylAV/Image/Image.h>

#include <memory>
#include <string>
#include <vector>

namespace zyl::AV::IO::PNG
{
//! The type a PNG file stores an image of the given type as; None
//! when it cannot be stored.
Image::Type getWriteType(Image::Type);

//! Stores an image of one of the types getWriteType gives, rows top
//! first; the library's warnings are appended to the list. Keeps no
//! state between calls. Throws Core::FileSystem::Error.
void write(const WriteFile& target, const Image::Image&, const GetText&, std::vector<std::string>& warnings);

//! Writes the image as it is: the format has no options.
void writeFile(const WriteFile& target, const Image::Image&, const NoOptions&, const WriteContext&,
               std::vector<std::string>& warnings);

//! The writer of the sequence framework. It keeps only what it was created with,
//! so several frames can be written at once.
using Write = FileWrite<NoOptions, pluginName, getWriteType, writeFile>;
} // namespace zyl::AV::IO::PNG
