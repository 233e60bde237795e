// The header of an OpenEXR file, read once a read and checked before the library sizes
// anything from it.
#pragma once

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>

#include <optional>
#include <string>

namespace zyl::AV::IO::OpenEXR
{
//! The header of the file's first part. Every length in every header of the file (an
//! attribute's size, a string of a string vector, a preview's pixels) is checked against the
//! bytes the file holds before anything is allocated for it. Every chunk that a part's header
//! claims must have room in the file for its entry of the offset table and its own header, and
//! what the library sizes from a header before it reads a chunk (a block of rows or a tile with its
//! decoder's buffers, a row of tiles, its tables of rows) must be within a ratio of the file's
//! size that compression reaches. Empty for a file that is not an OpenEXR
//! file, which the library refuses with its own words. Throws Core::FileSystem::Error; the
//! library's exceptions for a header it cannot parse.
std::optional<Imf::Header> readHeader(const std::string& fileName, const GetText&);
} // namespace zyl::AV::IO::OpenEXR
