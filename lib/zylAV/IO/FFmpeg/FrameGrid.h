// The positions of a movie's stream times.
#pragma once

extern "C"
{
#include <libavutil/rational.h>
}

#include <cstdint>

namespace zyl::AV::IO::FFmpeg
{
//! Converts between the times of the streams and the positions, which count frames of the
//! reader's speed from an origin: the time of the video stream's first picture, position 0.
//! Where the first picture lies between two frames of the grid and the times are rounded (about
//! half a frame after zero in milliseconds), rounding each time alone would give two pictures one
//! position and others none; counted from the first picture, consecutive pictures get consecutive
//! positions. Times from the file may be anything: where the distance to the origin does not
//! fit, the time is rounded alone.
struct FrameGrid
{
    AVRational frameTimeBase{1, 1};
    AVRational originTimeBase{1, 1};
    int64_t origin = 0;

    int64_t toPosition(int64_t time, const AVRational& timeBase) const;
    int64_t toTime(int64_t position, const AVRational& timeBase) const;
};
} // namespace zyl::AV::IO::FFmpeg
