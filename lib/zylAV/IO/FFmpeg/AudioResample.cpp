/*
 * Resamples decoded frames with libswresample and keeps one context alive between calls, because
 * the resampler holds back some sound that belongs to the next frame. The context is made on the
 * first frame that needs it and dropped on a failed conversion or a reset. The output frame is
 * reused, so each conversion overwrites the previous result.
 */
#include <zylAV/IO/FFmpeg/AudioResample.h>

#include <zylAV/IO/FFmpeg/FFmpegCompat.h>
#include <zylAV/IO/FFmpeg/FFmpegLibrary.h>

#include <new>

namespace zyl::AV::IO::FFmpeg
{
struct AudioResample::Private
{
    SwrContext* context = nullptr;
    AVFrame* out = nullptr;
};

AudioResample::AudioResample() : _p(new Private) {}

AudioResample::~AudioResample()
{
    if (_p->context)
    {
        getLibrary().swr_free(&_p->context);
    }
    if (_p->out)
    {
        getLibrary().av_frame_free(&_p->out);
    }
}

const AVFrame* AudioResample::convert(const AVFrame& frame, int rate)
{
    Private& p = *_p;
    if (frame.sample_rate <= 0 || rate <= 0 || frame.sample_rate == rate)
    {
        return &frame;
    }
    if (!p.out)
    {
        p.out = getLibrary().av_frame_alloc();
        if (!p.out)
        {
            throw std::bad_alloc();
        }
    }
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (!p.context)
        {
            p.context = getLibrary().swr_alloc();
            if (!p.context)
            {
                throw std::bad_alloc();
            }
        }
        // Unreferencing drops the old samples and clears the fields, so format, rate and layout
        // have to be set again. With no buffer present, swr_convert_frame allocates one of the
        // right size itself.
        getLibrary().av_frame_unref(p.out);
        p.out->format = frame.format;
        p.out->sample_rate = rate;
        if (!Compat::copyChannelLayout(p.out, &frame))
        {
            return nullptr;
        }
        const int r = getLibrary().swr_convert_frame(p.context, p.out, &frame);
        if (r >= 0)
        {
            // The conversion does not carry the times over, so they are copied from the input.
            p.out->pts = frame.pts;
            p.out->best_effort_timestamp = frame.best_effort_timestamp;
            return p.out;
        }
        // A stream that changes its rate, channels or sample type again is resampled afresh.
        getLibrary().swr_free(&p.context);
    }
    // Reached when a fresh context has failed as well.
    return nullptr;
}

void AudioResample::reset()
{
    if (_p->context)
    {
        // swr_free also nulls the pointer, which makes the next convert start with a new context.
        getLibrary().swr_free(&_p->context);
    }
}
} // namespace zyl::AV::IO::FFmpeg
