/*
 * Converts runs of pixels, and whole images row by row, between pixel types. Templates generate
 * one routine for each ordered pair of types, and a table built on first use maps the two runtime
 * types to the matching routine. A routine reads a pixel into separate channels, maps the channel
 * layout, converts the values and writes them out. These routines expect words in the machine's
 * byte order, so the whole-image function swaps and mirrors a scratch copy of each source row
 * before the conversion and swaps the target's words after it.
 */
#include <zylAV/Image/PixelConvert.h>

#include <zylAV/Image/Bytes.h>
#include <zylAV/Image/Data.h>

#include <zylCore/Memory.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <map>
#include <vector>

namespace zyl::AV::Image
{
namespace
{
// Compile-time facts about a pixel type, so that the conversion loop settles its layout choices
// with if constexpr and no branch per pixel.
template <Type T> struct PixelTraits
{
    static constexpr DataType dataType = getDataType(T);
    static constexpr int channelCount = getChannelCount(T);
    static constexpr size_t byteCount = getByteCount(T);
    // Two channels are luminance and alpha, four are colour and alpha; alpha is the last channel
    // in both.
    static constexpr bool hasAlpha = 2 == channelCount || 4 == channelCount;
    using Value = ChannelValue<dataType>;
};

using Bytes::load;
using Bytes::store;

// Splits one pixel into c, which needs room for channelCount values.
template <Type T> inline void readPixel(const uint8_t* p, typename PixelTraits<T>::Value* c)
{
    if constexpr (Type::RGB_U10 == T)
    {
        // Red lies in bits 31..22, green in 21..12 and blue in 11..2 of a word in machine order.
        // The word 0xFFC00000 therefore gives 1023, 0, 0. The masks also keep the values within
        // the 1024 entries of the U10 lookup table.
        const uint32_t word = load<uint32_t>(p);
        c[0] = static_cast<uint16_t>((word >> 22) & 0x3FF);
        c[1] = static_cast<uint16_t>((word >> 12) & 0x3FF);
        c[2] = static_cast<uint16_t>((word >> 2) & 0x3FF);
    }
    else
    {
        using Value = typename PixelTraits<T>::Value;
        for (int k = 0; k < PixelTraits<T>::channelCount; ++k)
        {
            c[k] = load<Value>(p + k * sizeof(Value));
        }
    }
}

// The inverse of readPixel. For RGB_U10 the destination must already hold readable, initialized
// bytes, because the old word is read first.
template <Type T> inline void writePixel(uint8_t* p, const typename PixelTraits<T>::Value* c)
{
    if constexpr (Type::RGB_U10 == T)
    {
        // Bits 1..0 carry no data and are left as the caller had them.
        const uint32_t word = load<uint32_t>(p);
        // The channels are not masked here, so each must be at most 1023 or it would spill into
        // its neighbour. convertChannel keeps to that: U8 255 becomes 255 << 2 = 1020, and U16
        // 65535 becomes 65535 >> 6 = 1023.
        store<uint32_t>(p, (word & 3U) | (uint32_t(c[0]) << 22) | (uint32_t(c[1]) << 12) |
                               (uint32_t(c[2]) << 2));
    }
    else
    {
        using Value = typename PixelTraits<T>::Value;
        for (int k = 0; k < PixelTraits<T>::channelCount; ++k)
        {
            store<Value>(p + k * sizeof(Value), c[k]);
        }
    }
}

// One channel value from one data type to another, by the rule of
// convertChannel.
template <DataType In, DataType Out, typename = void> struct ChannelConverter
{
    // Gives convertChannel the same call form as the table lookups below, so the pixel loop need
    // not know which one it uses. U32 to F16 also comes here, since a table for it would need 2^32
    // entries.
    ChannelValue<Out> operator()(ChannelValue<In> in) const
    {
        ChannelValue<Out> out;
        convertChannel<In, Out>(in, out);
        return out;
    }
};

// Rounding to half costs far more than the rest of a conversion, and the
// narrow integer types have few values: look each one up in a table
// that the same rule filled once.
template <DataType In>
struct ChannelConverter<In, DataType::F16,
                        std::enable_if_t<!ChannelTraits<In>::isFloat && ChannelTraits<In>::bits <= 16>>
{
    const half* table = getTable();

    static const half* getTable()
    {
        // A function-local static is filled on the first call for this type, and the language
        // makes other threads wait until it is complete.
        static const std::vector<half> table = []
        {
            // One entry for each value from 0 to full scale: 256 for U8, 1024 for U10 and 65536
            // for U16.
            std::vector<half> out(size_t(ChannelTraits<In>::full()) + 1);
            // The index must be wider than 16 bits: a uint16_t would wrap to 0 before reaching
            // 65536 and the loop would not end.
            for (size_t i = 0; i < out.size(); ++i)
            {
                convertChannel<In, DataType::F16>(static_cast<ChannelValue<In>>(i), out[i]);
            }
            return out;
        }();
        // The pointer stays valid because the vector is const and lives until the program ends.
        return table.data();
    }

    half operator()(ChannelValue<In> in) const { return table[in]; }
};

// A half has 65536 bit patterns: the same holds the other way round for
// the narrow integer types.
template <DataType Out>
struct ChannelConverter<DataType::F16, Out,
                        std::enable_if_t<!ChannelTraits<Out>::isFloat && ChannelTraits<Out>::bits <= 16>>
{
    const ChannelValue<Out>* table = getTable();

    static const ChannelValue<Out>* getTable()
    {
        static const std::vector<ChannelValue<Out>> table = []
        {
            // Indexed by the bit pattern of the half, not by its numeric value, so negatives,
            // infinities and NaN have entries too. For U8, the pattern 0x3C00 (1.0) holds 255,
            // while the patterns of -1.0 and NaN hold 0.
            std::vector<ChannelValue<Out>> out(65536);
            for (size_t i = 0; i < out.size(); ++i)
            {
                // FromBits takes i as raw bits; a plain conversion would treat it as a number.
                convertChannel<DataType::F16, Out>(half(half::FromBits, static_cast<uint16_t>(i)), out[i]);
            }
            return out;
        }();
        return table.data();
    }

    ChannelValue<Out> operator()(half in) const { return table[in.bits()]; }
};

//! Converts a run of pixels: the channel layout is mapped in the
//! source data type (luminance, repeated luminance, alpha dropped or
//! made up at full scale), then every channel is converted.
template <Type In, Type Out> void convertPixels(const void* inP, void* outP, size_t count)
{
    using I = PixelTraits<In>;
    using O = PixelTraits<Out>;
    // Byte pointers let each side advance by its own pixel size.
    const uint8_t* in = static_cast<const uint8_t*>(inP);
    uint8_t* out = static_cast<uint8_t*>(outP);
    // Equal types need only a copy. RGB_U10 is excluded because a copy would overwrite bits 1..0
    // of the destination words, which writePixel keeps.
    if constexpr (In == Out && Type::RGB_U10 != In)
    {
        // memcpy requires valid pointers even for zero bytes, so an empty run with null buffers
        // must not reach it.
        if (count > 0)
        {
            std::memcpy(out, in, count * I::byteCount);
        }
    }
    else
    {
        // Made once per run, so that a table-based converter fetches its table pointer here and
        // not for every pixel.
        const ChannelConverter<I::dataType, O::dataType> channel;
        const typename O::Value full = ChannelTraits<O::dataType>::full();
        for (size_t i = 0; i < count; ++i, in += I::byteCount, out += O::byteCount)
        {
            typename I::Value src[I::channelCount];
            readPixel<In>(in, src);
            typename O::Value dst[O::channelCount];
            // The target has a single luminance channel, with or without alpha.
            if constexpr (O::channelCount <= 2)
            {
                if constexpr (I::channelCount <= 2)
                {
                    dst[0] = channel(src[0]);
                }
                else
                {
                    // The mean is taken before the conversion, at the source's precision. U8
                    // values 10, 20, 31 give 61 / 3 = 20, which becomes 20 << 8 = 5120 in U16.
                    dst[0] = channel(luminance<I::dataType>(src[0], src[1], src[2]));
                }
            }
            else
            {
                if constexpr (I::channelCount <= 2)
                {
                    dst[0] = dst[1] = dst[2] = channel(src[0]);
                }
                else
                {
                    dst[0] = channel(src[0]);
                    dst[1] = channel(src[1]);
                    dst[2] = channel(src[2]);
                }
            }
            // A source alpha is not read when the target has none, and the colour is not
            // multiplied by it.
            if constexpr (O::hasAlpha)
            {
                if constexpr (I::hasAlpha)
                {
                    // The last index differs between layouts: from LA to RGBA this moves channel 1
                    // to channel 3.
                    dst[O::channelCount - 1] = channel(src[I::channelCount - 1]);
                }
                else
                {
                    dst[O::channelCount - 1] = full;
                }
            }
            writePixel<Out>(out, dst);
        }
    }
}

// Every pixel type but None, and every ordered pair of them: the
// routines below are generated from these lists.
#define ZYL_PIXEL_TYPES(X)                                                                                   \
    X(L_U8)                                                                                                  \
    X(L_U16)                                                                                                 \
    X(L_U32)                                                                                                 \
    X(L_F16)                                                                                                 \
    X(L_F32)                                                                                                 \
    X(LA_U8)                                                                                                 \
    X(LA_U16)                                                                                                \
    X(LA_U32)                                                                                                \
    X(LA_F16)                                                                                                \
    X(LA_F32)                                                                                                \
    X(RGB_U8)                                                                                                \
    X(RGB_U10)                                                                                               \
    X(RGB_U16)                                                                                               \
    X(RGB_U32)                                                                                               \
    X(RGB_F16)                                                                                               \
    X(RGB_F32)                                                                                               \
    X(RGBA_U8)                                                                                               \
    X(RGBA_U16)                                                                                              \
    X(RGBA_U32)                                                                                              \
    X(RGBA_F16)                                                                                              \
    X(RGBA_F32)

// A second copy of the list is needed because the preprocessor does not expand a macro again
// inside its own expansion, so ZYL_PIXEL_TYPES cannot be nested to form pairs. Both lists must
// change together: a type absent from one loses its conversions in that direction, and convert
// then returns without writing.
#define ZYL_PIXEL_TYPES_FROM(X, IN)                                                                          \
    X(IN, L_U8)                                                                                              \
    X(IN, L_U16)                                                                                             \
    X(IN, L_U32)                                                                                             \
    X(IN, L_F16)                                                                                             \
    X(IN, L_F32)                                                                                             \
    X(IN, LA_U8)                                                                                             \
    X(IN, LA_U16)                                                                                            \
    X(IN, LA_U32)                                                                                            \
    X(IN, LA_F16)                                                                                            \
    X(IN, LA_F32)                                                                                            \
    X(IN, RGB_U8)                                                                                            \
    X(IN, RGB_U10)                                                                                           \
    X(IN, RGB_U16)                                                                                           \
    X(IN, RGB_U32)                                                                                           \
    X(IN, RGB_F16)                                                                                           \
    X(IN, RGB_F32)                                                                                           \
    X(IN, RGBA_U8)                                                                                           \
    X(IN, RGBA_U16)                                                                                          \
    X(IN, RGBA_U32)                                                                                          \
    X(IN, RGBA_F16)                                                                                          \
    X(IN, RGBA_F32)

// Pastes the two type names into a function name, such as convert_L_U8_RGB_F16, which the table
// entries below rebuild in the same way.
#define ZYL_CONVERT_FUNCTION(IN, OUT)                                                                        \
    void convert_##IN##_##OUT(const void* in, void* out, size_t count)                                       \
    {                                                                                                        \
        convertPixels<Type::IN, Type::OUT>(in, out, count);                                                  \
    }
#define ZYL_CONVERT_FUNCTIONS_FROM(IN) ZYL_PIXEL_TYPES_FROM(ZYL_CONVERT_FUNCTION, IN)

// Expands to 21 * 21 = 441 functions.
ZYL_PIXEL_TYPES(ZYL_CONVERT_FUNCTIONS_FROM)

#define ZYL_CONVERT_ENTRY(IN, OUT) {Type::OUT, convert_##IN##_##OUT},
#define ZYL_CONVERT_ENTRIES_FROM(IN) {Type::IN, {ZYL_PIXEL_TYPES_FROM(ZYL_CONVERT_ENTRY, IN)}},

using Function = std::function<void(const void*, void*, size_t)>;
using Table = std::map<Type, std::map<Type, Function>>;

// The outer key is the source type and the inner key the target type. The table is built on the
// first call and only read afterwards, so lookups need no lock.
const Table& getFunctions()
{
    static const Table functions = {ZYL_PIXEL_TYPES(ZYL_CONVERT_ENTRIES_FROM)};
    return functions;
}

#undef ZYL_CONVERT_ENTRIES_FROM
#undef ZYL_CONVERT_ENTRY
#undef ZYL_CONVERT_FUNCTIONS_FROM
#undef ZYL_CONVERT_FUNCTION
#undef ZYL_PIXEL_TYPES_FROM
#undef ZYL_PIXEL_TYPES
} // namespace

// The two lookups happen once per call, so their cost is spread over the run; pass whole rows
// rather than single pixels.
void convert(const void* in, Type inType, void* out, Type outType, size_t count)
{
    const Table& functions = getFunctions();
    // None has no entry on either level, so it ends in one of the two early returns with the
    // output untouched.
    const auto i = functions.find(inType);
    if (i == functions.end())
    {
        return;
    }
    const auto j = i->second.find(outType);
    if (j == i->second.end())
    {
        return;
    }
    j->second(in, out, count);
}

namespace
{
// The words whose bytes the byte order arranges: one 32-bit word per RGB_U10 pixel,
// else one per channel.
size_t getWordSize(Type type)
{
    // RGB_U10 is the exception because its three channels share a word: swapping it in smaller
    // units would scramble the fields.
    return Type::RGB_U10 == type ? 4 : getByteCount(getDataType(type));
}

size_t getWordCount(Type type, size_t width)
{
    // Together with getWordSize this covers the pixels of a row without padding: 10 pixels of
    // RGB_U16 are 30 words of 2 bytes, 10 of RGB_U10 are 10 words of 4.
    return Type::RGB_U10 == type ? width : width * getChannelCount(type);
}
} // namespace

// The layout written follows targetInfo; of the target itself only the byte count and the data
// pointer are used. Each row passes through the scratch buffer, so the source is never modified.
void convert(const Data& source, const Info& targetInfo, Data& target)
{
    const Info& sourceInfo = source.getInfo();
    const size_t w = targetInfo.size.w;
    const size_t h = targetInfo.size.h;
    const size_t scanlineByteCount = getScanlineByteCount(targetInfo);
    // Checked before the first write, so a throw leaves the target as it was. A larger target is
    // accepted and its extra bytes are not touched. Five RGB_U8 pixels at alignment 4 need 16
    // bytes for each row.
    if (sourceInfo.size != targetInfo.size || target.getDataByteCount() < scanlineByteCount * h)
    {
        throw std::invalid_argument("zyl::AV::Image::convert: the target does not match the source");
    }
    // A flip is needed only where the two flags differ; two images that are both stored bottom-up
    // keep their row order.
    const Mirror mirror(sourceInfo.layout.mirror.x != targetInfo.layout.mirror.x,
                        sourceInfo.layout.mirror.y != targetInfo.layout.mirror.y);
    const Core::Memory::Endian machine = Core::Memory::getEndian();
    const size_t pixelByteCount = getByteCount(sourceInfo.type);
    // Holds the pixels of one source row without its padding, and is reused for every row.
    std::vector<uint8_t> row(w * pixelByteCount);
    for (size_t y = 0; y < h; ++y)
    {
        // The step is the source's own row length, which may include padding, while only the pixel
        // bytes are copied. With mirror.y and h = 4, y = 0 reads row 3.
        memcpy(row.data(), source.getData() + (mirror.y ? h - 1 - y : y) * source.getScanlineByteCount(),
               row.size());
        // Must come before the conversion, which loads channels as machine-order values.
        if (sourceInfo.layout.endian != machine)
        {
            Core::Memory::endian(row.data(), getWordCount(sourceInfo.type, w), getWordSize(sourceInfo.type));
        }
        if (mirror.x)
        {
            // Stopping at w / 2 keeps the pairs from being swapped back. For w = 5 it swaps 0 with
            // 4 and 1 with 3, and pixel 2 stays.
            for (size_t x = 0; x < w / 2; ++x)
            {
                // Whole pixels trade places, so the channel order inside each one is preserved.
                std::swap_ranges(row.data() + x * pixelByteCount, row.data() + (x + 1) * pixelByteCount,
                                 row.data() + (w - 1 - x) * pixelByteCount);
            }
        }
        uint8_t* out = target.getData() + y * scanlineByteCount;
        // Clears the padding, and also bits 1..0 of RGB_U10 words, which the conversion would
        // otherwise carry over from the old contents. It must therefore precede the conversion.
        memset(out, 0, scanlineByteCount);
        convert(row.data(), sourceInfo.type, out, targetInfo.type, w);
        // Swapped in place once the values are final. The word count covers only the pixels, so
        // the padding is left out.
        if (targetInfo.layout.endian != machine)
        {
            Core::Memory::endian(out, getWordCount(targetInfo.type, w), getWordSize(targetInfo.type));
        }
    }
}
} // namespace zyl::AV::Image
