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

//! The end of a file without an index that is looked at: enough for the last pictures of a movie
//! of the highest rates, read in a few milliseconds.
const int64_t tailByteCount = 4 * 1024 * 1024;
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

LastPicture findLastPictureInTail(AVFormatContext* format, int id, AVRational timeBase, int reorder)
{
    LastPicture out;
    const int64_t size = format->pb ? getLibrary().avio_size(format->pb) : -1;
    AVPacket* packet = nullptr;
    if (size <= 0 ||
        getLibrary().av_seek_frame(format, -1, std::max<int64_t>(0, size - tailByteCount), AVSEEK_FLAG_BYTE) <
            0 ||
        !(packet = getLibrary().av_packet_alloc()))
    {
        return out;
    }
    // A program stream times the first picture that starts in each of its packets, and the demuxer
    // gives the pictures after it decoding times from it: a picture that is not shown in decoding
    // order (a key frame or a forward reference, with B-frames after it) keeps no presentation time
    // of its own. The decoder shows the last of them last, one picture after the decoding time of
    // the last packet, and the reader gives it the position after the one before it.
    int64_t shown = AV_NOPTS_VALUE;
    int64_t decoded = AV_NOPTS_VALUE;
    bool key = false;
    bool lastHeldUntimed = false;
    bool untimed = false;
    int afterTimed = 0;
    int r = 0;
    while ((r = getLibrary().av_read_frame(format, packet)) >= 0)
    {
        const AVStream* stream = format->streams[packet->stream_index];
        // What comes before the first key frame may be the end of a picture that the seek cut.
        const bool video = stream->id == id && AVMEDIA_TYPE_VIDEO == stream->codecpar->codec_type &&
                           0 == av_cmp_q(stream->time_base, timeBase);
        if (video && (packet->flags & AV_PKT_FLAG_KEY))
        {
            key = true;
        }
        if (video && key)
        {
            const bool timed = packet->pts != AV_NOPTS_VALUE;
            if (timed)
            {
                shown = AV_NOPTS_VALUE == shown ? packet->pts : std::max(shown, packet->pts);
                afterTimed = 0;
            }
            else
            {
                untimed = true;
                ++afterTimed;
            }
            if (packet->dts != AV_NOPTS_VALUE)
            {
                decoded = AV_NOPTS_VALUE == decoded ? packet->dts : std::max(decoded, packet->dts);
            }
            if (!timed || packet->pts != packet->dts)
            {
                lastHeldUntimed = !timed;
            }
        }
        getLibrary().av_packet_unref(packet);
    }
    getLibrary().av_packet_free(&packet);
    if (r != AVERROR_EOF || AV_NOPTS_VALUE == shown)
    {
        return out;
    }
    if (!untimed)
    {
        out.time = shown;
    }
    else if (reorder <= 0)
    {
        // Shown as decoded: each untimed picture after the last timed one is one position later.
        out.time = shown;
        out.after = afterTimed;
    }
    else if (1 == reorder && decoded != AV_NOPTS_VALUE)
    {
        out.time = lastHeldUntimed ? decoded : shown;
        out.after = lastHeldUntimed ? 1 : 0;
    }
    // A decoder that holds back more pictures shows the untimed ones in an order that the packets
    // do not tell.
    return out;
}
} // namespace zyl::AV::IO::FFmpeg
