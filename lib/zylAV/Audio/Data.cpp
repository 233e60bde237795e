/*
 * Creates, compares, scales, converts and reorders blocks of audio samples held as raw bytes. The
 * sample type is known only at run time, so the public functions switch on it once and enter a
 * template whose loop is compiled for that type, which keeps the choice out of the per-sample
 * work. Conversion and reordering write to a new block and leave the source as it was, while
 * volume works on buffers of the caller. A type without a case in the switches gets no samples
 * written.
 */
#include <zylAV/Audio/Data.h>

#include <zylAV/Image/Bytes.h>

#include <cstring>
#include <limits>
#include <type_traits>

namespace zyl::AV::Audio
{
namespace
{
// Declared without a definition, so that using a type that has no specialization, such as
// Type::None, fails to compile.
template <Type> struct SampleTraits;
template <> struct SampleTraits<Type::S8>
{
    using T = int8_t;
};
template <> struct SampleTraits<Type::S16>
{
    using T = int16_t;
};
template <> struct SampleTraits<Type::S32>
{
    using T = int32_t;
};
template <> struct SampleTraits<Type::F32>
{
    using T = float;
};
template <> struct SampleTraits<Type::F64>
{
    using T = double;
};
template <Type T> using Sample = typename SampleTraits<T>::T;

using Bytes::load;
using Bytes::store;

//! Truncates toward zero and saturates at the integer's range; the
//! range test comes first, since converting a float that does not fit
//! is undefined. NaN gives 0.
template <typename I, typename F> I saturate(F value)
{
    // The minimum is a negative power of two and so is exact in either floating-point type; only
    // the maximum can round.
    constexpr F min = static_cast<F>(std::numeric_limits<I>::min());
    constexpr F max = static_cast<F>(std::numeric_limits<I>::max());
    // NaN is the one value unequal to itself. It would fail both range tests below and reach the
    // cast, which is undefined for it.
    if (value != value)
    {
        return 0;
    }
    if (value <= min)
    {
        return std::numeric_limits<I>::min();
    }
    // For S32 in single precision the maximum reads 2^31, which does not fit.
    if (value >= max)
    {
        return std::numeric_limits<I>::max();
    }
    return static_cast<I>(value);
}

template <Type In, Type Out> Sample<Out> convertSample(Sample<In> x)
{
    using I = Sample<In>;
    using O = Sample<Out>;
    constexpr bool inFloat = std::is_floating_point_v<I>;
    constexpr bool outFloat = std::is_floating_point_v<O>;
    // The chain is resolved at compile time, so each pair of types keeps just one branch and the
    // loop that calls it has no test per sample.
    if constexpr (In == Out)
    {
        return x;
    }
    else if constexpr (!inFloat && !outFloat)
    {
        // Multiplying and dividing keep the sign, where shifting a
        // negative value would not be defined.
        if constexpr (sizeof(O) > sizeof(I))
        {
            // S8 to S16 multiplies by 256: 127 becomes 32512 and -128 becomes -32768, so the
            // positive peak stays a little under the wider type's maximum.
            return static_cast<O>(int64_t(x) * (int64_t(1) << (8 * (sizeof(O) - sizeof(I)))));
        }
        else
        {
            // Division rounds toward zero: from S16 to S8, 255 and -255 both give 0, and -32768
            // gives -128.
            return static_cast<O>(int64_t(x) / (int64_t(1) << (8 * (sizeof(I) - sizeof(O)))));
        }
    }
    else if constexpr (!inFloat)
    {
        // The maximum maps to 1, but the minimum can land just below -1: S8 -128 gives -128 / 127,
        // about -1.008.
        return static_cast<O>(x) / static_cast<O>(std::numeric_limits<I>::max());
    }
    else if constexpr (!outFloat)
    {
        // For F32 to S16, 0.5 gives 16383.5 and truncates to 16383, 1.5 clips to 32767, and -1
        // gives -32767, one short of the type's minimum.
        return saturate<O>(x * static_cast<I>(std::numeric_limits<O>::max()));
    }
    else
    {
        return static_cast<O>(x);
    }
}

template <Type In, Type Out> void convertSamples(const uint8_t* in, uint8_t* out, size_t count)
{
    // The two pointers advance by different widths: S16 to F32 reads 2 bytes and writes 4 for each
    // sample, so the buffers must not overlap.
    for (size_t i = 0; i < count; ++i, in += sizeof(Sample<In>), out += sizeof(Sample<Out>))
    {
        store(out, convertSample<In, Out>(load<Sample<In>>(in)));
    }
}

// Second half of the type choice: convert has fixed the input type, and this picks the output
// type. For any other output type the block keeps the zeros it was created with.
template <Type In> void convertFrom(const uint8_t* in, uint8_t* out, Type outType, size_t count)
{
    switch (outType)
    {
    case Type::S8:
        convertSamples<In, Type::S8>(in, out, count);
        break;
    case Type::S16:
        convertSamples<In, Type::S16>(in, out, count);
        break;
    case Type::S32:
        convertSamples<In, Type::S32>(in, out, count);
        break;
    case Type::F32:
        convertSamples<In, Type::F32>(in, out, count);
        break;
    case Type::F64:
        convertSamples<In, Type::F64>(in, out, count);
        break;
    default:
        break;
    }
}

template <Type T> void scale(const uint8_t* in, uint8_t* out, float volume, size_t count)
{
    using S = Sample<T>;
    for (size_t i = 0; i < count; ++i, in += sizeof(S), out += sizeof(S))
    {
        // The sample is read before its place is written, which is what lets in and out be the
        // same buffer.
        const S x = load<S>(in);
        if constexpr (std::is_same_v<S, double>)
        {
            store(out, x * static_cast<double>(volume));
        }
        else if constexpr (std::is_same_v<S, float>)
        {
            store(out, x * volume);
        }
        else
        {
            // An S16 sample of 20000 at volume 2 gives 40000 and clips to 32767 instead of
            // wrapping to a negative value.
            store(out, saturate<S>(static_cast<float>(x) * volume));
        }
    }
}

template <size_t N>
void reorder(const uint8_t* in, uint8_t* out, size_t sampleCount, size_t channelCount, bool toPlanar)
{
    for (size_t c = 0; c < channelCount; ++c)
    {
        for (size_t i = 0; i < sampleCount; ++i)
        {
            // With 2 channels of 3 samples, sample 0 of channel 1 is at planar position 3 and
            // interleaved position 1; for 2-byte samples those are byte offsets 6 and 2.
            const size_t planar = (c * sampleCount + i) * N;
            const size_t interleaved = (i * channelCount + c) * N;
            if (toPlanar)
            {
                std::memcpy(out + planar, in + interleaved, N);
            }
            else
            {
                std::memcpy(out + interleaved, in + planar, N);
            }
        }
    }
}

std::shared_ptr<Data> reorder(const std::shared_ptr<Data>& data, bool toPlanar)
{
    const Info& info = data->getInfo();
    // The description is copied unchanged and has no field for the order, so the caller must
    // remember which order a block is in.
    auto out = Data::create(info);
    const uint8_t* in = data->getData();
    uint8_t* p = out->getData();
    switch (getByteCount(info.type))
    {
    case 1:
        reorder<1>(in, p, info.sampleCount, info.channelCount, toPlanar);
        break;
    case 2:
        reorder<2>(in, p, info.sampleCount, info.channelCount, toPlanar);
        break;
    case 4:
        reorder<4>(in, p, info.sampleCount, info.channelCount, toPlanar);
        break;
    case 8:
        reorder<8>(in, p, info.sampleCount, info.channelCount, toPlanar);
        break;
    default:
        break;
    }
    return out;
}
} // namespace

std::shared_ptr<Data> Data::create(const Info& info)
{
    auto out = std::shared_ptr<Data>(new Data);
    out->_info = info;
    // Zero channels or zero samples give an empty buffer, not an error.
    out->_data.resize(size_t(info.channelCount) * info.sampleCount * Audio::getByteCount(info.type), 0);
    return out;
}

void Data::zero()
{
    std::fill(_data.begin(), _data.end(), 0);
}

bool Data::operator==(const Data& other) const
{
    // Samples are compared as bytes, so floating-point 0 and -0 differ, while a NaN equals another
    // with the same bits.
    return _info == other._info && _data == other._data;
}

bool Data::operator!=(const Data& other) const
{
    return !(*this == other);
}

void Data::volume(const uint8_t* in, uint8_t* out, float volume, size_t sampleCount, uint8_t channelCount,
                  Type type)
{
    // Both buffers must hold this many samples of the given type; nothing here can check their
    // size.
    const size_t count = sampleCount * channelCount;
    switch (type)
    {
    case Type::S8:
        scale<Type::S8>(in, out, volume, count);
        break;
    case Type::S16:
        scale<Type::S16>(in, out, volume, count);
        break;
    case Type::S32:
        scale<Type::S32>(in, out, volume, count);
        break;
    case Type::F32:
        scale<Type::F32>(in, out, volume, count);
        break;
    case Type::F64:
        scale<Type::F64>(in, out, volume, count);
        break;
    default:
        break;
    }
}

std::shared_ptr<Data> Data::convert(const std::shared_ptr<Data>& data, Type type)
{
    const Info& info = data->getInfo();
    auto out = create(Info(info.channelCount, type, info.sampleRate, info.sampleCount));
    const size_t count = size_t(info.channelCount) * info.sampleCount;
    const uint8_t* in = data->getData();
    uint8_t* p = out->getData();
    if (info.type == type)
    {
        // An empty vector may return a null pointer, which memcpy does not accept even for zero
        // bytes. The same type still yields a separate copy, so changing the result never touches
        // the source.
        if (!out->_data.empty())
        {
            std::memcpy(p, in, out->_data.size());
        }
        return out;
    }
    switch (info.type)
    {
    case Type::S8:
        convertFrom<Type::S8>(in, p, type, count);
        break;
    case Type::S16:
        convertFrom<Type::S16>(in, p, type, count);
        break;
    case Type::S32:
        convertFrom<Type::S32>(in, p, type, count);
        break;
    case Type::F32:
        convertFrom<Type::F32>(in, p, type, count);
        break;
    case Type::F64:
        convertFrom<Type::F64>(in, p, type, count);
        break;
    default:
        break;
    }
    return out;
}

std::shared_ptr<Data> Data::planarInterleave(const std::shared_ptr<Data>& data)
{
    return reorder(data, false);
}

std::shared_ptr<Data> Data::planarDeinterleave(const std::shared_ptr<Data>& data)
{
    return reorder(data, true);
}
} // namespace zyl::AV::Audio
