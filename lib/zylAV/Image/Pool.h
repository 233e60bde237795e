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
//! it when the pool is gone. Images still held stay as they are. Used from any thread.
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

    //! Within its lifetime, Image::create on this thread takes its buffers from the pool (none:
    //! from the heap, as outside any scope). A reader sets one around the decoding of a frame, so
    //! that every format's reader allocates from its stream's pool.
    class Scope
    {
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    public:
        explicit Scope(const std::shared_ptr<Pool>&);
        ~Scope();

    private:
        std::shared_ptr<Pool> _previous;
    };

    //! The pool of the innermost scope on this thread, or none.
    static const std::shared_ptr<Pool>& getCurrent();

private:
    const size_t _maxFreeCount;
    mutable std::mutex _mutex;
    // Oldest first.
    std::list<std::pair<size_t, Buffer>> _free;
};
} // namespace zyl::AV::Image
