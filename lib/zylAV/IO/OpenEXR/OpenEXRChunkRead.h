// The pixels of a flat OpenEXR file decoded chunk by chunk through the library's
// C core, whose decoder is much quicker than the C++ interface's; ZIP and ZIPS
// chunks are inflated with libdeflate.
#pragma once

#include <zylCore/BBox.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zyl::AV::IO::OpenEXR
{
//! Where one layer's pixels go: an image of the display window, rows top to bottom,
//! the channels interleaved in the order of their names here, each of the file's own
//! pixel type and unsubsampled.
struct ChunkTarget
{
    Core::BBox::tBBox2<int> displayWindow;
    std::vector<std::string> channels; //!< Full names in the file.
    uint8_t* data = nullptr;
    size_t channelBytes = 0;
    size_t pixelBytes = 0;
    size_t rowBytes = 0;
};

//! What came of reading the chunks.
enum class ChunkResult
{
    Read,
    //! The C core cannot read the file (a deep part, a layout it does not decode), or the
    //! file's table of chunks is damaged: the C++ interface reads it, or refuses it with its
    //! own words.
    Refused,
    //! A chunk's data does not decode to what its channels hold: the C++ interface would hand
    //! out what its buffers held for the missing bytes.
    Damaged
};

//! Decodes every chunk of the first part (scanlines, or the tiles of the first level)
//! into the target, on the library's global thread pool and the calling thread; the
//! pixels outside the data window are set to zero. Otherwise gives the library's reason, and
//! the target's pixels are undefined.
ChunkResult readChunks(const std::string& fileName, const ChunkTarget&, std::string& error);
} // namespace zyl::AV::IO::OpenEXR
