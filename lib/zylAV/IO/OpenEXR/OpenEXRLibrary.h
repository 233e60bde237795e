// The OpenEXR library as the plugin uses it. Everything that differs between
// the library's versions is kept here: OpenEXR 2 shipped the Imath headers
// inside its own folder (IlmBase), OpenEXR 3 has them in a library of their
// own; the classes and functions the plugin calls are the same in both, but
// for where the DWA compression level is kept and the type of a position in
// an output stream. The C core (openexr.h), through which the reader decodes
// flat files, came with OpenEXR 3; what its version decodes differently from
// the C++ interface is decided here too.
#pragma once

#include <OpenEXR/OpenEXRConfig.h>

#if OPENEXR_VERSION_MAJOR >= 3
#include <Imath/ImathBox.h>
#else
#include <OpenEXR/ImathBox.h>
#endif

#include <OpenEXR/IexThrowErrnoExc.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfPixelType.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfTileDescription.h>
#include <OpenEXR/ImfVersion.h>
#include <OpenEXR/openexr.h>

#include <exception>
#include <string>
#include <utility>

namespace zyl::AV::IO::OpenEXR
{
//! The library's exceptions (Iex, derived from std::exception in both versions) as
//! Core::FileSystem::Error "{0}: {1}" with the file name and the library's text.
[[noreturn]] void throwLibraryError(const std::string& fileName, const std::exception&);

//! A position in the library's output stream (Int64 in OpenEXR 2, uint64_t in 3).
using StreamPos = decltype(std::declval<Imf::OStream&>().tellp());

//! The quality of the DWAA and DWAB compressions for a file written with the header.
void setDwaCompressionLevel(Imf::Header&, float);

//! Whether the reader decodes chunks of the compression through the library's C core (PIZ and ZIP
//! with decoders of our own): where that gives the pixels that the C++ interface gives, fails
//! where that fails, and is not the slower of the two.
bool isDecodedByTheCore(exr_compression_t);
} // namespace zyl::AV::IO::OpenEXR
