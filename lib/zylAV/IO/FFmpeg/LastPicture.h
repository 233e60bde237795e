// Where a movie's pictures end, as their own times tell.
#pragma once

#include <cstdint>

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
};

//! Looks at the last packets of the file, where the demuxer has an index of the stream. An MP4
//! counts a stream's duration in decoding times, which reordered pictures of a varying rate are
//! shown past, and an edit list may end it off the pictures: their own times tell the range that
//! holds them. reorder: how many pictures the decoder may hold back. The demuxer is left wherever
//! the look ends.
LastPicture findLastPicture(AVFormatContext*, int stream, int reorder);
} // namespace zyl::AV::IO::FFmpeg
