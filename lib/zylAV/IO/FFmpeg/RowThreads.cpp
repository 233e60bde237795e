/*
 * Splits rows into contiguous slices and works on them in parallel, the caller taking slice 0 and
 * pool thread i slice i. run() publishes a job under the mutex by raising generation, wakes the
 * pool, does its own slice, then waits until pending falls to 0. Since it returns only after that,
 * the caller's function can be held by pointer and the job's fields stay unchanged while slices
 * run.
 */
#include <zylAV/IO/FFmpeg/RowThreads.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace zyl::AV::IO::FFmpeg
{
namespace
{
//! Fewer rows than this a slice cost more to hand on than to convert.
const int minimumSliceRows = 16;
} // namespace

struct RowThreads::Private
{
    size_t count = 1;
    std::vector<std::thread> threads;

    std::mutex mutex;
    std::condition_variable started;
    std::condition_variable finished;
    //! Which picture the threads are on; each thread takes its slice once a picture.
    uint64_t generation = 0;
    size_t pending = 0;
    bool stop = false;
    const std::function<void(int, int)>* work = nullptr;
    int rows = 0;
    int slices = 0;

    void slice(int index, int& first, int& end) const
    {
        // Each end is computed as the next slice's first, so rounding leaves no gap or overlap:
        // 100 rows in 6 slices split at 16, 33, 50, 66 and 83. The 64-bit product cannot overflow.
        first = static_cast<int>(int64_t(rows) * index / slices);
        end = static_cast<int>(int64_t(rows) * (index + 1) / slices);
    }
};

size_t RowThreads::getProcessorCount()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (0 == sched_getaffinity(0, sizeof(set), &set))
    {
        return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
    }
#endif
    return std::max(1U, std::thread::hardware_concurrency());
}

RowThreads::RowThreads(size_t count) : _p(new Private)
{
    Private& p = *_p;
    // The cap includes the calling thread, so at most 63 threads are started.
    p.count = std::min<size_t>(count > 0 ? count : getProcessorCount(), 64);
    for (size_t i = 1; i < p.count; ++i)
    {
        p.threads.emplace_back(
            [&p, i]
            {
                uint64_t seen = 0;
                while (true)
                {
                    std::unique_lock<std::mutex> lock(p.mutex);
                    // Comparing generations catches a job published before this thread began to
                    // wait, and ignores spurious wakeups.
                    p.started.wait(lock, [&] { return p.stop || p.generation != seen; });
                    if (p.stop)
                    {
                        return;
                    }
                    seen = p.generation;
                    const int index = static_cast<int>(i);
                    if (index < p.slices)
                    {
                        int first = 0;
                        int end = 0;
                        p.slice(index, first, end);
                        const auto& work = *p.work;
                        lock.unlock();
                        work(first, end);
                        lock.lock();
                        if (0 == --p.pending)
                        {
                            p.finished.notify_one();
                        }
                    }
                }
            });
    }
}

RowThreads::~RowThreads()
{
    Private& p = *_p;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        // Set under the mutex, so that a thread about to sleep cannot miss the notification.
        p.stop = true;
    }
    p.started.notify_all();
    for (auto& thread : p.threads)
    {
        thread.join();
    }
}

void RowThreads::run(int rows, const std::function<void(int, int)>& work)
{
    Private& p = *_p;
    // 40 rows make at most 2 slices; fewer than 32 run wholly on the calling thread.
    const int slices = std::max(1, std::min(static_cast<int>(p.count), rows / minimumSliceRows));
    if (1 == slices)
    {
        work(0, rows);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.work = &work;
        p.rows = rows;
        p.slices = slices;
        p.pending = static_cast<size_t>(slices - 1);
        ++p.generation;
    }
    p.started.notify_all();
    int first = 0;
    int end = 0;
    p.slice(0, first, end);
    work(first, end);
    std::unique_lock<std::mutex> lock(p.mutex);
    p.finished.wait(lock, [&] { return 0 == p.pending; });
}
} // namespace zyl::AV::IO::FFmpeg
