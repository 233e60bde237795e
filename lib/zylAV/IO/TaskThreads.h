// Threads kept for the tasks of one owner, so that a task does not pay for starting one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zyl::AV::IO
{
//! Runs tasks on threads that wait for the next one when they are done. A task that finds every
//! thread busy starts one more, so as many run at once as the owner starts; the threads end with
//! the object.
class TaskThreads
{
    TaskThreads(const TaskThreads&) = delete;
    TaskThreads& operator=(const TaskThreads&) = delete;

public:
    TaskThreads();

    //! Runs the tasks still waiting, then joins every thread.
    ~TaskThreads();

    //! Starts the task on a thread that is free, or on a new one. When no thread is free and none
    //! can start, the task waits for a busy one; with no thread at all, it throws the
    //! std::system_error of the thread that could not start, and the task does not run.
    void run(std::function<void()>);

    //! How many threads there are.
    size_t getThreadCount() const;

private:
    void _work();

    mutable std::mutex _mutex;
    std::condition_variable _cv;
    std::deque<std::function<void()>> _tasks;
    std::vector<std::thread> _threads;
    size_t _busy = 0;
    bool _stop = false;
};
} // namespace zyl::AV::IO
