// Amounts of memory for display, and the byte order of multi-byte words.
#pragma once

#include <zylCore/Enum.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace zyl
{
namespace Core::Memory
{
const size_t kilobyte = size_t(1) << 10;
const size_t megabyte = size_t(1) << 20;
const size_t gigabyte = size_t(1) << 30;
const size_t terabyte = size_t(1) << 40;

enum class Unit
{
    KB,
    MB,
    GB,
    TB,

    Count,
    First = KB
};

//! The count in the largest unit it reaches (kilobytes below that), with
//! two decimals and without the unit.
std::string getSizeLabel(size_t bytes);

//! The label of the unit that getSizeLabel() uses for the same count.
std::string getUnitLabel(size_t bytes);

enum class Endian
{
    MSB, //!< Most significant byte first
    LSB, //!< Least significant byte first

    Count,
    First = MSB
};

//! The byte order of the machine the code is built for.
constexpr Endian getEndian()
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return Endian::MSB;
#else
    return Endian::LSB;
#endif
}

namespace Detail
{
inline uint16_t swapBytes(uint16_t value)
{
    return __builtin_bswap16(value);
}
inline uint32_t swapBytes(uint32_t value)
{
    return __builtin_bswap32(value);
}
inline uint64_t swapBytes(uint64_t value)
{
    return __builtin_bswap64(value);
}

template <typename T> inline void swapWords(const uint8_t* in, uint8_t* out, size_t count)
{
    for (size_t i = 0; i < count; ++i, in += sizeof(T), out += sizeof(T))
    {
        T word;
        std::memcpy(&word, in, sizeof(T));
        word = swapBytes(word);
        std::memcpy(out, &word, sizeof(T));
    }
}
} // namespace Detail

namespace Detail
{
//! False, and nothing written, for a word size other than 2, 4 or 8.
inline bool swapWords(const void* in, void* out, size_t count, size_t wordSize)
{
    const uint8_t* from = static_cast<const uint8_t*>(in);
    uint8_t* to = static_cast<uint8_t*>(out);
    switch (wordSize)
    {
    case 2:
        swapWords<uint16_t>(from, to, count);
        return true;
    case 4:
        swapWords<uint32_t>(from, to, count);
        return true;
    case 8:
        swapWords<uint64_t>(from, to, count);
        return true;
    default:
        return false;
    }
}
} // namespace Detail

//! Reverses in place the bytes of each of count words of wordSize 2, 4 or
//! 8 bytes; other word sizes leave the data untouched.
inline void endian(void* data, size_t count, size_t wordSize)
{
    Detail::swapWords(data, data, count, wordSize);
}

//! Writes count words of in to out with the bytes of each word reversed,
//! for wordSize 2, 4 or 8; other word sizes copy the bytes unchanged. The
//! two buffers must not overlap.
inline void endian(const void* in, void* out, size_t count, size_t wordSize)
{
    if (!Detail::swapWords(in, out, count, wordSize) && count > 0 && wordSize > 0)
    {
        std::memcpy(out, in, count * wordSize);
    }
}
} // namespace Core::Memory

ZYL_ENUM_DECLARE(Core::Memory::Unit);
ZYL_ENUM_DECLARE(Core::Memory::Endian);
} // namespace zyl
