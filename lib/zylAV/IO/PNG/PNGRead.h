// Reading PNG files through libpng.
#pragma once

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/FileRead.h>
#include <zylAV/IO/PNG/PNG.h>

#include <zylAV/Image/Image.h>

#include <memory>
#include <string>
#include <vector>

namespace zyl::AV::IO::PNG
{
//! The description of the image a PNG file holds. Throws
//! Core::FileSystem::Error.
Image::Info readInfo(const std::string& fileName, const GetText&);

//! Reads the whole image into a buffer of the pool (none: of the heap); the library's warnings
//! are appended to the list. Throws Core::FileSystem::Error.
std::shared_ptr<Image::Image> readImage(const std::string& fileName, const GetText&,
                                        std::vector<std::string>& warnings, const std::shared_ptr<Image::Pool>& pool = nullptr);

//! The information of a file for the reader: a PNG file gives no tags.
Info readFileInfo(const std::string& fileName, const NoOptions&, const ReadContext&);

//! The reader of the sequence framework; it keeps no state of its own.
using Read = FileRead<NoOptions, pluginName, readFileInfo, readStillImage<readImage>>;
} // namespace zyl::AV::IO::PNG
