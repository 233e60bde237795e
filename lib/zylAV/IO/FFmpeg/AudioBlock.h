// The blocks of samples that the movie reader makes of decoded sound.
#pragma once

#include <zylAV/Audio/Info.h>

extern "C"
{
#include <libavutil/samplefmt.h>
}

#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

struct AVFrame;

namespace zyl::AV
{
namespace Audio
{
class Data;
} // namespace Audio

namespace IO::FFmpeg
{
//! The type of the published blocks. Unsigned 8-bit samples, as old WAV and AVI files hold them,
//! become signed ones: the same values moved down by 128.
Audio::Type getPublishedType(AVSampleFormat);

//! The block of a decoded frame in the published channels, type and rate, from its sample first
//! on (fewer than the frame's samples), count samples at most: further channels are left out, missing ones
//! stay silent, and no sample is converted but the unsigned 8-bit ones. Null for a frame whose type is not
//! the published one. The layout is taken from the frame itself, so that a frame that disagrees with the
//! stream's parameters is never read past its planes.
std::shared_ptr<Audio::Data> toAudioBlock(const AVFrame*, const Audio::Info& published, size_t first,
                                          size_t count = std::numeric_limits<size_t>::max());

//! Blocks of silence in the published channels, type and rate, of blockSize samples at most (at
//! least one), that hold sampleCount samples in all.
std::vector<std::shared_ptr<Audio::Data>> makeSilence(const Audio::Info& published, size_t sampleCount,
                                                      size_t blockSize);
} // namespace IO::FFmpeg
} // namespace zyl::AV
