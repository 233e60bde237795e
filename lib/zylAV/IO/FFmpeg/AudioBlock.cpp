/*
 * Turns decoded FFmpeg frames into interleaved blocks of the published channel count and sample
 * type, and makes silent blocks of the same form. A frame passes through three steps: it is
 * checked against the published type, its samples are copied from either the planar or the
 * interleaved layout, and unsigned bytes are then made signed in place. Sizes and strides come
 * from the frame, the shape of the result from the published information.
 */
#include <zylAV/IO/FFmpeg/AudioBlock.h>

#include <zylAV/IO/FFmpeg/FFmpeg.h>
#include <zylAV/IO/FFmpeg/FFmpegCompat.h>
#include <zylAV/IO/FFmpeg/FFmpegLibrary.h>

#include <zylAV/Audio/Data.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zyl::AV::IO::FFmpeg
{
namespace
{
bool isUnsigned(AVSampleFormat value)
{
    return AV_SAMPLE_FMT_U8 == value || AV_SAMPLE_FMT_U8P == value;
}
} // namespace

Audio::Type getPublishedType(AVSampleFormat value)
{
    switch (value)
    {
    // These two must be caught here, because toAudioType has no case for them and would answer
    // None.
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        return Audio::Type::S8;
    default:
        break;
    }
    return toAudioType(value);
}

std::shared_ptr<Audio::Data> toAudioBlock(const AVFrame* frame, const Audio::Info& published, size_t first,
                                          size_t count)
{
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
    const int sourceChannelCount = Compat::getChannelCount(frame);
    // The negative count is ruled out before the cast, which would turn it into a huge number. A
    // first sample at or past the end also gives null, so the subtraction below cannot wrap.
    if (getPublishedType(format) != published.type || sourceChannelCount <= 0 || frame->nb_samples < 0 ||
        first >= static_cast<size_t>(frame->nb_samples))
    {
        return nullptr;
    }
    const size_t channelCount = published.channelCount;
    const size_t copyCount = std::min(channelCount, static_cast<size_t>(sourceChannelCount));
    // A frame of 1024 samples with first 1000 and no limit gives 24 samples.
    const size_t sampleCount = std::min(static_cast<size_t>(frame->nb_samples) - first, count);
    const size_t sampleSize = static_cast<size_t>(getLibrary().av_get_bytes_per_sample(format));
    auto out = Audio::Data::create(
        Audio::Info(published.channelCount, published.type, published.sampleRate, sampleCount));
    uint8_t* data = out->getData();
    // The planes from the first sample kept on.
    const bool planar = 0 != getLibrary().av_sample_fmt_is_planar(format);
    // Interleaved sound has one plane for all channels, so only one pointer is valid there.
    std::vector<const uint8_t*> in(planar ? copyCount : 1);
    for (size_t c = 0; c < in.size(); ++c)
    {
        // For 16-bit stereo and first 10, each planar pointer moves on 20 bytes, while the
        // interleaved one moves on 40, past both channels.
        in[c] = frame->extended_data[c] +
                first * sampleSize * (planar ? 1 : static_cast<size_t>(sourceChannelCount));
    }
    if (!planar)
    {
        if (static_cast<size_t>(sourceChannelCount) == channelCount)
        {
            std::memcpy(data, in[0], channelCount * sampleCount * sampleSize);
        }
        else
        {
            // The source steps by its own channel count and the output by the published one:
            // 16-bit sound of six channels published as stereo copies 4 bytes out of every 12.
            const size_t sourceStride = static_cast<size_t>(sourceChannelCount) * sampleSize;
            for (size_t i = 0; i < sampleCount; ++i)
            {
                std::memcpy(data + i * channelCount * sampleSize, in[0] + i * sourceStride,
                            copyCount * sampleSize);
            }
        }
    }
    else if (1 == channelCount)
    {
        // A single published channel is the first plane as it stands, so one copy does; other
        // planes are left out.
        std::memcpy(data, in[0], sampleCount * sampleSize);
    }
    else
    {
        for (size_t i = 0; i < sampleCount; ++i)
        {
            for (size_t c = 0; c < copyCount; ++c)
            {
                // With 16-bit stereo, sample 3 of channel 1 goes from byte 6 of its plane to byte
                // 14 of the block.
                std::memcpy(data + (i * channelCount + c) * sampleSize, in[c] + i * sampleSize, sampleSize);
            }
        }
    }
    if (isUnsigned(format))
    {
        // Only the copied samples: the channels the frame lacks stay silent, which is zero once
        // signed.
        for (size_t i = 0; i < sampleCount; ++i)
        {
            for (size_t c = 0; c < copyCount; ++c)
            {
                // Flipping the top bit equals subtracting 128: 128 becomes 0, 0 becomes -128 and
                // 255 becomes 127. The index counts samples, which works as a byte offset because
                // these samples are one byte wide.
                data[i * channelCount + c] ^= 0x80;
            }
        }
    }
    return out;
}

std::vector<std::shared_ptr<Audio::Data>> makeSilence(const Audio::Info& published, size_t sampleCount,
                                                      size_t blockSize)
{
    std::vector<std::shared_ptr<Audio::Data>> out;
    // A block size of zero would make every count zero, and the loop would never end.
    blockSize = std::max(blockSize, size_t(1));
    for (size_t done = 0; done < sampleCount;)
    {
        // 2500 samples in blocks of 1024 give 1024, 1024 and 452.
        const size_t count = std::min(blockSize, sampleCount - done);
        auto block = Audio::Data::create(
            Audio::Info(published.channelCount, published.type, published.sampleRate, count));
        // Every published type is signed, so silence is zero.
        std::memset(block->getData(), 0, block->getByteCount());
        out.push_back(block);
        done += count;
    }
    return out;
}
} // namespace zyl::AV::IO::FFmpeg
