// The description of a block of audio samples.
#pragma once

#include <zylAV/Audio/Type.h>

namespace zyl::AV::Audio
{
class Info
{
public:
    Info() = default;
    Info(uint8_t channelCount, Type type, size_t sampleRate, size_t sampleCount = 0)
        : channelCount(channelCount), type(type), sampleRate(sampleRate), sampleCount(sampleCount)
    {
    }

    uint8_t channelCount = 0;
    Type type = Type::None;
    size_t sampleRate = 0;  //!< Samples per second.
    size_t sampleCount = 0; //!< Samples per channel.

    bool operator==(const Info& other) const
    {
        return channelCount == other.channelCount && type == other.type && sampleRate == other.sampleRate &&
               sampleCount == other.sampleCount;
    }
    bool operator!=(const Info& other) const { return !(*this == other); }
};
} // namespace zyl::AV::Audio
