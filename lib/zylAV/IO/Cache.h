// A reader's frame cache: decoded images kept by position in a window around the
// current position.
#pragma once

#include <zylAV/IO/IO.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace zyl::AV::IO
{
//! Keeps the images of a window of positions: readBehind positions behind the current one,
//! the rest ahead in the playback direction, wrapping at the ends of the sequence or of the
//! in/out range. Every image outside the window is dropped as soon as the window changes.
//! Used by one reader thread only; it has no lock.
class Cache
{
public:
    size_t getMax() const { return _max; }
    size_t getSequenceSize() const { return _sequenceSize; }
    const InOutPoints& getInOutPoints() const { return _inOutPoints; }
    Direction getDirection() const { return _direction; }
    int64_t getCurrentFrame() const { return _currentFrame; }
    size_t getReadBehind() const { return _readBehind; }

    //! The window as the ranges in which it was walked (not sorted; they may touch or
    //! overlap).
    const Core::Frame::Sequence& getSequence() const { return _sequence; }

    //! How many positions the window reaches beyond its start: it holds up to max + 1.
    void setMax(size_t);
    void setSequenceSize(size_t);
    void setInOutPoints(const InOutPoints&);
    void setDirection(Direction);
    void setCurrentFrame(int64_t);

    //! The cached positions in ascending order, consecutive ones joined into ranges.
    Core::Frame::Sequence getFrames() const;

    bool contains(int64_t frame) const { return _cache.count(frame) > 0; }
    bool get(int64_t frame, std::shared_ptr<Image::Image>& out) const
    {
        const auto i = _cache.find(frame);
        if (i == _cache.end())
        {
            return false;
        }
        out = i->second;
        return true;
    }
    const std::map<int64_t, std::shared_ptr<Image::Image>>& getItems() const { return _cache; }

    //! Stores or replaces the image, then recomputes the window, so an image outside the
    //! window is dropped at once.
    void add(int64_t frame, const std::shared_ptr<Image::Image>&);

    //! Removes every image and leaves the window as it is.
    void clear() { _cache.clear(); }

    //! The positions a window wraps within: the sequence ([0, 0] when it is empty), narrowed by
    //! the in/out points when they are enabled. Points beyond its ends stop at its ends.
    static Core::Range::Range<int64_t> getBounds(size_t sequenceSize, const InOutPoints&);

    //! One step in the direction, wrapping from one end of the bounds to the other.
    static int64_t step(int64_t position, const Core::Range::Range<int64_t>& bounds, Direction);

private:
    void _cacheUpdate();

    size_t _max = 0;
    size_t _sequenceSize = 0;
    InOutPoints _inOutPoints;
    Direction _direction = Direction::Forward;
    int64_t _currentFrame = 0;
    size_t _readBehind = 10;
    Core::Frame::Sequence _sequence;
    std::map<int64_t, std::shared_ptr<Image::Image>> _cache;
};
} // namespace zyl::AV::IO
