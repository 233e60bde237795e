// The one place that knows which FFmpeg release the reader is built against.
// The reader is written for the send/receive decoding API (FFmpeg 4 and later);
// what changed after that is wrapped here.
#pragma once

#include <zylAV/IO/FFmpeg/FFmpegLibrary.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/version.h>
#include <libswscale/version.h>
}

// The pictures are converted on the scaler's own threads, which FFmpeg 5.0 brought (only its
// frame API, sws_scale_frame, uses them).
#if LIBSWSCALE_VERSION_MAJOR < 6
#error "The FFmpeg reader needs FFmpeg 5.0 or later (libswscale 6)"
#endif

namespace zyl::AV::IO::FFmpeg::Compat
{
// FFmpeg 5.1 replaced the channel count and mask fields by AVChannelLayout.
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 24, 100)
inline int getChannelCount(const AVCodecParameters* value)
{
    return value->ch_layout.nb_channels;
}
inline int getChannelCount(const AVFrame* value)
{
    return value->ch_layout.nb_channels;
}
//! Gives a frame the channel layout of another; false for a layout with a map of its own, which
//! is not copied.
inline bool copyChannelLayout(AVFrame* out, const AVFrame* in)
{
    if (AV_CHANNEL_ORDER_CUSTOM == in->ch_layout.order)
    {
        return false;
    }
    out->ch_layout = in->ch_layout;
    return true;
}
#else
inline int getChannelCount(const AVCodecParameters* value)
{
    return value->channels;
}
inline int getChannelCount(const AVFrame* value)
{
    return value->channels;
}
inline bool copyChannelLayout(AVFrame* out, const AVFrame* in)
{
    out->channel_layout = in->channel_layout;
    out->channels = in->channels;
    return true;
}
#endif

//! Closes and frees a decoder. Later releases fold the closing into the freeing.
inline void freeCodecContext(AVCodecContext** value)
{
#if LIBAVCODEC_VERSION_MAJOR < 61
    getLibrary().avcodec_close(*value);
#endif
    getLibrary().avcodec_free_context(value);
}
} // namespace zyl::AV::IO::FFmpeg::Compat
