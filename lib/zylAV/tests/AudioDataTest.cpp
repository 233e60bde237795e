/*
 * Checks audio sample buffers: creation, comparison, conversion between sample types, reordering
 * between interleaved and planar, and volume scaling. Typed vectors are copied bytewise into a
 * buffer, passed through the operation under test, and copied back out to be compared with literal
 * results. The expected numbers fix the rounding and clipping rules, so a change in either shows
 * up here. The tests share no state.
 */
#include <zylAV/Audio/Data.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zyl;
using namespace zyl::AV::Audio;

namespace
{
// T has to be the C++ type that matches the sample type, and the number of samples a multiple of
// the channels. Five samples in two channels would give two frames, room for four samples, and the
// copy would run past the buffer.
template <typename T>
std::shared_ptr<Data> makeData(Type type, uint8_t channels, const std::vector<T>& samples)
{
    auto out = Data::create(Info(channels, type, 48000, samples.size() / channels));
    std::memcpy(out->getData(), samples.data(), samples.size() * sizeof(T));
    return out;
}

template <typename T> std::vector<T> samples(const std::shared_ptr<Data>& data)
{
    // The division rounds down, so T has to divide the byte count or the copy below overruns the
    // vector. Reading as uint8_t fits whatever the sample type is.
    std::vector<T> out(data->getByteCount() / sizeof(T));
    std::memcpy(out.data(), data->getData(), data->getByteCount());
    return out;
}

template <typename In, typename Out> Out convertOne(Type in, In value, Type out)
{
    // One sample in one channel makes one frame; at() throws if the conversion gives no sample
    // back.
    return samples<Out>(Data::convert(makeData<In>(in, 1, {value}), out)).at(0);
}
} // namespace

TEST(AudioData, Create)
{
    auto data = Data::create(Info(2, Type::S16, 44100, 1024));
    // 1024 frames of 2 channels at 2 bytes each.
    ASSERT_EQ(4096U, data->getByteCount());
    EXPECT_EQ(std::vector<uint8_t>(4096, 0), samples<uint8_t>(data));
    EXPECT_EQ(0U, Data::create(Info(2, Type::None, 44100, 1024))->getByteCount());

    auto other = Data::create(Info(2, Type::S16, 44100, 1024));
    EXPECT_TRUE(*data == *other);
    other->getData()[7] = 1;
    EXPECT_TRUE(*data != *other);
    other->zero();
    EXPECT_TRUE(*data == *other);
    // Both buffers hold the same 4096 zero bytes, so only the sample rate in the information tells
    // them apart.
    EXPECT_TRUE(*data != *Data::create(Info(2, Type::S16, 48000, 1024)));
}

TEST(AudioData, ConvertBetweenIntegers)
{
    EXPECT_EQ(-32768, (convertOne<int8_t, int16_t>(Type::S8, -128, Type::S16)));
    EXPECT_EQ(-2147483647 - 1, (convertOne<int8_t, int32_t>(Type::S8, -128, Type::S32)));
    // Widening multiplies by a power of two and leaves the low bits zero, so the largest S8 gives
    // 2130706432 and not the largest S32.
    EXPECT_EQ(127 * 16777216, (convertOne<int8_t, int32_t>(Type::S8, 127, Type::S32)));
    EXPECT_EQ(-65536, (convertOne<int16_t, int32_t>(Type::S16, -1, Type::S32)));
    // Narrowing drops the fraction toward zero: -257 / 256 gives -1, where an arithmetic shift
    // would give -2. In the same way -1 becomes 0 below.
    EXPECT_EQ(-1, (convertOne<int16_t, int8_t>(Type::S16, -257, Type::S8)));
    EXPECT_EQ(0, (convertOne<int16_t, int8_t>(Type::S16, -1, Type::S8)));
    EXPECT_EQ(0, (convertOne<int16_t, int8_t>(Type::S16, 255, Type::S8)));
    EXPECT_EQ(-1, (convertOne<int32_t, int16_t>(Type::S32, -65536, Type::S16)));
    EXPECT_EQ(127, (convertOne<int32_t, int8_t>(Type::S32, 2147483647, Type::S8)));
}

TEST(AudioData, ConvertBetweenIntegersAndFloats)
{
    // Integers are divided by the largest positive value, so the lowest one lands slightly below
    // -1.
    EXPECT_EQ(-128.F / 127.F, (convertOne<int8_t, float>(Type::S8, -128, Type::F32)));
    EXPECT_EQ(1.0, (convertOne<int16_t, double>(Type::S16, 32767, Type::F64)));
    // As a float 2147483647 rounds to 2147483648, which makes this quotient exactly 0.5.
    EXPECT_EQ(1.F, (convertOne<int32_t, float>(Type::S32, 1073741824, Type::F32)) * 2.F);
    EXPECT_EQ(1.0 / 2147483647.0, (convertOne<int32_t, double>(Type::S32, 1, Type::F64)));

    // 0.5 * 32767 is 16383.5, and the fraction is dropped.
    EXPECT_EQ(16383, (convertOne<float, int16_t>(Type::F32, 0.5F, Type::S16)));
    EXPECT_EQ(1073741823, (convertOne<double, int32_t>(Type::F64, 0.5, Type::S32)));
    EXPECT_EQ(1073741824, (convertOne<float, int32_t>(Type::F32, 0.5F, Type::S32)));
    EXPECT_EQ(-128, (convertOne<double, int8_t>(Type::F64, -3.0, Type::S8)));
    // S32 has two columns because the scale is 2147483648 in float but exactly 2147483647 in
    // double: -1.0 gives the lowest S32 from F32, and one above it from F64. Values outside the
    // range clip at the type's limits.
    const struct
    {
        double value;
        int8_t s8;
        int16_t s16;
        int32_t s32FromF32;
        int32_t s32FromF64;
    } table[] = {
        {1.0, 127, 32767, 2147483647, 2147483647},
        {2.0, 127, 32767, 2147483647, 2147483647},
        {-1.0, -127, -32767, -2147483647 - 1, -2147483647},
        {-2.0, -128, -32768, -2147483647 - 1, -2147483647 - 1},
        {0.0, 0, 0, 0, 0},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.value);
        const float f = static_cast<float>(row.value);
        EXPECT_EQ(row.s8, (convertOne<float, int8_t>(Type::F32, f, Type::S8)));
        EXPECT_EQ(row.s8, (convertOne<double, int8_t>(Type::F64, row.value, Type::S8)));
        EXPECT_EQ(row.s16, (convertOne<float, int16_t>(Type::F32, f, Type::S16)));
        EXPECT_EQ(row.s16, (convertOne<double, int16_t>(Type::F64, row.value, Type::S16)));
        EXPECT_EQ(row.s32FromF32, (convertOne<float, int32_t>(Type::F32, f, Type::S32)));
        EXPECT_EQ(row.s32FromF64, (convertOne<double, int32_t>(Type::F64, row.value, Type::S32)));
    }
    EXPECT_EQ(0.1F, (convertOne<double, float>(Type::F64, 0.1, Type::F32)));
    // Widening is exact, so the float's rounding error stays and the result is not the double 0.1.
    EXPECT_EQ(double(0.1F), (convertOne<float, double>(Type::F32, 0.1F, Type::F64)));
}

TEST(AudioData, ConvertSameTypeAndNone)
{
    auto data = makeData<int16_t>(Type::S16, 2, {1, -2, 3, -4});
    auto copy = Data::convert(data, Type::S16);
    // Converting to the same type still gives a separate buffer, so changing the copy leaves the
    // source alone.
    EXPECT_NE(data.get(), copy.get());
    EXPECT_NE(data->getData(), copy->getData());
    EXPECT_TRUE(*data == *copy);

    auto fromNone = Data::convert(Data::create(Info(2, Type::None, 48000, 10)), Type::F32);
    EXPECT_EQ(Info(2, Type::F32, 48000, 10), fromNone->getInfo());
    // A source without samples becomes silence of the same length: 10 frames * 2 channels * 4
    // bytes.
    EXPECT_EQ(std::vector<uint8_t>(80, 0), samples<uint8_t>(fromNone));
    EXPECT_EQ(0U, Data::convert(data, Type::None)->getByteCount());
}

TEST(AudioData, PlanarOrder)
{
    auto interleaved = makeData<int16_t>(Type::S16, 2, {10, 20, 11, 21, 12, 22});
    auto planar = Data::planarDeinterleave(interleaved);
    EXPECT_EQ((std::vector<int16_t>{10, 11, 12, 20, 21, 22}), samples<int16_t>(planar));
    // The information does not record the order, so the caller has to remember which of the two a
    // buffer has.
    EXPECT_EQ(interleaved->getInfo(), planar->getInfo());
    EXPECT_TRUE(*interleaved == *Data::planarInterleave(planar));

    auto wide = makeData<double>(Type::F64, 3, {0, 1, 2, 10, 11, 12});
    EXPECT_EQ((std::vector<double>{0, 10, 1, 11, 2, 12}), samples<double>(Data::planarDeinterleave(wide)));
    EXPECT_EQ(0U, Data::planarDeinterleave(Data::create(Info(2, Type::None, 48000, 4)))->getByteCount());
}

TEST(AudioData, Volume)
{
    {
        std::vector<int16_t> in = {1001, -1001, 32767, -32768};
        std::vector<int16_t> out(4);
        // The two counts multiply to the four samples. Scaling drops the fraction toward zero:
        // 500.5 becomes 500 and -500.5 becomes -500.
        Data::volume(reinterpret_cast<const uint8_t*>(in.data()), reinterpret_cast<uint8_t*>(out.data()),
                     0.5F, 2, 2, Type::S16);
        EXPECT_EQ((std::vector<int16_t>{500, -500, 16383, -16384}), out);
        // Louder samples clip at the type's range instead of wrapping around.
        Data::volume(reinterpret_cast<const uint8_t*>(in.data()), reinterpret_cast<uint8_t*>(out.data()), 2.F,
                     4, 1, Type::S16);
        EXPECT_EQ((std::vector<int16_t>{2002, -2002, 32767, -32768}), out);
    }
    {
        std::vector<int8_t> samples = {-3, 100, -100, 7};
        auto* p = reinterpret_cast<uint8_t*>(samples.data());
        // Input and output may be the same buffer. The next call therefore starts from the halved
        // samples: 50 * 3 is 150, clipped to 127, and 3 * 3 is 9.
        Data::volume(p, p, 0.5F, 4, 1, Type::S8);
        EXPECT_EQ((std::vector<int8_t>{-1, 50, -50, 3}), samples);
        Data::volume(p, p, 3.F, 4, 1, Type::S8);
        EXPECT_EQ((std::vector<int8_t>{-3, 127, -128, 9}), samples);
    }
    {
        std::vector<int32_t> samples = {2147483647, -2147483647 - 1, 1000};
        auto* p = reinterpret_cast<uint8_t*>(samples.data());
        Data::volume(p, p, 4.F, 3, 1, Type::S32);
        EXPECT_EQ((std::vector<int32_t>{2147483647, -2147483647 - 1, 4000}), samples);
    }
    {
        std::vector<double> samples = {0.1, -2.0};
        auto* p = reinterpret_cast<uint8_t*>(samples.data());
        Data::volume(p, p, 0.1F, 1, 2, Type::F64);
        // The volume is a float, so the expected products use 0.1F widened to double.
        EXPECT_EQ((std::vector<double>{0.1 * double(0.1F), -2.0 * double(0.1F)}), samples);
        std::vector<float> floats = {0.5F, 3.F};
        auto* q = reinterpret_cast<uint8_t*>(floats.data());
        Data::volume(q, q, 2.F, 2, 1, Type::F32);
        // Floating point samples are not clipped: 3 * 2 stays 6.
        EXPECT_EQ((std::vector<float>{1.F, 6.F}), floats);
        // Without a sample type the buffer is left as it was.
        Data::volume(q, q, 2.F, 2, 1, Type::None);
        EXPECT_EQ((std::vector<float>{1.F, 6.F}), floats);
    }
}
