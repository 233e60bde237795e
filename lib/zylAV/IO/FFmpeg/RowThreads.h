// Threads that share out the rows of one picture.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace zyl::AV::IO::FFmpeg
{
//! Shares the rows of a picture between threads of its own and the calling thread, so that a
//! conversion does not wait for the decoder's threads, nor they for it. The threads sleep
//! between pictures and end with the object. Used from one thread at a time.
class RowThreads
{
public:
    //! count: the threads that share each picture, the calling one among them; 0 for as many as
    //! the processors that the program may use.
    explicit RowThreads(size_t count);
    ~RowThreads();

    //! The processors that the program may use.
    static size_t getProcessorCount();

    RowThreads(const RowThreads&) = delete;
    RowThreads& operator=(const RowThreads&) = delete;

    //! Calls work(first, end) for slices of [0, rows) that together cover every row once, and
    //! returns when every slice is done.
    void run(int rows, const std::function<void(int first, int end)>& work);

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV::IO::FFmpeg
