// OpenEXR's PIZ chunks, decoded here rather than by the library: its decoders take longer
// over 32-bit channels than the work needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zyl::AV::IO::OpenEXR
{
//! One channel of a chunk, in the order of the file's channel list.
struct PizChannel
{
    int32_t width = 0;     //!< Samples in a row.
    int32_t height = 0;    //!< Rows of the chunk that hold samples.
    int32_t words = 1;     //!< 16-bit words a sample: 1 for half floats, 2 for 32-bit types.
    int32_t ySampling = 1; //!< The channel has a row where the file's row is a multiple of it.
};

//! Decodes PIZ chunks: a bitmap of the 16-bit values that occur, a Huffman code of the values
//! after a wavelet transform of each channel's plane, the values mapped to the dense indices
//! of the bitmap. Keeps its buffers from one chunk to the next; one thread at a time.
class PizDecoder
{
public:
    PizDecoder();
    ~PizDecoder();
    PizDecoder(const PizDecoder&) = delete;
    PizDecoder& operator=(const PizDecoder&) = delete;

    //! Decodes a chunk whose rows start at `firstRow` into the format's uncompressed layout:
    //! row by row, in each row the channels in turn, 16-bit words little-endian, `outSize`
    //! bytes in all. False when the data does not decode to exactly that (a damaged chunk);
    //! nothing is read or written outside the two buffers.
    bool decode(const uint8_t* in, size_t inSize, const std::vector<PizChannel>&, int32_t firstRow,
                int32_t rows, uint8_t* out, size_t outSize);

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV::IO::OpenEXR
