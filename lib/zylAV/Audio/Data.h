// A block of audio samples with its description.
#pragma once

#include <zylAV/Audio/Info.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zyl::AV::Audio
{
//! channelCount × sampleCount samples, channels interleaved (sample i of
//! channel c at i × channelCount + c) unless put in planar order.
class Data
{
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

protected:
    Data() = default;

public:
    //! Every byte 0.
    static std::shared_ptr<Data> create(const Info&);

    const Info& getInfo() const { return _info; }
    size_t getByteCount() const { return _data.size(); }
    const uint8_t* getData() const { return _data.data(); }
    uint8_t* getData() { return _data.data(); }

    void zero();

    bool operator==(const Data&) const;
    bool operator!=(const Data&) const;

    //! out = in × volume for sampleCount × channelCount samples; integer
    //! samples clip at their type's range. in and out may be the same.
    static void volume(const uint8_t* in, uint8_t* out, float volume, size_t sampleCount,
                       uint8_t channelCount, Type);

    //! The samples in another type: integers shift or divide, integers to
    //! floats divide by the range maximum, floats to integers scale,
    //! truncate and saturate.
    static std::shared_ptr<Data> convert(const std::shared_ptr<Data>&, Type);

    //! Planar (all of channel 0, then channel 1, ...) to interleaved.
    static std::shared_ptr<Data> planarInterleave(const std::shared_ptr<Data>&);

    //! Interleaved to planar.
    static std::shared_ptr<Data> planarDeinterleave(const std::shared_ptr<Data>&);

private:
    Info _info;
    std::vector<uint8_t> _data;
};
} // namespace zyl::AV::Audio
