#include <zylAV/IO/TaskThreads.h>

#include <system_error>

namespace zyl::AV::IO
{
TaskThreads::TaskThreads() {}

TaskThreads::~TaskThreads()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
    }
    _cv.notify_all();
    for (auto& i : _threads)
    {
        i.join();
    }
}

void TaskThreads::run(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Every thread is taken by a task that runs or waits. A thread whose task has just told
        // its result may count as busy still, so a new thread can start that is not needed; the
        // threads then wait for the next tasks, and their number stays near the most tasks at once.
        if (_busy + _tasks.size() >= _threads.size())
        {
            try
            {
                _threads.emplace_back(&TaskThreads::_work, this);
            }
            catch (const std::system_error&)
            {
                if (_threads.empty())
                {
                    throw;
                }
            }
        }
        _tasks.push_back(std::move(task));
    }
    _cv.notify_one();
}

size_t TaskThreads::getThreadCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _threads.size();
}

void TaskThreads::_work()
{
    std::unique_lock<std::mutex> lock(_mutex);
    while (true)
    {
        _cv.wait(lock, [this] { return _stop || !_tasks.empty(); });
        if (_tasks.empty())
        {
            return;
        }
        auto task = std::move(_tasks.front());
        _tasks.pop_front();
        ++_busy;
        lock.unlock();
        task();
        // The task's captures go before the lock is taken again.
        task = nullptr;
        lock.lock();
        --_busy;
    }
}
} // namespace zyl::AV::IO
