/*
 * Replaces a GPU conversion of 8-bit pixels by table look-ups. The constructor runs a grey ramp
 * through the GPU converter three times and stores what came back, with a second table for the
 * swapped byte order of the 10-bit and half types. After that the tables are only read: process
 * checks that the request is one they cover, picks a row function and a byte order once, then runs
 * that function over the rows. The tables hold values already in their stored byte order, so the
 * inner loops never swap bytes.
 */
#include <zylAV/Image/ConvertAsGPU.h>

#include <zylAV/Image/Convert.h>
#include <zylAV/Image/Data.h>

#include <zylCore/Memory.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace zyl::AV::Image
{
namespace
{
// The kind of storage written, apart from the channel count. It selects both the row function and
// the set of tables.
enum class Target
{
    U8,
    U10,
    F16
};

// On false the two outputs are left as they were, so the caller must not use them.
bool getTarget(Type type, Target& target, size_t& channels)
{
    struct Entry
    {
        Type type;
        Target target;
        size_t channels;
    };
    static const Entry entries[] = {{Type::RGB_U8, Target::U8, 3},
                                    {Type::RGBA_U8, Target::U8, 4},
                                    {Type::RGB_U10, Target::U10, 3},
                                    {Type::RGB_F16, Target::F16, 3},
                                    {Type::RGBA_F16, Target::F16, 4}};
    for (const Entry& entry : entries)
    {
        if (entry.type == type)
        {
            target = entry.target;
            channels = entry.channels;
            return true;
        }
    }
    return false;
}

//! A row of one conversion: the tables of the target's byte order, the source and target rows
//! and their width.
struct Row
{
    const std::array<uint8_t, 256>& u8;
    const std::array<std::array<uint32_t, 256>, 3>& u10;
    const std::array<uint16_t, 256>& f16;
    const uint8_t* in;
    uint8_t* out;
    size_t w;
};

// In and Out are bytes per pixel, fixed at compile time so that the loop holds no test of the
// pixel layout.
template <size_t In, size_t Out> void convertU8Row(const Row& row)
{
    const uint8_t* in = row.in;
    uint8_t* out = row.out;
    for (size_t x = 0; x < row.w; ++x, in += In, out += Out)
    {
        out[0] = row.u8[in[0]];
        out[1] = row.u8[in[1]];
        out[2] = row.u8[in[2]];
        if constexpr (4 == Out)
        {
            // A source without alpha looks up 255, the full value, so even the missing channel
            // gets what the GPU made of it.
            out[3] = row.u8[4 == In ? in[3] : 255];
        }
    }
}

template <size_t In> void convertU10Row(const Row& row)
{
    const auto& r = row.u10[0];
    const auto& g = row.u10[1];
    const auto& b = row.u10[2];
    const uint8_t* in = row.in;
    uint8_t* out = row.out;
    for (size_t x = 0; x < row.w; ++x, in += In, out += 4)
    {
        // The shares occupy separate bits of the word, so OR joins them without carries. This
        // holds in either byte order, because a reversed share only moves its bytes.
        const uint32_t word = r[in[0]] | g[in[1]] | b[in[2]];
        std::memcpy(out, &word, 4);
    }
}

template <size_t In, size_t Out> void convertF16Row(const Row& row)
{
    const auto& values = row.f16;
    // The entry for 255 stands for a missing alpha and is already in the target's byte order.
    const uint16_t one = values[255];
    const uint8_t* in = row.in;
    uint8_t* out = row.out;
    for (size_t x = 0; x < row.w; ++x, in += In, out += Out * 2)
    {
        uint16_t pixel[Out];
        for (size_t c = 0; c < 3; ++c)
        {
            pixel[c] = values[in[c]];
        }
        if constexpr (4 == Out)
        {
            pixel[3] = 4 == In ? values[in[3]] : one;
        }
        std::memcpy(out, pixel, sizeof(pixel));
    }
}

typedef void (*RowFunction)(const Row&);

// Any channel count other than 3 selects the four-channel version; getTarget gives only 3 or 4.
template <size_t In> RowFunction getRowFunction(Target target, size_t channels)
{
    switch (target)
    {
    case Target::U8:
        return 3 == channels ? convertU8Row<In, 3> : convertU8Row<In, 4>;
    case Target::U10:
        return convertU10Row<In>;
    case Target::F16:
        return 3 == channels ? convertF16Row<In, 3> : convertF16Row<In, 4>;
    }
    return nullptr;
}
} // namespace

ConvertAsGPU::ConvertAsGPU(Convert& convert)
{
    // Grey: the three channels of a pixel take the same value, of which the GPU makes the same
    // in each.
    const Info rampInfo(256, 1, Type::RGB_U8);
    auto ramp = Data::create(rampInfo);
    for (size_t v = 0; v < 256; ++v)
    {
        for (size_t c = 0; c < 3; ++c)
        {
            ramp->getData()[v * 3 + c] = static_cast<uint8_t>(v);
        }
    }
    // Each target has the ramp's size, so the converter takes every pixel from its own texel and
    // entry v depends on value v alone.
    const Info u8Info(256, 1, Type::RGB_U8);
    auto u8 = Data::create(u8Info);
    convert.process(*ramp, u8Info, *u8);
    const Info u10Info(256, 1, Type::RGB_U10, Layout(Mirror(), 4, Core::Memory::Endian::LSB));
    auto u10 = Data::create(u10Info);
    convert.process(*ramp, u10Info, *u10);
    const Info f16Info(256, 1, Type::RGB_F16, Layout(Mirror(), 1, Core::Memory::getEndian()));
    auto f16 = Data::create(f16Info);
    convert.process(*ramp, f16Info, *f16);
    for (size_t v = 0; v < 256; ++v)
    {
        _u8[v] = u8->getData()[v * 3];
        // Built byte by byte from the least significant end, as the target was requested, so the
        // result does not depend on the machine's own order.
        uint32_t word = 0;
        for (size_t b = 0; b < 4; ++b)
        {
            word |= static_cast<uint32_t>(u10->getData()[v * 4 + b]) << (8 * b);
        }
        // The top ten bits are the first channel. The ramp is grey, so this one value serves all
        // three channels.
        const uint32_t value = word >> 22;
        for (size_t c = 0; c < 3; ++c)
        {
            // The words' bytes as the machine stores them, least significant first or most.
            const uint32_t share = value << (22 - c * 10);
            uint8_t bytes[4];
            for (size_t b = 0; b < 4; ++b)
            {
                // For value 1023 in the first channel the share is 0xFFC00000: the bytes 00 00 C0
                // FF go into the first table and, reversed, FF C0 00 00 into the second.
                bytes[b] = static_cast<uint8_t>(share >> (8 * b));
            }
            std::memcpy(&_u10[0][c][v], bytes, 4);
            std::reverse(bytes, bytes + 4);
            std::memcpy(&_u10[1][c][v], bytes, 4);
        }
        // A pixel of three halves takes 6 bytes, and its first half is enough for grey.
        std::memcpy(&_f16[0][v], f16->getData() + v * 6, 2);
        // Swaps the two bytes: 0x3C00 becomes 0x003C, the cast cutting off what the left shift
        // pushes above 16 bits.
        _f16[1][v] = static_cast<uint16_t>((_f16[0][v] >> 8) | (_f16[0][v] << 8));
    }
}

bool ConvertAsGPU::process(const Data& source, const Info& targetInfo, Data& target) const
{
    const Info& sourceInfo = source.getInfo();
    Target kind = Target::U8;
    size_t channels = 0;
    // Rows are copied in order and never flipped, so the mirror flags must agree. The row
    // alignments of source and target may differ, since each image finds its own rows.
    if ((sourceInfo.type != Type::RGB_U8 && sourceInfo.type != Type::RGBA_U8) ||
        !getTarget(targetInfo.type, kind, channels) || sourceInfo.size != targetInfo.size ||
        sourceInfo.layout.mirror != targetInfo.layout.mirror || target.getInfo() != targetInfo)
    {
        return false;
    }
    const RowFunction row = Type::RGB_U8 == sourceInfo.type ? getRowFunction<3>(kind, channels)
                                                            : getRowFunction<4>(kind, channels);
    // The GPU's bytes: RGB_U10 words most significant byte first for a big-endian target, the
    // halves swapped where the target's order is not the machine's.
    const bool other = Target::U10 == kind ? Core::Memory::Endian::MSB == targetInfo.layout.endian
                                           : targetInfo.layout.endian != Core::Memory::getEndian();
    for (uint16_t y = 0; y < targetInfo.size.h; ++y)
    {
        // The flags index the tables as 0 or 1, and each counts only for its own kind, so an 8-bit
        // target ignores byte order. Only the pixels of a row are written, not the padding after
        // them.
        row(Row{_u8, _u10[Target::U10 == kind && other], _f16[Target::F16 == kind && other],
                source.getData(y), target.getData(y), targetInfo.size.w});
    }
    return true;
}
} // namespace zyl::AV::Image
