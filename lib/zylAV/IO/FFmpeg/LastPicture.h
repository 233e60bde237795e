// Where a movie's pictures end, as their own times tell.
#pragma once

#include <cstdint>

struct AVFormatContext;

namespace zyl::AV::IO::FFmpeg
{
//! The presentation time of the last picture of a stream, in the stream's time base, from a look at
//! the last packets of the file; AV_NOPTS_VALUE where they do not tell it. An MP4 counts a stream's
//! duration in decoding times, which reordered pictures of a varying rate are shown past, and an
//! edit list may end it off the pictures: their own times tell the range that holds them. end: the
//! time that the container gives for the stream's end, where it has no index; reorder: how many
//! pictures the decoder may hold back. The demuxer is left wherever the look ends.
int64_t findLastPictureTime(AVFormatContext*, int stream, int64_t end, int reorder);
} // namespace zyl::AV::IO::FFmpeg
