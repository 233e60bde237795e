// The run-length packets that Targa and IFF files share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyl::AV::IO::RLE
{
//! Decodes packets until out holds count elements of elementSize bytes.
//! A packet is a header byte b with n = (b & 0x7F) + 1: with the top
//! bit set one element follows and stands for n elements, otherwise n
//! elements follow. A packet that passes the end of out is consumed
//! whole and its surplus dropped. Adds the bytes taken from in to
//! consumed; returns false, having stored part of out, when a packet
//! reaches past the end of in.
bool decode(const uint8_t* in, size_t inSize, size_t& consumed, uint8_t* out, size_t count,
            size_t elementSize);
} // namespace zyl::AV::IO::RLE
