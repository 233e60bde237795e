// The resampling of decoded sound to the rate that the movie reader publishes.
#pragma once

#include <memory>

struct AVFrame;

namespace zyl::AV::IO::FFmpeg
{
//! Brings decoded sound of another rate than the published one to that rate, as ffmpeg's command
//! line does with a stream that changes its rate (a transport stream joined from two sources): a
//! stream plays at one rate from its start to its end. Sound at the published rate passes
//! untouched, sample for sample. Used from one thread at a time.
class AudioResample
{
public:
    AudioResample();
    ~AudioResample();

    AudioResample(const AudioResample&) = delete;
    AudioResample& operator=(const AudioResample&) = delete;

    //! The frame at the rate: the frame itself when it has that rate (or none), else a frame of
    //! the resampler's own, valid until the next call, with the input's time and what the
    //! resampler has ready (it may hold no samples). Null when the sound cannot be resampled.
    //! Throws std::bad_alloc when FFmpeg has no memory for its records.
    const AVFrame* convert(const AVFrame& frame, int rate);

    //! Forgets the sound that the resampler holds back, before a seek.
    void reset();

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV::IO::FFmpeg
