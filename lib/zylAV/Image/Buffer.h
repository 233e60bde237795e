// Pixel buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zyl::AV::Image
{
//! Frees what allocateBuffer allocates.
struct BufferFree
{
    void operator()(uint8_t*) const;
};

typedef std::unique_ptr<uint8_t[], BufferFree> Buffer;

//! A buffer of the byte count, its contents undefined. Large buffers (a 1080p frame and up) are
//! laid on whole huge pages where the kernel allows them: a new buffer is faulted in on first
//! touch, and a 4 KB page at a time a 1080p frame takes 2,000 faults, on a virtual machine near
//! 4 microseconds each (7 ms for a 10-bit DPX frame, 100 ms for an 8K RGBA picture); huge pages
//! take a fault each 2 MB. The memory is the same: the buffer is written whole.
Buffer allocateBuffer(size_t byteCount);
} // namespace zyl::AV::Image
