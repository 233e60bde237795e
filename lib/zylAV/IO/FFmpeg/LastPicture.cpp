#include <zylAV/IO/FFmpeg/LastPicture.h>

#include <zylAV/IO/FFmpeg/FFmpegLibrary.h>

#include <algorithm>

namespace zyl::AV::IO::FFmpeg
{
namespace
{
//! The bytes that the look reads at most: past them the seek landed too far from the end (a
//! demuxer that lands only on key frames, of a long group of pictures) to be worth the wait.
const int64_t lookByteCount = 64 * 1024 * 1024;
} // namespace

LastPicture findLastPicture(AVFormatContext* format, int stream, int reorder)
{
    LastPicture out;
    // The times that the file holds, none made up from the others (an AVI's pictures have decoding
    // times alone, which the demuxer would give them as presentation times too).
    format->flags |= AVFMT_FLAG_NOFILLIN;
    // The picture shown last is among the last packets in decoding order, no further back than the
    // decoder holds pictures back, and not before the last key frame: the look starts a few packets
    // further back than that, at an entry of the demuxer's index (an MP4's lists every picture). A
    // demuxer without one is not looked at: its seek would read the file from the start.
    AVStream* video = format->streams[stream];
    const int entryCount = getLibrary().avformat_index_get_entries_count(video);
    if (entryCount <= 0)
    {
        return out;
    }
    const int back = 2 * std::max(reorder, 0) + 4;
    int first = entryCount - 1;
    while (first > 0 && first > entryCount - back &&
           !(getLibrary().avformat_index_get_entry(video, first)->flags & AVINDEX_KEYFRAME))
    {
        --first;
    }
    const int64_t from = getLibrary().avformat_index_get_entry(video, first)->timestamp;
    AVPacket* packet = nullptr;
    if (getLibrary().av_seek_frame(format, stream, from, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0 ||
        !(packet = getLibrary().av_packet_alloc()))
    {
        return out;
    }
    int64_t time = AV_NOPTS_VALUE;
    bool decodingTimes = false;
    int64_t bytes = 0;
    int r = 0;
    while ((r = getLibrary().av_read_frame(format, packet)) >= 0)
    {
        // Packets that an edit list leaves out give no picture.
        if (packet->stream_index == stream && packet->pts != AV_NOPTS_VALUE &&
            !(packet->flags & AV_PKT_FLAG_DISCARD))
        {
            time = AV_NOPTS_VALUE == time ? packet->pts : std::max(time, packet->pts);
        }
        else if (packet->stream_index == stream && AV_NOPTS_VALUE == packet->pts &&
                 packet->dts != AV_NOPTS_VALUE)
        {
            decodingTimes = true;
        }
        bytes += packet->size;
        getLibrary().av_packet_unref(packet);
        if (bytes > lookByteCount)
        {
            break;
        }
    }
    getLibrary().av_packet_free(&packet);
    // Only the end of the file tells that no later picture follows.
    if (AVERROR_EOF == r)
    {
        out.time = time;
        out.decodingTimesOnly = decodingTimes && AV_NOPTS_VALUE == time;
    }
    return out;
}
} // namespace zyl::AV::IO::FFmpeg
