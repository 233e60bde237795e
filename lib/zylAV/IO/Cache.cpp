#include <zylAV/IO/Cache.h>

#include <algorithm>

namespace zyl::AV::IO
{
namespace
{
template <typename T> bool assignIfChanged(T& field, const T& value)
{
    if (field == value)
    {
        return false;
    }
    field = value;
    return true;
}
} // namespace

void Cache::setMax(size_t value)
{
    if (assignIfChanged(_max, value))
    {
        _cacheUpdate();
    }
}

void Cache::setSequenceSize(size_t value)
{
    if (assignIfChanged(_sequenceSize, value))
    {
        _cacheUpdate();
    }
}

void Cache::setInOutPoints(const InOutPoints& value)
{
    if (assignIfChanged(_inOutPoints, value))
    {
        _cacheUpdate();
    }
}

void Cache::setDirection(Direction value)
{
    if (assignIfChanged(_direction, value))
    {
        _cacheUpdate();
    }
}

void Cache::setCurrentFrame(int64_t value)
{
    if (assignIfChanged(_currentFrame, value))
    {
        _cacheUpdate();
    }
}

Core::Frame::Sequence Cache::getFrames() const
{
    Core::Frame::Sequence out;
    for (const auto& i : _cache)
    {
        if (!out.ranges.empty() && out.ranges.back().max + 1 == i.first)
        {
            out.ranges.back().max = i.first;
        }
        else
        {
            out.ranges.push_back(Core::Range::Range<int64_t>(i.first, i.first));
        }
    }
    return out;
}

void Cache::add(int64_t frame, const std::shared_ptr<Image::Image>& image)
{
    _cache[frame] = image;
    _cacheUpdate();
}

void Cache::_cacheUpdate()
{
    int64_t first = 0;
    int64_t last = _sequenceSize > 0 ? static_cast<int64_t>(_sequenceSize) - 1 : 0;
    if (_inOutPoints.enabled)
    {
        first = _inOutPoints.in != Core::Frame::invalid ? _inOutPoints.in : 0;
        if (_inOutPoints.out != Core::Frame::invalid)
        {
            last = _inOutPoints.out;
        }
    }

    _sequence = Core::Frame::Sequence();
    auto& ranges = _sequence.ranges;
    // Past the range's length the walk would only wrap onto positions it already holds, so
    // a large byte budget (up to "no limit") costs no more than the frames in the range.
    const size_t length = last >= first ? static_cast<size_t>(last - first) + 1 : 1;
    const size_t max = std::min(_max, length);
    if (Direction::Forward == _direction)
    {
        int64_t start = _currentFrame;
        for (size_t i = 0; i < _readBehind; ++i)
        {
            --start;
            if (start < first)
            {
                start = last;
            }
        }
        ranges.push_back(Core::Range::Range<int64_t>(start, start));
        if (max > 0)
        {
            int64_t pos = start + 1;
            size_t count = 0;
            while (true)
            {
                if (pos > last)
                {
                    pos = first;
                    if (pos == start)
                    {
                        break;
                    }
                    if (ranges.back().max != first)
                    {
                        ranges.push_back(Core::Range::Range<int64_t>(first, first));
                    }
                }
                else
                {
                    ranges.back().max = pos;
                }
                ++count;
                if (count >= max)
                {
                    break;
                }
                ++pos;
                if (pos == start)
                {
                    break;
                }
            }
        }
    }
    else
    {
        int64_t start = _currentFrame;
        for (size_t i = 0; i < _readBehind; ++i)
        {
            ++start;
            if (start > last)
            {
                start = first;
            }
        }
        ranges.push_back(Core::Range::Range<int64_t>(start, start));
        if (max > 0)
        {
            int64_t pos = start - 1;
            size_t count = 0;
            while (true)
            {
                if (pos < first)
                {
                    pos = last;
                    if (pos == start)
                    {
                        break;
                    }
                    if (ranges.back().min != last)
                    {
                        ranges.push_back(Core::Range::Range<int64_t>(last, last));
                    }
                }
                else
                {
                    ranges.back().min = pos;
                }
                ++count;
                if (count >= max)
                {
                    break;
                }
                --pos;
                if (pos == start)
                {
                    break;
                }
            }
        }
    }

    for (auto i = _cache.begin(); i != _cache.end();)
    {
        bool inWindow = false;
        for (const auto& range : ranges)
        {
            if (range.min <= i->first && i->first <= range.max)
            {
                inWindow = true;
                break;
            }
        }
        i = inWindow ? std::next(i) : _cache.erase(i);
    }
}
} // namespace zyl::AV::IO
