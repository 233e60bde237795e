// Pixel buffers kept for reuse once the images that held them are gone.
#pragma once

#include <zylAV/Image/Buffer.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace zyl::AV::Image
{
//! Keeps the buffers of released images for the next images of the same byte size, so that a
//! reader making one image after another does not have each new buffer faulted in page by page
//! (the C library hands large blocks back to the kernel when they are freed). An image made from
//! a pool holds it weakly: it returns its buffer to the pool when the last holder lets go, or frees
//! it when the pool is gone. Images still held stay as they are. Images come from a pool only
//! where they are made with it (Image::create with the pool): a reader hands its pool to the
//! code that makes the images of its frames. Used from any thread.
class Pool
{
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    explicit Pool(size_t maxFreeCount);

public:
    ~Pool();

    //! A pool that keeps at most maxFreeCount released buffers; beyond that the oldest one is
    //! freed.
    static std::shared_ptr<Pool> create(size_t maxFreeCount = 4);

    //! A released buffer of the byte count, or a new one, its contents undefined.
    Buffer take(size_t byteCount);

    //! Keeps a buffer of the byte count for a later take.
    void release(Buffer, size_t byteCount);

    //! How many released buffers are kept.
    size_t getFreeCount() const;

    //! Frees the oldest released buffers beyond the count.
    void trim(size_t keep);

private:
    const size_t _maxFreeCount;
    mutable std::mutex _mutex;
    // Oldest first.
    std::list<std::pair<size_t, Buffer>> _free;
};
} // namespace zyl::AV::Image
