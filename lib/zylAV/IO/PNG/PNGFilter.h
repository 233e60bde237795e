// The row filter that libpng's own adaptive choice would take.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyl::AV::IO::PNG
{
//! Picks, for one row of bytes as libpng filters them (16-bit samples big-endian), the filter of
//! libpng's adaptive choice among all five: the least sum of the filtered bytes read as signed
//! magnitudes, a tie going to the earlier of None, Sub, Up, Average and Paeth. libpng, told that
//! one filter, writes the same bytes as it would after trying all five itself, which costs it more
//! than the compression of the row; here a row equal to the one before costs a comparison, and
//! the others one pass. Returns libpng's flag of the filter (PNG_FILTER_NONE and the like). The
//! previous row is the one before, unfiltered; rows are at least bytesPerPixel long.
int chooseFilter(const uint8_t* row, const uint8_t* previous, size_t byteCount, size_t bytesPerPixel);

//! Filters a row as libpng would with the filter of the given flag, into byteCount bytes at out,
//! and returns the filter's type byte that goes ahead of the row in the file.
uint8_t filterRow(int filter, const uint8_t* row, const uint8_t* previous, size_t byteCount,
                  size_t bytesPerPixel, uint8_t* out);
} // namespace zyl::AV::IO::PNG
