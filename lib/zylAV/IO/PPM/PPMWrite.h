// The PPM writer.
#pragma once

#include <zylAV/IO/PPM/PPM.h>

#include <zylAV/IO/FileWrite.h>

namespace zyl::AV::IO::PPM
{
//! The longest ASCII text line of one row, line feed included.
size_t getScanlineByteCount(int width, size_t channelCount, size_t bitDepth);

//! Formats count samples of the bit depth (8 or 16, 16-bit ones in the
//! machine's byte order) as one text line and returns its length.
size_t writeASCII(const uint8_t* in, char* out, size_t count, size_t bitDepth);

//! Writes one file from an image of the type and layout that the
//! writer asks for, to an open file handle.
void writeImage(const std::shared_ptr<Core::FileSystem::FileIO>&, const Image::Image&, Data);

//! The type a file stores an image of the given type as (alpha is
//! dropped, deeper samples become 16-bit); None when it cannot be stored.
Image::Type getWriteType(Image::Type);

//! Rows top first; 16-bit samples big-endian for binary files and
//! little-endian for the text of ASCII files.
Image::Layout getWriteLayout(const Options&);

//! Opens the named file and writes it in the data form of the options.
void writeFile(const WriteFile& target, const Image::Image&, const Options&, const WriteContext&,
               std::vector<std::string>& warnings);

//! Writes NetPBM grey and pixel maps (P2, P3, P5, P6).
using Write = FileWrite<Options, pluginName, getWriteType, writeFile, getWriteLayout>;
} // namespace zyl::AV::IO::PPM
