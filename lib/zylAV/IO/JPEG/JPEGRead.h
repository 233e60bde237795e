// Reading JPEG files through libjpeg.
#pragma once

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/FileRead.h>
#include <zylAV/IO/JPEG/JPEG.h>

#include <zylAV/Image/Image.h>
#include <zylAV/Image/Tags.h>

#include <memory>
#include <string>
#include <vector>

namespace zyl::AV::IO::JPEG
{
//! The description of the image a JPEG file holds; the text of its
//! first comment marker becomes the tag "Description". Throws
//! Core::FileSystem::Error.
Image::Info readInfo(const std::string& fileName, Tags&, const GetText&);

//! Reads the whole image into a buffer of the pool (none: of the heap); the library's warnings
//! are appended to the list. Throws Core::FileSystem::Error.
std::shared_ptr<Image::Image> readImage(const std::string& fileName, const GetText&,
                                        std::vector<std::string>& warnings, const std::shared_ptr<Image::Pool>& pool = nullptr);

//! The reader of the sequence framework; it keeps no state of its own.
using Read = FileRead<NoOptions, pluginName, readStillInfo<readInfo>, readStillImage<readImage>>;
} // namespace zyl::AV::IO::JPEG
