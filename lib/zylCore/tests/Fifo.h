// A named pipe that nobody writes to, for tests of code that must not wait on one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyl::Test
{
//! Opening the pipe to read waits for a writer, which never comes: a reader that did so would
//! wait for ever. Past a deadline this looks every tenth of a second whether a reader has it open
//! (only then does a writer's non-blocking open succeed) and, if so, ends what it reads, so that
//! a test of code that waits fails rather than hangs, and says why with wasWaitedOn().
class Fifo
{
public:
    explicit Fifo(const std::string& fileName,
                  std::chrono::milliseconds deadline = std::chrono::milliseconds(3000))
        : _fileName(fileName)
    {
        _made = 0 == ::mkfifo(fileName.c_str(), 0600);
        _thread = std::thread(
            [this, deadline]
            {
                std::unique_lock<std::mutex> lock(_mutex);
                auto wait = deadline;
                while (!_cv.wait_for(lock, wait, [this] { return _stop; }))
                {
                    wait = std::chrono::milliseconds(100);
                    const int fd = ::open(_fileName.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd != -1)
                    {
                        _waitedOn = true;
                        (void)!::write(fd, "xx", 2);
                        ::close(fd);
                    }
                }
            });
    }

    ~Fifo()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _cv.notify_one();
        _thread.join();
    }

    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool isMade() const { return _made; }
    const std::string& getFileName() const { return _fileName; }

    //! Whether a reader ever had to be let go.
    bool wasWaitedOn() const { return _waitedOn; }

private:
    std::string _fileName;
    bool _made = false;
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _stop = false;
    std::atomic<bool> _waitedOn{false};
    std::thread _thread;
};
} // namespace zyl::Test
