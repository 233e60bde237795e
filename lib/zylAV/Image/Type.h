// Pixel types: a channel layout combined with a channel data type, and the
// tables that size, upload and convert pixel buffers.
#pragma once

#include <zylCore/Enum.h>
#include <zylCore/Range.h>

#include <Imath/ImathNamespace.h>

#include <cstddef>
#include <cstdint>

// Declared only, the way Imath's own half.h declares it: that header brings every x86 intrinsic
// and <iostream> with it, and few of the sources that name a pixel type compute with half values.
IMATH_INTERNAL_NAMESPACE_HEADER_ENTER
class half;
IMATH_INTERNAL_NAMESPACE_HEADER_EXIT
using half = IMATH_INTERNAL_NAMESPACE::half;

namespace zyl
{
namespace AV::Image
{
//! Pixel type. RGB_U10 is one 32-bit word per pixel: R in bits 31..22,
//! G in bits 21..12, B in bits 11..2; bits 1..0 carry no data.
enum class Type : int
{
    None,
    L_U8,
    L_U16,
    L_U32,
    L_F16,
    L_F32,
    LA_U8,
    LA_U16,
    LA_U32,
    LA_F16,
    LA_F32,
    RGB_U8,
    RGB_U10,
    RGB_U16,
    RGB_U32,
    RGB_F16,
    RGB_F32,
    RGBA_U8,
    RGBA_U16,
    RGBA_U32,
    RGBA_F16,
    RGBA_F32,

    Count,
    First = None
};

//! Channel layout; the numeric value is the channel count.
enum class Channels : int
{
    None,
    L,
    LA,
    RGB,
    RGBA,

    Count,
    First = None
};

enum class DataType : int
{
    None,
    U8,
    U10,
    U16,
    U32,
    F16,
    F32,

    Count,
    First = None
};

// Full scale of each data type: the floor and ceiling of every clamp in
// pixel conversion and the value of an alpha channel that has to be made up.
inline const Core::Range::Range<uint8_t> U8Range(0, 255);
inline const Core::Range::Range<uint16_t> U10Range(0, 1023);
inline const Core::Range::Range<uint16_t> U12Range(0, 4095);
inline const Core::Range::Range<uint16_t> U16Range(0, 65535);
inline const Core::Range::Range<uint32_t> U32Range(0, 4294967295U);
extern const Core::Range::Range<half> F16Range;
inline const Core::Range::Range<float> F32Range(0.F, 1.F);

namespace Tables
{
// Indexed by the enumerator's value; constant so that the conversion
// templates read the same tables at compile time.
inline constexpr uint8_t channelCount[] = {0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4};
inline constexpr DataType dataType[] = {
    DataType::None,                                                             //
    DataType::U8,   DataType::U16, DataType::U32, DataType::F16, DataType::F32, // L
    DataType::U8,   DataType::U16, DataType::U32, DataType::F16, DataType::F32, // LA
    DataType::U8,   DataType::U10, DataType::U16, DataType::U32, DataType::F16, DataType::F32,
    DataType::U8,   DataType::U16, DataType::U32, DataType::F16, DataType::F32}; // RGBA
inline constexpr size_t pixelByteCount[] = {0, 1, 2, 4,  2, 4,  2, 4, 8,  4, 8,
                                            3, 4, 6, 12, 6, 12, 4, 8, 16, 8, 16};
inline constexpr size_t channelByteCount[] = {0, 1, 2, 2, 4, 2, 4};
inline constexpr uint8_t bitDepth[] = {0, 8, 10, 16, 32, 16, 32};

constexpr size_t typeCount = static_cast<size_t>(Type::Count);
constexpr size_t dataTypeCount = static_cast<size_t>(DataType::Count);
static_assert(sizeof(channelCount) / sizeof(channelCount[0]) == typeCount);
static_assert(sizeof(dataType) / sizeof(dataType[0]) == typeCount);
static_assert(sizeof(pixelByteCount) / sizeof(pixelByteCount[0]) == typeCount);
static_assert(sizeof(channelByteCount) / sizeof(channelByteCount[0]) == dataTypeCount);
static_assert(sizeof(bitDepth) / sizeof(bitDepth[0]) == dataTypeCount);
} // namespace Tables

constexpr uint8_t getChannelCount(Type value)
{
    return Tables::channelCount[static_cast<size_t>(value)];
}

constexpr DataType getDataType(Type value)
{
    return Tables::dataType[static_cast<size_t>(value)];
}

//! Bytes per pixel (RGB_U10: 4).
constexpr size_t getByteCount(Type value)
{
    return Tables::pixelByteCount[static_cast<size_t>(value)];
}

//! Bytes per channel (U10: 2, its share of the table only).
constexpr size_t getByteCount(DataType value)
{
    return Tables::channelByteCount[static_cast<size_t>(value)];
}

//! Bits per channel.
constexpr uint8_t getBitDepth(DataType value)
{
    return Tables::bitDepth[static_cast<size_t>(value)];
}

constexpr uint8_t getBitDepth(Type value)
{
    return getBitDepth(getDataType(value));
}

//! The integer type of a channel count and a bit depth, or None.
Type getIntType(uint8_t channelCount, uint8_t bitDepth);

//! The float type of a channel count and a bit depth (16 or 32), or None.
Type getFloatType(uint8_t channelCount, uint8_t bitDepth);

//! The OpenGL pixel transfer format and type of a pixel type (0 for None).
unsigned int getGLFormat(Type);
unsigned int getGLType(Type);
} // namespace AV::Image

ZYL_ENUM_DECLARE_JSON(AV::Image::Type);
ZYL_ENUM_DECLARE(AV::Image::Channels);
ZYL_ENUM_DECLARE(AV::Image::DataType);
} // namespace zyl
