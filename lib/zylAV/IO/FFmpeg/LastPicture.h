// Where a movie's pictures end, as their own times tell.
#pragma once

#include <cstdint>

extern "C"
{
#include <libavutil/rational.h>
}

struct AVFormatContext;

namespace zyl::AV::IO::FFmpeg
{
//! What the last packets of a video stream tell of its pictures.
struct LastPicture
{
    //! The presentation time of the last picture, in the stream's time base; AV_NOPTS_VALUE where
    //! the packets do not tell it.
    int64_t time = INT64_MIN;
    //! The packets hold decoding times alone (an AVI's): the decoder times each picture by the
    //! packet that it came out with, as many pictures later as it holds back.
    bool decodingTimesOnly = false;
    //! How many pictures are shown after the one at that time (a program stream leaves the last
    //! of them untimed).
    int after = 0;
};

//! Looks at the last packets of the file, where the demuxer has an index of the stream. An MP4
//! counts a stream's duration in decoding times, which reordered pictures of a varying rate are
//! shown past, and an edit list may end it off the pictures: their own times tell the range that
//! holds them. reorder: how many pictures the decoder may hold back. The demuxer is left wherever
//! the look ends.
LastPicture findLastPicture(AVFormatContext*, int stream, int reorder);

//! Looks at the last packets of a file whose demuxer has no index, from a byte position a few
//! megabytes before its end: a program stream's or an FLV's duration is that of its last timed
//! packet, or runs from 0, not from the first picture. The demuxer makes its streams as it meets
//! them, so the video stream is the one of that id and time base. reorder: how many pictures the
//! decoder may hold back. The demuxer is left wherever the look ends.
LastPicture findLastPictureInTail(AVFormatContext*, int id, AVRational timeBase, int reorder);
} // namespace zyl::AV::IO::FFmpeg
