// Tiny movies and sound files written with the FFmpeg libraries themselves, for the
// reader's tests and the seeds of its fuzz target. Codecs that keep the pixels and
// samples exact (FFV1, PCM) or close (MPEG-4 at the finest quantiser).
#pragma once

// Turns a description of a movie into a real file: the track structs carry encoder settings and a
// callback that paints each picture or computes each sample, and writeMovie runs them through
// FFmpeg's encoders and muxer. The ready-made tracks pair such settings with fill functions whose
// values follow from frame number and position alone, so a reader's output can be checked without
// stored reference data. Streams and encoders must exist before the container header is written,
// and each encoder must be drained before the trailer.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zyl::Test
{
//! Throws when an FFmpeg call fails: a fixture that cannot be written fails its user.
inline void check(int r, const char* what)
{
    // FFmpeg reports errors as negative numbers; zero and positive results are successes.
    if (r < 0)
    {
        char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(r, buffer, sizeof(buffer));
        throw std::runtime_error(std::string("writing a movie: ") + what + ": " + buffer);
    }
}

struct VideoTrack
{
    AVCodecID codec = AV_CODEC_ID_FFV1;
    AVPixelFormat format = AV_PIX_FMT_RGB32;
    int w = 16;
    int h = 8;
    int frames = 8;
    AVRational rate{24, 1};
    // A group of one makes each picture a key frame, so a reader can start decoding at any of
    // them.
    int gop = 1;
    // FFmpeg's notation for an unknown pixel aspect ratio.
    AVRational sar{0, 1};
    // Gets a frame with its buffers allocated and the picture's number. It must be set when there
    // are pictures to write, because calling an empty std::function throws.
    std::function<void(AVFrame*, int)> fill;
    //! From this frame on the pictures are encoded at another size, as a damaged or spliced
    //! stream may hold them.
    int resizeAt = -1;
    // Read only when the loop reaches resizeAt; no picture has the number -1, so by default the
    // size never changes.
    int w2 = 0;
    int h2 = 0;
};

struct AudioTrack
{
    AVCodecID codec = AV_CODEC_ID_PCM_S16LE;
    AVSampleFormat format = AV_SAMPLE_FMT_S16;
    int channels = 2;
    int rate = 48000;
    // At 48000 a second these last a third of a second, as long as the 8 pictures at 24 a second
    // of a default VideoTrack.
    int samples = 16000;
    // Samples per frame for encoders that ask for no fixed size, such as PCM; the defaults give 16
    // frames.
    int block = 1000;
    //! Integer sample values for the integer formats, -1 to 1 for the float ones.
    std::function<double(int64_t, int)> value;
};

struct Movie
{
    std::optional<VideoTrack> video;
    std::vector<AudioTrack> audio;
    bool subtitles = false; //!< A subtitle stream ahead of the others.
    std::map<std::string, std::string> tags;
    std::map<std::string, std::string> videoStreamTags;
};

//! The RGBA value of channel c of pixel (x, y) of frame i in the exact fixtures.
inline uint8_t pattern(int x, int y, int i, int c)
{
    // Pixel (2, 1) of frame 3 gets red 2 * 15 + 3 = 33, green 30 + 9 = 39, blue 200 - 30 = 170 and
    // alpha 253. The default 16 by 8 picture with 8 frames stays within a byte; in larger ones the
    // cast wraps, so red at x = 18 of frame 0 is 270 - 256 = 14.
    switch (c)
    {
    case 0:
        return static_cast<uint8_t>(x * 15 + i);
    case 1:
        return static_cast<uint8_t>(y * 30 + i * 3);
    case 2:
        return static_cast<uint8_t>(200 - i * 10);
    default:
        break;
    }
    return static_cast<uint8_t>(255 - x);
}

//! Fills an RGB32 frame (B, G, R, A in memory) with the pattern.
inline void fillPattern(AVFrame* frame, int i)
{
    for (int y = 0; y < frame->height; ++y)
    {
        // Rows may be padded for alignment, so the next one starts linesize bytes on, not width *
        // 4.
        uint8_t* row = frame->data[0] + y * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x)
        {
            row[x * 4 + 0] = pattern(x, y, i, 2);
            row[x * 4 + 1] = pattern(x, y, i, 1);
            row[x * 4 + 2] = pattern(x, y, i, 0);
            row[x * 4 + 3] = pattern(x, y, i, 3);
        }
    }
}

//! The grey level that marks frame i of the MPEG-4 fixtures.
inline int markLuma(int i)
{
    // The 30 frames of markVideo run from 20 to 223, inside the 16 to 235 of video-range luma.
    // Neighbours differ by 7, so a lossy codec may be off by 3 and the frame can still be told.
    return 20 + 7 * i;
}

//! Fills a YUV 4:2:0 frame with the flat grey of frame i.
inline void fillMark(AVFrame* frame, int i)
{
    for (int y = 0; y < frame->height; ++y)
    {
        std::memset(frame->data[0] + y * frame->linesize[0], markLuma(i), frame->width);
    }
    // The two chroma planes have half the width and height, and 128 is their neutral value. Sizes
    // are taken to be even: 32 by 32 gives 16 rows of 16 bytes.
    for (int p = 1; p < 3; ++p)
    {
        for (int y = 0; y < frame->height / 2; ++y)
        {
            std::memset(frame->data[p] + y * frame->linesize[p], 128, frame->width / 2);
        }
    }
}

// Stays between 0 and 29999, which fits 16 bits signed. 7 shares no factor with 30000, so a
// channel repeats a value only after 30000 samples and a shifted read shows. Sample 5000 of
// channel 1 is (35000 + 1000) % 30000 = 6000.
inline double patternSample(int64_t i, int c)
{
    return static_cast<double>((i * 7 + c * 1000) % 30000);
}

inline void storeSample(AVFrame* frame, AVSampleFormat format, int channels, int s, int c, double value)
{
    const bool planar = av_sample_fmt_is_planar(format);
    const int bytes = av_get_bytes_per_sample(format);
    // Planar formats keep a plane for each channel, packed ones interleave them. Sample 3 of
    // channel 1 in 16-bit stereo lies 6 bytes into plane 1, or (3 * 2 + 1) * 2 = 14 bytes into the
    // only plane.
    uint8_t* p =
        planar ? frame->extended_data[c] + s * bytes : frame->extended_data[0] + (s * channels + c) * bytes;
    // Mapping a planar format to its packed twin lets both share one case, since only the address
    // differs.
    switch (av_get_packed_sample_fmt(format))
    {
    case AV_SAMPLE_FMT_U8:
        *p = static_cast<uint8_t>(value);
        break;
    case AV_SAMPLE_FMT_S16:
    {
        const int16_t v = static_cast<int16_t>(value);
        std::memcpy(p, &v, 2);
        break;
    }
    case AV_SAMPLE_FMT_S32:
    {
        const int32_t v = static_cast<int32_t>(value);
        std::memcpy(p, &v, 4);
        break;
    }
    case AV_SAMPLE_FMT_FLT:
    {
        const float v = static_cast<float>(value);
        std::memcpy(p, &v, 4);
        break;
    }
    default:
        break;
    }
}

//! Writes the movie; the container follows the file's extension.
inline void writeMovie(const std::string& fileName, const Movie& movie)
{
    AVFormatContext* oc = nullptr;
    check(avformat_alloc_output_context2(&oc, nullptr, nullptr, fileName.c_str()),
          "avformat_alloc_output_context2");
    struct Encoder
    {
        AVCodecContext* context = nullptr;
        AVStream* stream = nullptr;
    };
    AVStream* subtitleStream = nullptr;
    if (movie.subtitles)
    {
        // Made before the others so that it takes stream index 0. It has no encoder, so its
        // parameters are set by hand and its packet is built directly further down.
        subtitleStream = avformat_new_stream(oc, nullptr);
        subtitleStream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        subtitleStream->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
        subtitleStream->time_base = AVRational{1, 1000};
    }
    const auto open = [&](AVCodecContext* context, AVStream* stream)
    {
        // Some containers keep codec headers once in the file header instead of in the packets.
        // The encoder has to know before it is opened.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        {
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        check(avcodec_open2(context, context->codec, nullptr), "avcodec_open2");
        // Copied after opening, because opening is what fills in the codec's extra data.
        avcodec_parameters_from_context(stream->codecpar, context);
        // Only a wish: avformat_write_header may choose another time base, which is why send
        // rescales the times.
        stream->time_base = context->time_base;
    };
    Encoder video;
    // Makes the encoder but leaves it closed, as the first one and the one for the changed size
    // are opened in different ways. May be called only when the movie has video.
    const auto makeVideoEncoder = [&](int w, int h)
    {
        const VideoTrack& v = *movie.video;
        AVCodecContext* out = avcodec_alloc_context3(avcodec_find_encoder(v.codec));
        out->width = w;
        out->height = h;
        out->pix_fmt = v.format;
        // The inverse of the frame rate, so one tick is one picture and the picture's number
        // serves as its time.
        out->time_base = AVRational{v.rate.den, v.rate.num};
        out->framerate = v.rate;
        out->gop_size = v.gop;
        // Without B-frames the packets leave the encoder in display order.
        out->max_b_frames = 0;
        out->sample_aspect_ratio = v.sar;
        out->flags |= AV_CODEC_FLAG_QSCALE;
        // One quantiser step in FFmpeg's lambda units; together with the flag above it asks for
        // constant quality at quantiser 1.
        out->global_quality = FF_QP2LAMBDA;
        return out;
    };
    if (movie.video)
    {
        const VideoTrack& v = *movie.video;
        video.context = makeVideoEncoder(v.w, v.h);
        video.stream = avformat_new_stream(oc, nullptr);
        video.stream->sample_aspect_ratio = v.sar;
        video.stream->avg_frame_rate = v.rate;
        for (const auto& i : movie.videoStreamTags)
        {
            av_dict_set(&video.stream->metadata, i.first.c_str(), i.second.c_str(), 0);
        }
        open(video.context, video.stream);
    }
    std::vector<Encoder> audio;
    for (const auto& a : movie.audio)
    {
        Encoder e;
        e.context = avcodec_alloc_context3(avcodec_find_encoder(a.codec));
        e.context->sample_fmt = a.format;
        e.context->sample_rate = a.rate;
        av_channel_layout_default(&e.context->ch_layout, a.channels);
        // One tick is one sample, so a frame's time is the number of its first sample.
        e.context->time_base = AVRational{1, a.rate};
        e.context->bit_rate = 64000 * a.channels;
        e.stream = avformat_new_stream(oc, nullptr);
        open(e.context, e.stream);
        audio.push_back(e);
    }
    for (const auto& i : movie.tags)
    {
        av_dict_set(&oc->metadata, i.first.c_str(), i.second.c_str(), 0);
    }
    check(avio_open(&oc->pb, fileName.c_str(), AVIO_FLAG_WRITE), "avio_open");
    check(avformat_write_header(oc, nullptr), "avformat_write_header");

    AVPacket* packet = av_packet_alloc();
    // Hands over one frame and writes the packets that are ready. The inner loop ends both when
    // the encoder wants more input and when it is drained. A null frame starts the draining, after
    // which the encoder takes no more frames.
    const auto send = [&](const Encoder& e, AVFrame* frame)
    {
        check(avcodec_send_frame(e.context, frame), "avcodec_send_frame");
        while (avcodec_receive_packet(e.context, packet) >= 0)
        {
            // Frame 3 at 1/24 second becomes 125 in a container that counts milliseconds.
            av_packet_rescale_ts(packet, e.context->time_base, e.stream->time_base);
            packet->stream_index = e.stream->index;
            // Takes over the packet's data and leaves the packet blank, so the same one serves the
            // next round.
            check(av_interleaved_write_frame(oc, packet), "av_interleaved_write_frame");
        }
    };
    if (movie.video)
    {
        const VideoTrack& v = *movie.video;
        for (int i = 0; i < v.frames; ++i)
        {
            if (i == v.resizeAt)
            {
                // The old encoder may still hold pictures, so it is drained before it is freed.
                // The new one is opened without the open helper: the header is already written,
                // and the stream goes on declaring the first size.
                send(video, nullptr);
                avcodec_free_context(&video.context);
                video.context = makeVideoEncoder(v.w2, v.h2);
                check(avcodec_open2(video.context, video.context->codec, nullptr), "avcodec_open2");
            }
            AVFrame* frame = av_frame_alloc();
            frame->width = video.context->width;
            frame->height = video.context->height;
            frame->format = v.format;
            frame->sample_aspect_ratio = v.sar;
            // Needs size and format set first, since they decide how much is allocated.
            av_frame_get_buffer(frame, 0);
            v.fill(frame, i);
            frame->pts = i;
            send(video, frame);
            av_frame_free(&frame);
        }
        send(video, nullptr);
    }
    for (size_t t = 0; t < audio.size(); ++t)
    {
        const AudioTrack& a = movie.audio[t];
        const Encoder& e = audio[t];
        // An encoder with a frame size of its own must get that many samples each time; only the
        // last frame may be shorter. With 1024, 16000 samples make 15 full frames and one of 640.
        const int block = e.context->frame_size > 0 ? e.context->frame_size : a.block;
        for (int start = 0; start < a.samples; start += block)
        {
            AVFrame* frame = av_frame_alloc();
            frame->nb_samples = std::min(block, a.samples - start);
            frame->format = a.format;
            frame->sample_rate = a.rate;
            av_channel_layout_default(&frame->ch_layout, a.channels);
            av_frame_get_buffer(frame, 0);
            for (int s = 0; s < frame->nb_samples; ++s)
            {
                for (int c = 0; c < a.channels; ++c)
                {
                    storeSample(frame, a.format, a.channels, s, c, a.value(start + s, c));
                }
            }
            frame->pts = start;
            send(e, frame);
            av_frame_free(&frame);
        }
        send(e, nullptr);
    }
    if (subtitleStream)
    {
        const char text[] = "Hello";
        // The text goes in without its terminating zero, 5 bytes. Its times are given directly in
        // the stream's time base, where 200 ticks of 1/1000 are 200 ms.
        check(av_new_packet(packet, sizeof(text) - 1), "av_new_packet");
        std::memcpy(packet->data, text, sizeof(text) - 1);
        packet->pts = packet->dts = 0;
        packet->duration = 200;
        packet->stream_index = subtitleStream->index;
        check(av_interleaved_write_frame(oc, packet), "av_interleaved_write_frame");
    }
    // Writes out the packets still queued for interleaving and finishes the container, so it comes
    // before the output is closed and the context freed.
    av_write_trailer(oc);
    av_packet_free(&packet);
    // Null when the movie has no video, which avcodec_free_context accepts.
    avcodec_free_context(&video.context);
    for (auto& e : audio)
    {
        avcodec_free_context(&e.context);
    }
    avio_closep(&oc->pb);
    avformat_free_context(oc);
}

inline VideoTrack patternVideo(int frames = 8, int w = 16, int h = 8)
{
    VideoTrack out;
    out.frames = frames;
    out.w = w;
    out.h = h;
    out.fill = fillPattern;
    return out;
}

// Lossy, with predicted pictures between key frames up to 12 apart, so a reader that seeks often
// has to decode forward to its target. The fractional rate and the 4:3 pixels exercise what the
// default track leaves plain.
inline VideoTrack markVideo()
{
    VideoTrack out;
    out.codec = AV_CODEC_ID_MPEG4;
    out.format = AV_PIX_FMT_YUV420P;
    out.w = 32;
    out.h = 32;
    out.frames = 30;
    out.rate = AVRational{30000, 1001};
    out.gop = 12;
    out.sar = AVRational{4, 3};
    out.fill = fillMark;
    return out;
}

inline AudioTrack patternAudio(int channels = 2, int samples = 16000)
{
    AudioTrack out;
    out.channels = channels;
    out.samples = samples;
    out.value = patternSample;
    return out;
}
} // namespace zyl::Test
