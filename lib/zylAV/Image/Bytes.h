// Reading and writing values at any byte address. memcpy keeps packed pixel and
// sample buffers free of alignment and aliasing questions; compilers turn it
// into a plain move.
#pragma once

#include <cstdint>
#include <cstring>

namespace zyl::AV::Bytes
{
template <typename T> inline T load(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <typename T> inline void store(uint8_t* p, T value)
{
    std::memcpy(p, &value, sizeof(T));
}
} // namespace zyl::AV::Bytes
