/*
 * Works out which frame positions a reader wants around the current one and drops the images
 * outside them. The setters and add() lead to _cacheUpdate(), which takes the bounds from the
 * sequence size and in/out points, walks a window from behind the current frame in the playback
 * direction, and erases the images it does not cover. A setter given the value already held does
 * nothing, while add() recomputes each time. getFrames() reports what is stored, which may be less
 * than the window.
 */
#include <zylAV/IO/Cache.h>

#include <algorithm>
#include <climits>

namespace zyl::AV::IO
{
namespace
{
// Tells whether the value differed, so that a setter repeating the same value skips the walk over
// the window and the stored images.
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
    // The map iterates in ascending order, so only the last range can grow: positions 3, 4, 5 and
    // 9 give [3, 5] and [9, 9].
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

Core::Range::Range<int64_t> Cache::getBounds(size_t sequenceSize, const InOutPoints& inOutPoints)
{
    // The minimum keeps the cast within int64_t, and the test for zero keeps the subtraction from
    // wrapping. 100 frames give [0, 99]; an out point of 150 then stops at 99.
    const int64_t end =
        sequenceSize > 0 ? static_cast<int64_t>(std::min<size_t>(sequenceSize, INT64_MAX) - 1) : 0;
    Core::Range::Range<int64_t> out(0, end);
    if (inOutPoints.enabled)
    {
        if (inOutPoints.in != Core::Frame::invalid)
        {
            out.min = std::clamp(inOutPoints.in, int64_t(0), end);
        }
        if (inOutPoints.out != Core::Frame::invalid)
        {
            out.max = std::clamp(inOutPoints.out, int64_t(0), end);
        }
    }
    return out;
}

int64_t Cache::step(int64_t position, const Core::Range::Range<int64_t>& bounds, Direction direction)
{
    // Tested before stepping, so that no position overflows.
    if (Direction::Forward == direction)
    {
        return position >= bounds.max ? bounds.min : position + 1;
    }
    return position <= bounds.min ? bounds.max : position - 1;
}

void Cache::_cacheUpdate()
{
    const auto bounds = getBounds(_sequenceSize, _inOutPoints);
    const int64_t first = bounds.min;
    const int64_t last = bounds.max;

    _sequence = Core::Frame::Sequence();
    auto& ranges = _sequence.ranges;
    // Past the range's length the walk would only wrap onto positions it already holds, so
    // a large byte budget (up to "no limit") costs no more than the frames in the range.
    const size_t length = last >= first ? static_cast<size_t>(last - first) + 1 : 1;
    const size_t max = std::min(_max, length);
    const Direction back = Direction::Forward == _direction ? Direction::Reverse : Direction::Forward;
    int64_t start = _currentFrame;
    // Single steps let the start wrap: playing forward at frame 5 of 100, ten steps back end at
    // 95. These positions count toward max, so a max of 20 gives [95, 99] and [0, 15], 21
    // positions.
    for (size_t i = 0; i < _readBehind; ++i)
    {
        start = step(start, bounds, back);
    }
    ranges.push_back(Core::Range::Range<int64_t>(start, start));
    // Each turn extends the window by the position after `pos`; the walk stops before it
    // would come back to its start.
    int64_t pos = start;
    for (size_t count = 0; count < max; ++count)
    {
        if (Direction::Forward == _direction)
        {
            if (pos >= last)
            {
                pos = first;
                // Wrapping onto the start means the whole range is held already.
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
                ranges.back().max = ++pos;
            }
            if (pos + 1 == start)
            {
                break;
            }
        }
        else
        {
            // Mirrors the forward case, with ranges growing downwards: at frame 95 of 100 the
            // start is 5, and a max of 20 gives [0, 5] and [85, 99].
            if (pos <= first)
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
                ranges.back().min = --pos;
            }
            if (pos - 1 == start)
            {
                break;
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
        // erase() returns the following element, so the loop can go on after a removal.
        i = inWindow ? std::next(i) : _cache.erase(i);
    }
}
} // namespace zyl::AV::IO
