// The byte order of OpenEXR's ZIP and ZIPS chunks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyl::AV::IO::OpenEXR
{
//! The bytes of a chunk from its inflated stream: the stream holds the first byte of every pair of
//! bytes, then the second ones (the first half one longer for an odd size), as a running difference
//! offset by 128 over the whole stream. The output must not overlap the input.
void restoreZipBytes(const uint8_t* in, size_t size, uint8_t* out);
} // namespace zyl::AV::IO::OpenEXR
