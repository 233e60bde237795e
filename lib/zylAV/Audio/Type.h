// Audio sample types and their ranges.
#pragma once

#include <zylCore/Range.h>

#include <cstddef>
#include <cstdint>

namespace zyl::AV::Audio
{
//! Integer samples are native-endian two's complement; the 8-bit type is signed.
enum class Type
{
    None,
    S8,
    S16,
    S32,
    F32,
    F64
};

// The maxima of the integer ranges are the full scale of sample conversions.
inline const Core::Range::Range<int8_t> S8Range(-128, 127);
inline const Core::Range::Range<int16_t> S16Range(-32768, 32767);
inline const Core::Range::Range<int32_t> S32Range(-2147483647 - 1, 2147483647);
inline const Core::Range::Range<float> F32Range(-1.F, 1.F);
inline const Core::Range::Range<double> F64Range(-1.0, 1.0);

//! Bytes per sample (0 for None and values outside the enumeration).
constexpr size_t getByteCount(Type value)
{
    switch (value)
    {
    case Type::S8:
        return 1;
    case Type::S16:
        return 2;
    case Type::S32:
        return 4;
    case Type::F32:
        return 4;
    case Type::F64:
        return 8;
    default:
        return 0;
    }
}
} // namespace zyl::AV::Audio
