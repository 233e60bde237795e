// Conversion of pixels between any two pixel types on the CPU, and the rule
// that it applies to single channel values.
#pragma once

#include <zylAV/Image/Type.h>

#include <Imath/half.h>

#include <cstddef>
#include <cstdint>

namespace zyl::AV::Image
{
//! How one channel of a data type is stored, and its full scale (the
//! maximum of the data type's range constant).
template <DataType> struct ChannelTraits;

template <> struct ChannelTraits<DataType::U8>
{
    using Type = uint8_t;
    static constexpr bool isFloat = false;
    static constexpr int bits = 8;
    static constexpr Type full() { return 255; }
};

//! A 10-bit field of an RGB_U10 word, held in 16 bits.
template <> struct ChannelTraits<DataType::U10>
{
    using Type = uint16_t;
    static constexpr bool isFloat = false;
    static constexpr int bits = 10;
    static constexpr Type full() { return 1023; }
};

template <> struct ChannelTraits<DataType::U16>
{
    using Type = uint16_t;
    static constexpr bool isFloat = false;
    static constexpr int bits = 16;
    static constexpr Type full() { return 65535; }
};

template <> struct ChannelTraits<DataType::U32>
{
    using Type = uint32_t;
    static constexpr bool isFloat = false;
    static constexpr int bits = 32;
    static constexpr Type full() { return 4294967295U; }
};

template <> struct ChannelTraits<DataType::F16>
{
    using Type = half;
    static constexpr bool isFloat = true;
    static constexpr int bits = 16;
    static constexpr Type full() { return half(half::FromBits, 0x3C00); }
};

template <> struct ChannelTraits<DataType::F32>
{
    using Type = float;
    static constexpr bool isFloat = true;
    static constexpr int bits = 32;
    static constexpr Type full() { return 1.F; }
};

template <DataType D> using ChannelValue = typename ChannelTraits<D>::Type;

//! Converts one channel value from one data type to another:
//! - integer to integer shifts by the difference of the bit depths;
//! - integer to float divides by the full scale in single precision
//!   (then rounds to the nearest half for F16);
//! - float to integer scales by the full scale (in double precision for
//!   U32), clamps into the range and then truncates; NaN gives 0;
//! - between the float types nothing is clamped.
template <DataType In, DataType Out> inline void convertChannel(ChannelValue<In> in, ChannelValue<Out>& out)
{
    using I = ChannelTraits<In>;
    using O = ChannelTraits<Out>;
    using OutType = ChannelValue<Out>;
    if constexpr (In == Out)
    {
        out = in;
    }
    else if constexpr (!I::isFloat && !O::isFloat)
    {
        if constexpr (I::bits < O::bits)
        {
            out = static_cast<OutType>(static_cast<uint32_t>(in) << (O::bits - I::bits));
        }
        else
        {
            out = static_cast<OutType>(in >> (I::bits - O::bits));
        }
    }
    else if constexpr (!I::isFloat)
    {
        out = OutType(static_cast<float>(in) / static_cast<float>(I::full()));
    }
    else if constexpr (O::isFloat)
    {
        out = OutType(static_cast<float>(in));
    }
    else if constexpr (O::bits == 32)
    {
        // Double precision keeps the product exact enough that 0.5 gives
        // 2147483647, not 2147483648.
        constexpr double full = static_cast<double>(O::full());
        const double product = static_cast<double>(static_cast<float>(in)) * full;
        out = static_cast<OutType>(product > 0.0 ? (product < full ? product : full) : 0.0);
    }
    else
    {
        // Clamping before truncating keeps out-of-range and infinite values
        // defined; the comparisons send NaN to 0.
        constexpr float full = static_cast<float>(O::full());
        const float product = static_cast<float>(in) * full;
        out = static_cast<OutType>(product > 0.F ? (product < full ? product : full) : 0.F);
    }
}

//! The unweighted mean of red, green and blue in their own data type:
//! the integer quotient for the integer types, single precision for the
//! float types (F16 rounded back to half).
template <DataType D>
inline ChannelValue<D> luminance(ChannelValue<D> r, ChannelValue<D> g, ChannelValue<D> b)
{
    if constexpr (DataType::U32 == D)
    {
        return static_cast<uint32_t>((uint64_t(r) + uint64_t(g) + uint64_t(b)) / 3U);
    }
    else if constexpr (!ChannelTraits<D>::isFloat)
    {
        return static_cast<ChannelValue<D>>((uint32_t(r) + uint32_t(g) + uint32_t(b)) / 3U);
    }
    else
    {
        return ChannelValue<D>(((static_cast<float>(r) + static_cast<float>(g)) + static_cast<float>(b)) /
                               3.F);
    }
}

//! Converts a run of pixels packed back to back from one type to another.
//! The buffers must not overlap and must be aligned to the size of one
//! channel (4 bytes for RGB_U10). Bits 1..0 of RGB_U10 destination words
//! keep their values. With None on either side nothing is written.
void convert(const void* in, Type inType, void* out, Type outType, size_t count);

class Data;
class Info;

//! Converts a whole image into a target of the same size, as the GPU conversion does for
//! such images, for pictures beyond the GPU's limits: the rows and columns follow the
//! mirror flags of the source and of the target, the rows are padded with zeros to the
//! target's alignment and the words are in the target's byte order. Throws
//! std::invalid_argument when the sizes differ or the target is too small for its info.
void convert(const Data& source, const Info& targetInfo, Data& target);
} // namespace zyl::AV::Image
