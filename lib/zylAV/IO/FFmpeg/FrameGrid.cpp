/*
 * Both conversions bring the origin into the caller's time base first, round only the distance
 * from it, and fall back to rescaling the bare value when a step does not fit.
 */
#include <zylAV/IO/FFmpeg/FrameGrid.h>

#include <zylAV/IO/FFmpeg/FFmpegLibrary.h>

namespace zyl::AV::IO::FFmpeg
{
int64_t FrameGrid::toPosition(int64_t time, const AVRational& timeBase) const
{
    const int64_t start = getLibrary().av_rescale_q(origin, originTimeBase, timeBase);
    int64_t distance = 0;
    if (start != AV_NOPTS_VALUE && !__builtin_sub_overflow(time, start, &distance))
    {
        // At 24 frames a second with the origin at 21 ms, times 63 and 104 lie 42 and 83 ms away
        // and give positions 1 and 2; rounded alone, both would give 2.
        const int64_t frames = getLibrary().av_rescale_q(distance, timeBase, frameTimeBase);
        if (frames != AV_NOPTS_VALUE)
        {
            return frames;
        }
    }
    return getLibrary().av_rescale_q(time, timeBase, frameTimeBase);
}

int64_t FrameGrid::toTime(int64_t position, const AVRational& timeBase) const
{
    const int64_t start = getLibrary().av_rescale_q(origin, originTimeBase, timeBase);
    int64_t out = 0;
    if (start != AV_NOPTS_VALUE)
    {
        const int64_t distance = getLibrary().av_rescale_q(position, frameTimeBase, timeBase);
        if (distance != AV_NOPTS_VALUE && !__builtin_add_overflow(start, distance, &out))
        {
            return out;
        }
    }
    return getLibrary().av_rescale_q(position, frameTimeBase, timeBase);
}
} // namespace zyl::AV::IO::FFmpeg
