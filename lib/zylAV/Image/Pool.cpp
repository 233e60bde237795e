#include <zylAV/Image/Pool.h>

namespace zyl::AV::Image
{
Pool::Pool(size_t maxFreeCount) : _maxFreeCount(maxFreeCount) {}

Pool::~Pool() {}

std::shared_ptr<Pool> Pool::create(size_t maxFreeCount)
{
    return std::shared_ptr<Pool>(new Pool(maxFreeCount));
}

Buffer Pool::take(size_t byteCount)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The newest first: its pages are the likeliest to be in the processor's caches.
        for (auto i = _free.rbegin(); i != _free.rend(); ++i)
        {
            if (i->first == byteCount)
            {
                auto out = std::move(i->second);
                _free.erase(std::next(i).base());
                return out;
            }
        }
    }
    return allocateBuffer(byteCount);
}

void Pool::release(Buffer data, size_t byteCount)
{
    if (!data || 0 == _maxFreeCount)
    {
        return;
    }
    // The buffers beyond the maximum are freed outside the lock.
    Buffer dropped;
    std::lock_guard<std::mutex> lock(_mutex);
    if (_free.size() >= _maxFreeCount)
    {
        dropped = std::move(_free.front().second);
        _free.pop_front();
    }
    _free.emplace_back(byteCount, std::move(data));
}

void Pool::trim(size_t keep)
{
    // Freed outside the lock.
    std::list<std::pair<size_t, Buffer>> dropped;
    std::lock_guard<std::mutex> lock(_mutex);
    while (_free.size() > keep)
    {
        dropped.splice(dropped.end(), _free, _free.begin());
    }
}

size_t Pool::getFreeCount() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _free.size();
}
} // namespace zyl::AV::Image
