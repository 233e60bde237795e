// TIFF files opened for reading through a window of their bytes.
#pragma once

#include <tiffio.h>

#include <string>

namespace zyl::AV::IO::TIFF
{
//! Opens a file for the library to read, as TIFFOpen(fileName, "rm") does, but with its reads
//! served from a window of the file's bytes: the library reads every strip with a seek and a
//! read of its own, and writers that make strips of a row or a few (ffmpeg's of about 8 KB)
//! would cost two system calls a row. The file is read, never mapped: a file that another
//! program cuts short while it is read fails the read, where a mapping would kill the process
//! with SIGBUS. Null when the file cannot be opened or is not a TIFF file; TIFFClose closes it.
::TIFF* openBufferedRead(const std::string& fileName);
} // namespace zyl::AV::IO::TIFF
