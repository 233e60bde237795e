/*
 * Turns frame lists and text into inclusive ranges, joins ranges that overlap or adjoin, and
 * writes them as zero-filled text. Reading appends ranges as they are written, so they may be
 * reversed or out of order until the sequence is sorted. Merging and the overlap test count on
 * ranges whose ends are in order.
 */
#include <zylCore/Frame.h>

#include <zylCore/String.h>

#include <algorithm>
#include <sstream>

namespace zyl
{
namespace Core::Frame
{
namespace
{
typedef Range::Range<Number> FrameRange;

// "b comes right after a", without overflowing at the ends of the type.
bool follows(Number a, Number b)
{
    // The limit is tested first, because a + 1 would overflow there.
    return a != std::numeric_limits<Number>::max() && b == a + 1;
}

bool overlap(const FrameRange& a, const FrameRange& b)
{
    // Both ends are inclusive: 1-5 and 5-9 overlap, while 1-5 and 6-9 merely adjoin, which follows
    // detects.
    return a.max >= b.min && b.max >= a.min;
}
} // namespace

void sort(FrameRange& range)
{
    if (range.max < range.min)
    {
        std::swap(range.min, range.max);
    }
}

bool Sequence::merge(const FrameRange& range)
{
    // The first match ends the search, so stored ranges can come to touch each other: adding 4-4
    // to 1-3 and 5-7 gives 1-4 and 5-7, which sort would join into 1-7.
    for (auto& p : ranges)
    {
        if (overlap(range, p))
        {
            p.min = std::min(p.min, range.min);
            p.max = std::max(p.max, range.max);
            return true;
        }
        if (follows(range.max, p.min))
        {
            p.min = range.min;
            return true;
        }
        if (follows(p.max, range.min))
        {
            p.max = range.max;
            return true;
        }
    }
    return false;
}

void Sequence::sort()
{
    // Ends are swapped first, since the ordering and joining below rely on min being the lower
    // one.
    for (auto& range : ranges)
    {
        Frame::sort(range);
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const FrameRange& a, const FrameRange& b) { return a.min < b.min; });
    // In order of their starts, a range can only touch the last one joined: every one before
    // it ends short of that one's start.
    std::vector<FrameRange> joined;
    for (const auto& r : ranges)
    {
        if (!joined.empty() && follows(joined.back().max, r.min))
        {
            joined.back().max = r.max;
        }
        else if (!joined.empty() && overlap(joined.back(), r))
        {
            joined.back().min = std::min(joined.back().min, r.min);
            // The larger end is kept because a range can lie inside the last one: 1-9 followed by
            // 3-4 stays 1-9.
            joined.back().max = std::max(joined.back().max, r.max);
        }
        else
        {
            joined.push_back(r);
        }
    }
    ranges = std::move(joined);
}

Sequence fromFrames(const std::vector<Number>& frames)
{
    Sequence out;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // Only neighbours in the input are compared: 1, 2, 3, 7 gives 1-3 and 7-7, but a repeated
        // or descending frame starts a new range.
        if (i > 0 && follows(frames[i - 1], frames[i]))
        {
            out.ranges.back().max = frames[i];
        }
        else
        {
            out.ranges.emplace_back(frames[i], frames[i]);
        }
    }
    return out;
}

std::string toString(Number frame, size_t pad)
{
    // The magnitude in unsigned arithmetic, so that the smallest number
    // has one too.
    const uint64_t magnitude =
        frame < 0 ? uint64_t(0) - static_cast<uint64_t>(frame) : static_cast<uint64_t>(frame);
    const std::string digits = std::to_string(magnitude);
    std::string out;
    if (frame < 0)
    {
        out += '-';
    }
    if (digits.size() < pad)
    {
        out.append(pad - digits.size(), '0');
    }
    out += digits;
    return out;
}
} // namespace Core::Frame

std::ostream& operator<<(std::ostream& s, const Core::Frame::Sequence& value)
{
    std::string text;
    for (const auto& range : value.ranges)
    {
        if (!text.empty())
        {
            text += ',';
        }
        text += Core::Frame::toString(range.min, value.pad);
        if (range.min != range.max)
        {
            text += '-';
            text += Core::Frame::toString(range.max, value.pad);
        }
    }
    // Written unformatted and in one go, so the stream's width and fill do not alter the text. An
    // empty sequence writes nothing.
    s.write(text.data(), static_cast<std::streamsize>(text.size()));
    return s;
}

std::istream& operator>>(std::istream& s, Core::Frame::Sequence& value)
{
    s.exceptions(std::istream::failbit | std::istream::badbit);
    std::string word;
    s >> word;
    for (const auto& piece : Core::String::split(word, ','))
    {
        const auto parts = Core::String::split(piece, '-');
        Core::Range::Range<Core::Frame::Number> range(0, 0);
        size_t pad = 0;
        if (!parts.empty())
        {
            const size_t count = std::min(parts.size(), size_t(2));
            for (size_t i = 0; i < count; ++i)
            {
                // A leading zero shows the width: "0001-0100" gives 4, while a lone "0" or "100"
                // gives none. The widest one applies to the whole sequence, so "1,010" is written
                // back as "001,010".
                if (parts[i].size() > 1 && '0' == parts[i][0])
                {
                    pad = std::max(pad, parts[i].size());
                }
            }
            range.min = std::stoi(parts[0]);
            range.max = count > 1 ? std::stoi(parts[1]) : range.min;
        }
        // Reached only once both numbers are parsed, so a bad piece adds no range.
        value.ranges.push_back(range);
        value.pad = std::max(value.pad, pad);
    }
    return s;
}
} // namespace zyl
