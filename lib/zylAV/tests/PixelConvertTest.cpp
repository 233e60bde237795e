/*
 * Checks pixel conversion between all pairs of image types. The helpers pack channel values held
 * as doubles into word-aligned buffers, call convert, and unpack the result with code of their
 * own, so convert is not checked against itself. Tables of exact values come first, then
 * properties that hold across type pairs: which bytes are written, how alpha is filled, what
 * survives a round trip. The last tests compare bulk conversion with the single-channel functions
 * and convert whole images with mirroring, row padding and byte order.
 */
#include <zylAV/Image/PixelConvert.h>

#include <zylAV/Image/Bytes.h>
#include <zylAV/Image/Data.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

using namespace zyl;
using namespace zyl::AV::Image;

namespace
{
// Channel values of one pixel as doubles, which hold every channel value exactly.
using Pixel = std::vector<double>;

// Casts the integers from 1 up to Type::Count, which requires the enumerators to be contiguous. A
// type added before Count joins the pairwise tests by itself, and the helpers below must then be
// able to pack and unpack it.
std::vector<Type> allTypes()
{
    std::vector<Type> out;
    for (int i = 1; i < static_cast<int>(Type::Count); ++i)
    {
        out.push_back(static_cast<Type>(i));
    }
    return out;
}

// Uses the stream operator of Type, so failure traces show readable type names.
std::string name(Type type)
{
    std::stringstream ss;
    ss << type;
    return ss.str();
}

using AV::Bytes::load;
using AV::Bytes::store;

// Unpacks one pixel into one double per channel. The pointer may have any alignment, as wider
// values go through load.
Pixel readPixel(Type type, const uint8_t* p)
{
    Pixel out(getChannelCount(type));
    for (size_t c = 0; c < out.size(); ++c)
    {
        switch (getDataType(type))
        {
        case DataType::U8:
            out[c] = p[c];
            break;
        case DataType::U10:
            // The three channels share one 32-bit word: shifts of 22, 12 and 2 for channels 0, 1
            // and 2. Bits 1 and 0 belong to no channel and are dropped here.
            out[c] = (load<uint32_t>(p) >> (22 - 10 * c)) & 0x3FF;
            break;
        case DataType::U16:
            out[c] = load<uint16_t>(p + 2 * c);
            break;
        case DataType::U32:
            out[c] = load<uint32_t>(p + 4 * c);
            break;
        case DataType::F16:
            out[c] = static_cast<float>(load<half>(p + 2 * c));
            break;
        case DataType::F32:
            out[c] = load<float>(p + 4 * c);
            break;
        default:
            break;
        }
    }
    return out;
}

// Inverse of readPixel. Values for integer types must be whole and in range, because the cast from
// double neither rounds nor clamps.
void writePixel(Type type, const Pixel& pixel, uint8_t* p)
{
    // Handled before the loop because the channels share a word; storing them one at a time would
    // overwrite the earlier ones. Bits 1 and 0 are written as zero.
    if (Type::RGB_U10 == type)
    {
        store<uint32_t>(p,
                        (uint32_t(pixel[0]) << 22) | (uint32_t(pixel[1]) << 12) | (uint32_t(pixel[2]) << 2));
        return;
    }
    for (size_t c = 0; c < pixel.size(); ++c)
    {
        switch (getDataType(type))
        {
        case DataType::U8:
            p[c] = static_cast<uint8_t>(pixel[c]);
            break;
        case DataType::U16:
            store(p + 2 * c, static_cast<uint16_t>(pixel[c]));
            break;
        case DataType::U32:
            store(p + 4 * c, static_cast<uint32_t>(pixel[c]));
            break;
        case DataType::F16:
            // Narrows twice, double to float to half, so an input that half cannot hold exactly
            // would no longer be the value the case states.
            store(p + 2 * c, half(static_cast<float>(pixel[c])));
            break;
        case DataType::F32:
            store(p + 4 * c, static_cast<float>(pixel[c]));
            break;
        default:
            break;
        }
    }
}

// Buffers of 32-bit words keep every channel aligned, as the conversion requires.
std::vector<uint32_t> makeBuffer(Type type, size_t count, uint8_t fill)
{
    // Rounds the pixel bytes up to whole words and adds two spare words that a correct conversion
    // leaves alone. Three RGB_U8 pixels take 9 bytes, so 3 words plus 2 give 20 bytes, 11 of them
    // behind the pixels.
    std::vector<uint32_t> out((getByteCount(type) * count + 3) / 4 + 2);
    std::memset(out.data(), fill, out.size() * 4);
    return out;
}

// Byte view of the word buffer; it is valid as long as the vector is not resized.
uint8_t* bytes(std::vector<uint32_t>& buffer)
{
    return reinterpret_cast<uint8_t*>(buffer.data());
}

// Packs the pixels back to back without row padding, as the run conversion expects them.
std::vector<uint32_t> makePixels(Type type, const std::vector<Pixel>& pixels)
{
    auto out = makeBuffer(type, pixels.size(), 0);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        writePixel(type, pixels[i], bytes(out) + i * getByteCount(type));
    }
    return out;
}

// Sends a single pixel through the public entry point, so table cases exercise the same function
// as the long runs.
Pixel convertOne(Type in, const Pixel& pixel, Type out)
{
    auto src = makePixels(in, {pixel});
    auto dst = makeBuffer(out, 1, 0);
    convert(src.data(), in, dst.data(), out, 1);
    return readPixel(out, bytes(dst));
}

// The value that means 1.0 in each data type. It is a double because a float would round
// 4294967295 up to 4294967296.
double fullScale(DataType type)
{
    switch (type)
    {
    case DataType::U8:
        return 255;
    case DataType::U10:
        return 1023;
    case DataType::U16:
        return 65535;
    case DataType::U32:
        return 4294967295.0;
    default:
        return 1.0;
    }
}

// Whatever is not F16 or F32 counts as an integer type, so a new float type has to be added here.
bool isInt(DataType type)
{
    return type != DataType::F16 && type != DataType::F32;
}

// A few pixels of a type, every channel different, spread over its range.
std::vector<Pixel> samplePixels(Type type)
{
    const DataType dataType = getDataType(type);
    // A type uses the first columns of each row, as many as it has channels. The rows contain both
    // ends of the range, where clamping and shifting errors show.
    const double fractions[][4] = {{0, 1, 0.5, 0.25}, {1, 0.25, 0, 0.5}, {0.3, 0.7, 1, 0}};
    std::vector<Pixel> out;
    for (const auto& row : fractions)
    {
        Pixel pixel;
        for (int c = 0; c < getChannelCount(type); ++c)
        {
            // The values must be ones the type can hold, or the exact comparisons later would
            // fail. Integers are floored, so 0.5 becomes 127 in U8. Floats pass through half, so
            // 0.3 becomes 0.300048828125, which F16 and F32 both store exactly.
            pixel.push_back(isInt(dataType) ? std::floor(row[c] * fullScale(dataType))
                                            : static_cast<float>(half(static_cast<float>(row[c]))));
        }
        out.push_back(pixel);
    }
    return out;
}

// One pixel in, one pixel out. Expected values are compared without tolerance, so they must be the
// exact double of the stored result.
struct Case
{
    Type in;
    Pixel inValue;
    Type out;
    Pixel expected;
};

constexpr double u32Max = 4294967295.0;
// Used only as an input. NaN is unequal to itself, so it could not serve as an expected value.
const double nanValue = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
} // namespace

TEST(PixelConvert, ChannelValuesAndLayouts)
{
    // Some rows fix the order of steps. RGB_U10 {1023, 1023, 1022} is averaged first, 3068 / 3 =
    // 1022, and then shifted by 6 to 65408. RGB_U32 with two channels of 3000000000 sums to more
    // than 32 bits hold and must still give 2000000000. The F16 mean of {1, 0, 0} is rounded to
    // half before it is widened, hence 0.333251953125. For L_F32 0.5 to L_U32 the product
    // 2147483647.5 must not be rounded up to 2147483648, as single precision would do.
    const Case cases[] = {
        // Integer to integer shifts, with no rounding and no replication.
        {Type::L_U8, {255}, Type::L_U16, {65280}},
        {Type::L_U8, {255}, Type::L_U32, {4278190080.0}},
        {Type::L_U8, {255}, Type::RGB_U10, {1020, 1020, 1020}},
        {Type::L_U16, {255}, Type::L_U8, {0}},
        {Type::L_U16, {256}, Type::L_U8, {1}},
        {Type::L_U16, {65535}, Type::L_U8, {255}},
        {Type::L_U32, {u32Max}, Type::L_U16, {65535}},
        {Type::RGB_U10, {1023, 3, 4}, Type::RGB_U8, {255, 0, 1}},
        {Type::RGB_U10, {1023, 1023, 0}, Type::RGB_U16, {65472, 65472, 0}},
        {Type::RGB_U10, {1023, 0, 0}, Type::RGB_U32, {1023.0 * 4194304.0, 0, 0}},
        {Type::RGB_U16, {65535, 64, 63}, Type::RGB_U10, {1023, 1, 0}},
        // Integer to float divides in single precision.
        {Type::L_U8, {255}, Type::L_F32, {1.0}},
        {Type::L_U8, {255}, Type::L_F16, {1.0}},
        {Type::L_U8, {128}, Type::L_F32, {128.F / 255.F}},
        {Type::L_U8, {1}, Type::L_F32, {1.F / 255.F}},
        {Type::L_U16, {32768}, Type::L_F32, {32768.F / 65535.F}},
        {Type::L_U32, {u32Max}, Type::L_F32, {1.0}},
        {Type::L_U32, {2147483648.0}, Type::L_F32, {0.5}},
        {Type::L_U32, {4294967040.0}, Type::L_F32, {std::nextafter(1.F, 0.F)}},
        {Type::L_U32, {4294967294.0}, Type::L_F32, {1.0}},
        {Type::RGB_U10, {1023, 511, 0}, Type::RGB_F32, {1.0, 511.F / 1023.F, 0.0}},
        // Float to integer scales, clamps and truncates.
        {Type::L_F32, {0.5}, Type::L_U8, {127}},
        {Type::L_F32, {0.5}, Type::L_U16, {32767}},
        {Type::L_F32, {0.5}, Type::L_U32, {2147483647}},
        {Type::L_F32, {0.5}, Type::RGB_U10, {511, 511, 511}},
        {Type::L_F32, {0.999}, Type::L_U8, {254}},
        {Type::L_F32, {1.F / 3.F}, Type::L_U8, {85}},
        {Type::L_F32, {1.F / 3.F}, Type::L_U32, {1431655807}},
        {Type::L_F32, {1.0}, Type::L_U32, {u32Max}},
        {Type::L_F32, {-0.25}, Type::L_U8, {0}},
        {Type::L_F32, {-0.25}, Type::L_U16, {0}},
        {Type::L_F32, {-0.25}, Type::L_U32, {0}},
        {Type::L_F32, {-0.001}, Type::L_U8, {0}},
        {Type::L_F32, {-0.5}, Type::RGB_U10, {0, 0, 0}},
        {Type::L_F32, {1.5}, Type::L_U8, {255}},
        {Type::L_F32, {2.0}, Type::L_U16, {65535}},
        {Type::L_F32, {inf}, Type::L_U8, {255}},
        {Type::L_F32, {inf}, Type::L_U32, {u32Max}},
        {Type::L_F32, {-inf}, Type::L_U32, {0}},
        {Type::L_F32, {nanValue}, Type::L_U8, {0}},
        {Type::L_F32, {nanValue}, Type::L_U32, {0}},
        {Type::L_F16, {65504}, Type::L_U8, {255}},
        {Type::L_F16, {65504}, Type::L_U16, {65535}},
        {Type::L_F16, {0.5}, Type::L_U32, {2147483647}},
        // Between the float types nothing is clamped; rounding to half is to nearest even.
        {Type::L_F32, {1.F / 3.F}, Type::L_F16, {0.333251953125}},
        {Type::L_F32, {70000}, Type::L_F16, {inf}},
        {Type::L_F32, {-2.5}, Type::L_F16, {-2.5}},
        {Type::L_F16, {-3.0}, Type::L_F32, {-3.0}},
        // Luminance: the mean in the source data type, then converted.
        {Type::RGB_U8, {10, 20, 31}, Type::LA_U8, {20, 255}},
        {Type::RGB_U8, {255, 255, 254}, Type::L_U8, {254}},
        {Type::RGB_U8, {0, 0, 2}, Type::L_U8, {0}},
        {Type::RGB_U8, {10, 20, 200}, Type::LA_U8, {76, 255}},
        {Type::RGBA_U8, {10, 20, 31, 40}, Type::LA_U8, {20, 40}},
        {Type::RGBA_U8, {10, 20, 200, 7}, Type::LA_U16, {76 * 256, 7 * 256}},
        {Type::RGBA_U8, {10, 20, 200, 7}, Type::LA_F32, {76.F / 255.F, 7.F / 255.F}},
        {Type::RGB_U10, {10, 20, 31}, Type::LA_U8, {5, 255}},
        {Type::RGB_U10, {1023, 1023, 1022}, Type::L_U16, {65408}},
        {Type::RGB_U10, {1023, 512, 3}, Type::L_U8, {128}},
        {Type::RGB_U16, {65535, 65535, 65535}, Type::L_U16, {65535}},
        {Type::RGB_U32, {u32Max, u32Max, u32Max}, Type::L_U32, {u32Max}},
        {Type::RGB_U32, {3000000000.0, 3000000000.0, 0}, Type::L_U32, {2000000000}},
        {Type::RGB_U32, {1, 1, 2}, Type::L_U32, {1}},
        {Type::RGB_F32, {0.1F, 0.2F, 0.3F}, Type::L_F32, {((0.1F + 0.2F) + 0.3F) / 3.F}},
        {Type::RGBA_F32, {1.0, 0.5, 0.0, 0.25}, Type::LA_U8, {127, 63}},
        {Type::RGB_F16, {1, 0, 0}, Type::L_F32, {0.333251953125}},
        {Type::RGB_F16, {1, 1, 1}, Type::LA_U32, {u32Max, u32Max}},
        // Luminance repeats; a missing alpha is the destination's full scale.
        {Type::LA_U8, {7, 9}, Type::RGBA_U16, {1792, 1792, 1792, 2304}},
        {Type::L_U8, {7}, Type::RGBA_U16, {1792, 1792, 1792, 65535}},
        {Type::L_U8, {200}, Type::RGBA_U8, {200, 200, 200, 255}},
        {Type::L_U8, {200}, Type::RGBA_U16, {51200, 51200, 51200, 65535}},
        {Type::L_F32, {0.25}, Type::LA_F16, {0.25, 1.0}},
        {Type::LA_U16, {65535, 0}, Type::RGBA_F32, {1.0, 1.0, 1.0, 0.0}},
        {Type::RGB_U10, {1, 2, 3}, Type::RGBA_U8, {0, 0, 0, 255}},
        {Type::RGB_U8, {1, 2, 3}, Type::RGBA_U32, {16777216, 33554432, 50331648, u32Max}},
        {Type::RGBA_U16, {1, 2, 3, 4}, Type::RGB_U8, {0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(name(c.in) + " to " + name(c.out));
        const Pixel result = convertOne(c.in, c.inValue, c.out);
        // Fatal, because the loop below indexes the expected channels by the size of the result.
        ASSERT_EQ(c.expected.size(), result.size());
        for (size_t i = 0; i < result.size(); ++i)
        {
            EXPECT_EQ(c.expected[i], result[i]) << "channel " << i;
        }
    }
}

TEST(PixelConvert, EveryPairWritesWholePixelsAndNothingElse)
{
    // Run each pair over two differently filled destinations: every byte of every
    // pixel must come out the same (bits 1..0 of RGB_U10 words must keep the fill),
    // and the bytes after the run must stay untouched.
    for (Type in : allTypes())
    {
        const auto pixels = samplePixels(in);
        const auto src = makePixels(in, pixels);
        for (Type out : allTypes())
        {
            SCOPED_TRACE(name(in) + " to " + name(out));
            const size_t byteCount = getByteCount(out) * pixels.size();
            // A byte that convert fails to write keeps its fill and so differs between the two
            // buffers, whatever the right value would be.
            auto zeros = makeBuffer(out, pixels.size(), 0x00);
            auto ones = makeBuffer(out, pixels.size(), 0xFF);
            convert(src.data(), in, zeros.data(), out, pixels.size());
            convert(src.data(), in, ones.data(), out, pixels.size());
            for (size_t i = 0; i < byteCount; ++i)
            {
                // Bits 1 and 0 of a little-endian word lie in its first byte, so for RGB_U10 the
                // mask is 3 at each fourth byte. Elsewhere it is 0 and the two checks on the kept
                // bits compare 0 with 0.
                const uint8_t keep = Type::RGB_U10 == out && 0 == i % 4 ? 3 : 0;
                ASSERT_EQ(bytes(zeros)[i] & ~keep, bytes(ones)[i] & ~keep) << "byte " << i;
                ASSERT_EQ(0, bytes(zeros)[i] & keep);
                ASSERT_EQ(keep, bytes(ones)[i] & keep);
            }
            // Runs to the end of the buffer, over the rounding bytes and the two spare words, to
            // catch writes past the last pixel.
            for (size_t i = byteCount; i < zeros.size() * 4; ++i)
            {
                ASSERT_EQ(0x00, bytes(zeros)[i]);
                ASSERT_EQ(0xFF, bytes(ones)[i]);
            }
        }
    }
}

TEST(PixelConvert, EveryPairFillsAMissingAlphaAtFullScale)
{
    for (Type in : allTypes())
    {
        const size_t inChannels = getChannelCount(in);
        // Types with two or four channels carry their own alpha, so nothing is filled in for them.
        if (2 == inChannels || 4 == inChannels)
            continue;
        for (Type out : allTypes())
        {
            const size_t outChannels = getChannelCount(out);
            if (2 != outChannels && 4 != outChannels)
                continue;
            SCOPED_TRACE(name(in) + " to " + name(out));
            for (const auto& pixel : samplePixels(in))
            {
                // Alpha is the last channel. It has to be the destination's full scale, such as
                // 255 for U8 or 1.0 for F32, and not the source's maximum shifted up, which would
                // give 65280 in U16.
                EXPECT_EQ(fullScale(getDataType(out)), convertOne(in, pixel, out).back());
            }
        }
    }
}

TEST(PixelConvert, RoundTripsThatKeepEveryValue)
{
    // Through a layout that keeps every channel and a data type that holds every
    // value, a pixel comes back unchanged.
    auto keepsLayout = [](Type a, Type b)
    {
        const int ca = getChannelCount(a);
        const int cb = getChannelCount(b);
        // The mean of three equal F32 values need not be that value again.
        const bool luminanceToColor = ca <= 2 && cb >= 3;
        // Going back takes the mean of three equal values. If that comes out one step low in F32,
        // an integer type truncates to the value below and F32 keeps the error, while F16 rounds
        // it away; so only F16 sources stay in.
        if (luminanceToColor && DataType::F32 == getDataType(b) && DataType::F16 != getDataType(a))
            return false;
        // One channel can be repeated and averaged back, and two or three channels fit into four.
        // Two into three would lose alpha, and three into one or two would lose the colors.
        return ca == cb || (1 == ca && cb > 1) || (2 == ca && 4 == cb) || (3 == ca && 4 == cb);
    };
    auto keepsData = [](DataType a, DataType b)
    {
        if (a == b)
            return true;
        // Widening shifts left and the way back shifts right by the same amount, so nothing is
        // lost: 255 in U8 becomes 1020 in U10 and then 255 again.
        if (isInt(a) && isInt(b))
            return getBitDepth(b) >= getBitDepth(a);
        // F32 has 24 significant bits, enough for U8, U10, U16 and F16 but not for U32. F16 with
        // its 11 bits is accepted only for F16 itself.
        return (DataType::F32 == b && DataType::U32 != a);
    };
    // Guards against the two filters rejecting all pairs, in which case the test would pass
    // without having converted anything.
    size_t pairs = 0;
    for (Type a : allTypes())
    {
        for (Type b : allTypes())
        {
            if (!keepsLayout(a, b) || !keepsData(getDataType(a), getDataType(b)))
                continue;
            SCOPED_TRACE(name(a) + " through " + name(b));
            ++pairs;
            const auto pixels = samplePixels(a);
            const auto src = makePixels(a, pixels);
            auto middle = makeBuffer(b, pixels.size(), 0);
            auto back = makeBuffer(a, pixels.size(), 0);
            // Out to the middle type and back into a separate buffer, so a second conversion that
            // does nothing cannot pass by leaving the original in place.
            convert(src.data(), a, middle.data(), b, pixels.size());
            convert(middle.data(), b, back.data(), a, pixels.size());
            for (size_t i = 0; i < pixels.size(); ++i)
            {
                EXPECT_EQ(pixels[i], readPixel(a, bytes(back) + i * getByteCount(a))) << "pixel " << i;
            }
        }
    }
    EXPECT_GT(pairs, 0U);
}

TEST(PixelConvert, SameTypeCopiesEveryBit)
{
    // Arbitrary bytes, NaN payloads and negative zero included.
    std::vector<uint32_t> src(16);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = 0x7FC01234U + static_cast<uint32_t>(i) * 0x9E3779B9U;
    // Negative zero and a signaling NaN when read as F32. A copy that passes through float
    // arithmetic could change such bits, while a plain copy keeps them.
    src[0] = 0x80000000U;
    src[1] = 0x7F800001U;
    for (Type type : allTypes())
    {
        SCOPED_TRACE(name(type));
        // As many whole pixels as fit into the 64 source bytes. For RGB_U8 that is 21 pixels or 63
        // bytes, which leaves the last word partly written.
        const size_t count = 64 / getByteCount(type);
        std::vector<uint32_t> dst(16, 0x01010101U);
        convert(src.data(), type, dst.data(), type, count);
        for (size_t i = 0; i < dst.size(); ++i)
        {
            if (Type::RGB_U10 == type)
            {
                // The upper 30 bits come from the source and bits 1 and 0 stay as they were in the
                // destination, which is 01 from the fill 0x01010101. A pixel is one word here, so
                // all 16 words are covered.
                EXPECT_EQ((src[i] & ~3U) | 1U, dst[i]);
            }
            else if (i < count * getByteCount(type) / 4)
            {
                // The index limit rounds down to words that were written completely: 63 bytes give
                // 15 words, and the mixed sixteenth is not compared.
                EXPECT_EQ(src[i], dst[i]);
            }
        }
    }
}

TEST(PixelConvert, NoneAndZeroCountWriteNothing)
{
    const std::vector<uint32_t> src(4, 0x12345678U);
    const std::vector<uint32_t> untouched(4, 0xA5A5A5A5U);
    for (Type type : allTypes())
    {
        // A fresh copy for each type. One comparison after the four calls is enough, since none of
        // them may write.
        auto dst = untouched;
        convert(src.data(), Type::None, dst.data(), type, 1);
        convert(src.data(), type, dst.data(), Type::None, 1);
        // A count of zero is also tried with types that differ, so the early exit cannot depend on
        // the copy path for equal types.
        convert(src.data(), type, dst.data(), Type::RGBA_F32, 0);
        convert(src.data(), Type::RGB_U8, dst.data(), type, 0);
        EXPECT_EQ(untouched, dst) << name(type);
    }
}

TEST(PixelConvert, ChannelValueFunctions)
{
    uint16_t u16 = 0;
    // The U8 value is shifted by 8 bits, 255 * 256 = 65280, and the next call shifts it back to
    // 255.
    convertChannel<DataType::U8, DataType::U16>(255, u16);
    EXPECT_EQ(65280, u16);
    uint8_t u8 = 0;
    convertChannel<DataType::U16, DataType::U8>(65280, u8);
    EXPECT_EQ(255, u8);
    float f = 0.F;
    convertChannel<DataType::U32, DataType::F32>(2147483648U, f);
    EXPECT_EQ(0.5F, f);
    uint32_t u32 = 0;
    convertChannel<DataType::F32, DataType::F32>(-0.F, f);
    // Tests the sign bit because -0 == 0 holds, so an equality check would accept a lost sign.
    EXPECT_TRUE(std::signbit(f));

    // A U32 value comes back through F32 with its low bits lost.
    for (const auto& [value, back] : std::vector<std::pair<uint32_t, uint32_t>>{
             {1, 0}, {255, 254}, {16777217, 16777215}, {2147483648U, 2147483647}})
    {
        // Dividing by the full scale in single precision amounts to dividing by 2^32, while the
        // way back multiplies by 2^32 - 1 and truncates. So 255 returns as 254.99..., which is
        // 254. 16777217 is first rounded to 16777216, the nearest float, and then comes back as
        // 16777215.
        convertChannel<DataType::U32, DataType::F32>(value, f);
        convertChannel<DataType::F32, DataType::U32>(f, u32);
        EXPECT_EQ(back, u32) << value;
    }

    // Integer means truncate: 764 / 3 is 254.67, so 254. Three times the U32 maximum needs more
    // than 32 bits for the sum before it is divided.
    EXPECT_EQ(254, luminance<DataType::U8>(255, 255, 254));
    EXPECT_EQ(1U, luminance<DataType::U32>(1, 1, 2));
    EXPECT_EQ(4294967295U, luminance<DataType::U32>(4294967295U, 4294967295U, 4294967295U));
    EXPECT_EQ(0.2F, luminance<DataType::F32>(0.1F, 0.2F, 0.3F));
    // Compared as bits: 0x3555 is the half nearest to one third, 0.333251953125.
    EXPECT_EQ(0x3555, luminance<DataType::F16>(half(1.F), half(0.F), half(0.F)).bits());
    // The sum has to start from the first channel. Starting from positive zero would turn the sum
    // of three negative zeros positive.
    EXPECT_TRUE(luminance<DataType::F16>(half(-0.F), half(-0.F), half(-0.F)).isNegative());
}

TEST(PixelConvert, TablesForHalfAgreeWithTheRule)
{
    // Every half bit pattern, and every U16 value, one pixel each.
    std::vector<uint16_t> values(65536);
    // The same 65536 values serve twice, as half bit patterns and as U16 numbers. As patterns they
    // include the infinities, NaNs and subnormals.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<uint16_t>(i);
    std::vector<uint8_t> u8(values.size());
    std::vector<uint16_t> u16(values.size());
    std::vector<uint16_t> f16(values.size());
    convert(values.data(), Type::L_F16, u8.data(), Type::L_U8, values.size());
    convert(values.data(), Type::L_F16, u16.data(), Type::L_U16, values.size());
    convert(values.data(), Type::L_U16, f16.data(), Type::L_F16, values.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Takes the bits as they are and does not convert the number: 0x3C00 becomes 1.0 and not
        // 15360.
        const half h(half::FromBits, values[i]);
        uint8_t expectedU8 = 0;
        uint16_t expectedU16 = 0;
        half expectedF16;
        // The single-channel functions give the reference, so the bulk results must agree with
        // them for all 65536 inputs.
        convertChannel<DataType::F16, DataType::U8>(h, expectedU8);
        convertChannel<DataType::F16, DataType::U16>(h, expectedU16);
        convertChannel<DataType::U16, DataType::F16>(values[i], expectedF16);
        // Fatal, so a wrong table stops at the first differing entry and does not report
        // thousands.
        ASSERT_EQ(expectedU8, u8[i]) << i;
        ASSERT_EQ(expectedU16, u16[i]) << i;
        ASSERT_EQ(expectedF16.bits(), f16[i]) << i;
    }
}

// Whole images as the writers get them past the GPU's size: rows and columns by the mirror
// flags of both sides, rows padded to the target's alignment, words in the target's order.
TEST(PixelConvert, WholeImagesTakeTheTargetsLayout)
{
    const auto msb = Core::Memory::Endian::MSB;
    struct Case
    {
        // Hides the Case of the unnamed namespace within this test; this one holds whole images as
        // bytes with their layouts.
        const char* name;
        Info source;
        std::vector<uint8_t> in; //!< Rows back to back, each padded to the source's alignment.
        Info target;
        std::vector<uint8_t> out;
    };
    // Two rows of three RGB_U8 pixels, 9 bytes a row. The numbers run on, so each output byte
    // shows which source byte it came from.
    const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // With both mirror flags set the last source row comes first, with its pixels in reverse: 16
    // 17 18, 13 14 15, 10 11 12. Channel order within a pixel stays. Each value is shifted into
    // the high byte, 16 becoming 16, 0 in MSB order, and the 18 bytes of a row are padded to 20.
    // In the ten-bit case 65535 >> 6 = 1023 and 0x8000 >> 6 = 512 form the word 0xFFC00800.
    const Case cases[] = {{"MirroredPaddedBigEndian",
                           Info(3, 2, Type::RGB_U8),
                           rgb,
                           Info(3, 2, Type::RGB_U16, Layout(Mirror(true, true), 4, msb)),
                           {16, 0, 17, 0, 18, 0, 13, 0, 14, 0, 15, 0, 10, 0, 11, 0, 12, 0, 0, 0,
                            7,  0, 8,  0, 9,  0, 4,  0, 5,  0, 6,  0, 1,  0, 2,  0, 3,  0, 0, 0}},
                          // Flags that agree cancel: nothing moves.
                          {"BothMirrored", Info(3, 2, Type::RGB_U8, Layout(Mirror(true, true))), rgb,
                           Info(3, 2, Type::RGB_U8, Layout(Mirror(true, true))), rgb},
                          {"BigEndianSource",
                           Info(1, 1, Type::RGB_U16, Layout(Mirror(), 1, msb)),
                           {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
                           Info(1, 1, Type::RGB_U16),
                           {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}},
                          // One word a pixel: R 1023, G 0, B 512.
                          {"TenBitWordBigEndian",
                           Info(1, 1, Type::RGB_U16),
                           {0xFF, 0xFF, 0, 0, 0, 0x80},
                           Info(1, 1, Type::RGB_U10, Layout(Mirror(), 4, msb)),
                           {0xFF, 0xC0, 0x08, 0x00}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto source = Data::create(c.source);
        // Fatal, because the copy below uses the size of the case's bytes; it also confirms the
        // row padding assumed in the table.
        ASSERT_EQ(c.in.size(), source->getDataByteCount());
        std::memcpy(source->getData(), c.in.data(), c.in.size());
        auto target = Data::create(c.target);
        // The expected padding and the unused bits of the ten-bit word are zero, so filling with
        // 0xEE proves that they are written. The pixel run conversion, in contrast, leaves those
        // two bits as they were.
        std::memset(target->getData(), 0xEE, target->getDataByteCount());
        AV::Image::convert(*source, c.target, *target);
        EXPECT_EQ(c.out,
                  std::vector<uint8_t>(target->getData(), target->getData() + target->getDataByteCount()));
    }

    // Both images have six pixels and 18 bytes, so comparing byte counts would not notice the
    // difference. Width and height have to be compared separately, and a mismatch throws instead
    // of scaling.
    auto source = Data::create(Info(3, 2, Type::RGB_U8));
    auto target = Data::create(Info(2, 3, Type::RGB_U8));
    EXPECT_THROW(AV::Image::convert(*source, target->getInfo(), *target), std::invalid_argument);
}
