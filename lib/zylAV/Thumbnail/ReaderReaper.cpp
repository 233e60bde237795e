#include <zylAV/Thumbnail/ReaderReaper.h>

#include <zylAV/IO/IIO.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace zyl::AV::Thumbnail
{
// Shared with the thread, which may outlive the reaper.
struct ReaderReaper::Shared
{
    std::mutex mutex;
    std::condition_variable cv;
    std::list<std::shared_ptr<IO::IRead>> readers;
    //! A reader is being destroyed.
    bool busy = false;
    bool running = true;
    std::thread thread;

    static void run(const std::shared_ptr<Shared>& shared)
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        for (;;)
        {
            shared->cv.wait(lock, [&shared] { return !shared->readers.empty() || !shared->running; });
            if (shared->readers.empty())
            {
                break;
            }
            std::shared_ptr<IO::IRead> read = std::move(shared->readers.front());
            shared->readers.pop_front();
            shared->busy = true;
            lock.unlock();
            read.reset();
            lock.lock();
            shared->busy = false;
            shared->cv.notify_all();
        }
    }
};

ReaderReaper::ReaderReaper(std::chrono::milliseconds endWait)
    : _shared(std::make_shared<Shared>()), _endWait(endWait)
{
}

ReaderReaper::~ReaderReaper()
{
    std::unique_lock<std::mutex> lock(_shared->mutex);
    _shared->running = false;
    _shared->cv.notify_all();
    if (!_shared->thread.joinable())
    {
        return;
    }
    const bool done =
        _shared->cv.wait_for(lock, _endWait, [this] { return _shared->readers.empty() && !_shared->busy; });
    std::thread thread = std::move(_shared->thread);
    lock.unlock();
    if (done)
    {
        thread.join();
    }
    else
    {
        // It holds the shared state and the readers, and ends when the last of them is destroyed.
        thread.detach();
    }
}

void ReaderReaper::add(std::shared_ptr<IO::IRead> read)
{
    if (!read)
    {
        return;
    }
    std::unique_lock<std::mutex> lock(_shared->mutex);
    if (!_shared->thread.joinable())
    {
        try
        {
            _shared->thread = std::thread(&Shared::run, _shared);
        }
        catch (const std::system_error&)
        {
            // No thread can start: the reader is let go of here, as without a reaper.
            lock.unlock();
            read.reset();
            return;
        }
    }
    _shared->readers.push_back(std::move(read));
    lock.unlock();
    _shared->cv.notify_all();
}
} // namespace zyl::AV::Thumbnail
