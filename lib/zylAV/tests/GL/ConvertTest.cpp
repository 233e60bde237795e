/*
 * Compares Image::Convert, which converts images with OpenGL, with the CPU conversion and with
 * expectations worked out in the tests. Sources come from makeSource or are filled in place, go
 * through the fixture's convert into a new zeroed image, and are mostly compared through
 * packedRows, which leaves padding out. One context and one converter serve a whole suite. The
 * last tests turn the comparison round and require the CPU paths to give the GPU's bytes.
 */
#include "GLTest.h"

#include <zylAV/Image/Convert.h>
#include <zylAV/Image/ConvertAsGPU.h>

#include <zylAV/Image/Data.h>
#include <zylAV/Image/PixelConvert.h>

#include <zylCore/Context.h>
#include <zylCore/ResourceSystem.h>

#include <algorithm>
#include <cmath>

using namespace zyl;
using namespace zyl::AV;
using Image::Type;

namespace
{
// The targets of the parameterised test. With its 7 source types these 21 make 147 pairs, each a
// test of its own.
const std::vector<Type> allTypes = {
    Type::L_U8,     Type::L_U16,    Type::L_U32,   Type::L_F16,   Type::L_F32,   Type::LA_U8,
    Type::LA_U16,   Type::LA_U32,   Type::LA_F16,  Type::LA_F32,  Type::RGB_U8,  Type::RGB_U10,
    Type::RGB_U16,  Type::RGB_U32,  Type::RGB_F16, Type::RGB_F32, Type::RGBA_U8, Type::RGBA_U16,
    Type::RGBA_U32, Type::RGBA_F16, Type::RGBA_F32};

std::string label(Type type)
{
    std::stringstream ss;
    ss << type;
    return ss.str();
}

//! The smallest step of a data type near full scale, as a fraction of it.
float quantum(Image::DataType type)
{
    switch (type)
    {
    case Image::DataType::U8:
        return 1.F / 255.F;
    case Image::DataType::U10:
        return 1.F / 1023.F;
    case Image::DataType::U16:
        return 1.F / 65535.F;
    // Half floats have 11 significant bits, so from 0.5 to 1 they lie 1/2048 apart.
    case Image::DataType::F16:
        return 1.F / 2048.F;
    default:
        // U32 is stored as single-precision floats on the GPU.
        return 1.F / 16777216.F;
    }
}

//! Pixels with every channel different, made from floats so that every
//! type holds them without clamping.
std::shared_ptr<Image::Data> makeSource(const Image::Info& info)
{
    const size_t w = info.size.w;
    std::vector<float> rgba(w * 4);
    auto out = Image::Data::create(info);
    std::vector<uint8_t> row(w * Image::getByteCount(info.type), 0);
    for (uint16_t y = 0; y < info.size.h; ++y)
    {
        for (size_t x = 0; x < w; ++x)
        {
            for (size_t c = 0; c < 4; ++c)
            {
                // Modulo 101 gives 0 to 100, so the values stay within 0 to 1, both ends included.
                // Pixel 1 of row 0 gets 0.37, 0.90, 0.42 and 0.95.
                rgba[x * 4 + c] = static_cast<float>((x * 37 + y * 11 + c * 53) % 101) / 100.F;
            }
        }
        // The conversion writes tightly packed pixels, so each row is made apart and then copied
        // to where the image's own row starts, whatever its alignment.
        Image::convert(rgba.data(), Type::RGBA_F32, row.data(), info.type, w);
        std::memcpy(out->getData(y), row.data(), row.size());
    }
    return out;
}

//! The rows of an image without their padding, first row first.
std::vector<uint8_t> packedRows(const Image::Data& data)
{
    // Seven RGB_U8 pixels aligned to 8 bytes lie in rows of 24 bytes, of which 21 are copied. That
    // lets images of different alignments be compared byte for byte.
    const size_t rowBytes = data.getWidth() * Image::getByteCount(data.getType());
    std::vector<uint8_t> out(rowBytes * data.getHeight());
    for (uint16_t y = 0; y < data.getHeight(); ++y)
    {
        std::memcpy(out.data() + y * rowBytes, data.getData(y), rowBytes);
    }
    return out;
}

// The context and converter are static and belong to the suite, not to one test, so what the
// converter keeps survives from one test to the next.
class ConvertTest : public Test::GLTest
{
public:
    static void SetUpTestSuite()
    {
        GLTest::SetUpTestSuite();
        // Without an OpenGL context every test fails in SetUp; making the converter would crash.
        if (HasFatalFailure())
        {
            return;
        }
        _context = Core::Context::create("zylAVGLTest");
        _convert = Image::Convert::create(_context->getSystemT<Core::ResourceSystem>());
    }

    static void TearDownTestSuite()
    {
        // The converter goes first, while the OpenGL context it was made with still exists.
        _convert.reset();
        _context.reset();
        GLTest::TearDownTestSuite();
    }

protected:
    //! Converts into a new image made from the target info.
    static std::shared_ptr<Image::Data> convert(const Image::Data& source, const Image::Info& info)
    {
        auto out = Image::Data::create(info);
        // Gives bytes that the conversion does not write a known value; the padding test expects 0
        // there.
        out->zero();
        _convert->process(source, info, *out);
        return out;
    }

    static inline std::shared_ptr<Core::Context> _context;
    static inline std::shared_ptr<Image::Convert> _convert;
};

// gtest treats this as a suite of its own and runs the inherited set-up and tear-down for it, so
// each of the two suites makes its own converter.
class ConvertTypes : public ConvertTest, public ::testing::WithParamInterface<std::tuple<Type, Type>>
{
};
} // namespace

TEST_P(ConvertTypes, MatchesTheCPUWithinRounding)
{
    const Type sourceType = std::get<0>(GetParam());
    const Type targetType = std::get<1>(GetParam());
    const uint16_t w = 7;
    const uint16_t h = 5;
    auto source = makeSource(Image::Info(w, h, sourceType));
    auto gpu = convert(*source, Image::Info(w, h, targetType));

    std::vector<uint8_t> cpu(w * h * Image::getByteCount(targetType), 0);
    // The whole image is passed as one run of 35 pixels, which needs rows that follow each other
    // without padding.
    Image::convert(source->getData(), sourceType, cpu.data(), targetType, w * h);
    const auto back = packedRows(*gpu);
    // The CPU truncates where the GPU rounds: the mean of three channels and the
    // shifts between integer types cost up to one step of the source type each,
    // the conversion to the target one step of the target type.
    const float tolerance =
        2.F * quantum(Image::getDataType(sourceType)) + quantum(Image::getDataType(targetType)) + 1e-6F;
    // From RGBA_U8 to L_U16 the tolerance is 2/255 + 1/65535 + 0.000001, about 0.00786: the
    // coarser type decides it.
    for (size_t i = 0; i < static_cast<size_t>(w * h); ++i)
    {
        for (int c = 0; c < Image::getChannelCount(targetType); ++c)
        {
            ASSERT_NEAR(channel(cpu, i, c, targetType), channel(back, i, c, targetType), tolerance)
                << "pixel " << i << " channel " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GPU, ConvertTypes,
                         ::testing::Combine(::testing::Values(Type::L_U8, Type::LA_F16, Type::RGB_U10,
                                                              Type::RGB_U16, Type::RGBA_U8, Type::RGBA_U32,
                                                              Type::RGBA_F32),
                                            ::testing::ValuesIn(allTypes)),
                         [](const auto& info) {
                             return label(std::get<0>(info.param)) + "_to_" + label(std::get<1>(info.param));
                         });

TEST_F(ConvertTest, SameTypeAndSizeChangesNoPixel)
{
    // An odd width and height: a conversion that stretched by a fraction of a
    // pixel or blended neighbours would change pixels near the far edges.
    for (Type type : {Type::RGBA_U8, Type::RGB_U8, Type::L_U8, Type::RGB_U10, Type::RGBA_U16, Type::RGB_F32})
    {
        // A row of 257 RGB_U8 pixels is 771 bytes, no multiple of 4, so a transfer at OpenGL's
        // default alignment would shear the image.
        auto source = makeSource(Image::Info(257, 131, type));
        auto target = convert(*source, source->getInfo());
        EXPECT_TRUE(*source == *target) << label(type);
    }
}

TEST_F(ConvertTest, MirrorFlagsOfSourceAndTargetFlip)
{
    const Image::Info plain(3, 2, Type::RGBA_U8);
    auto source = makeSource(plain);
    const auto pixel = [](const Image::Data& data, int x, int y)
    {
        uint32_t out = 0;
        std::memcpy(&out, data.getData(y) + x * 4, 4);
        return out;
    };
    // A flip is expected on each axis where the source and target flags differ; equal flags
    // cancel, as in the third case.
    struct Case
    {
        Image::Mirror source;
        Image::Mirror target;
        bool flipX;
        bool flipY;
    };
    for (const auto& test :
         {Case{{false, true}, {false, false}, false, true}, Case{{false, false}, {false, true}, false, true},
          Case{{false, true}, {false, true}, false, false}, Case{{true, false}, {false, false}, true, false},
          Case{{false, false}, {true, true}, true, true}})
    {
        auto mirrored = Image::Data::create(Image::Info(3, 2, Type::RGBA_U8, Image::Layout(test.source)));
        // The bytes stay the same and only the layout differs, so a flip can come from nothing but
        // the flags.
        std::memcpy(mirrored->getData(), source->getData(), source->getDataByteCount());
        auto target = convert(*mirrored, Image::Info(3, 2, Type::RGBA_U8, Image::Layout(test.target)));
        for (int y = 0; y < 2; ++y)
        {
            for (int x = 0; x < 3; ++x)
            {
                // With flipX the target's column 0 must hold the source's column 2, and with flipY
                // its row 0 holds row 1.
                EXPECT_EQ(pixel(*source, test.flipX ? 2 - x : x, test.flipY ? 1 - y : y),
                          pixel(*target, x, y))
                    << x << ", " << y;
            }
        }
    }
}

TEST_F(ConvertTest, RowsArePaddedToTheTargetAlignment)
{
    // 7 RGB_U8 pixels are 21 bytes; 5 is no OpenGL pack alignment.
    auto source = makeSource(Image::Info(7, 3, Type::RGBA_U8));
    std::vector<uint8_t> expected(7 * 3 * 3);
    Image::convert(source->getData(), Type::RGBA_U8, expected.data(), Type::RGB_U8, 7 * 3);
    for (int alignment : {1, 2, 4, 8, 5})
    {
        const Image::Info info(7, 3, Type::RGB_U8, Image::Layout(Image::Mirror(), alignment));
        auto target = convert(*source, info);
        // Rounds 21 up to the alignment: 24 bytes a row for 4 and 8, and 25 for 5, which makes 75
        // bytes in all. The ASSERT keeps the reads below from going on with a buffer of the wrong
        // size.
        ASSERT_EQ(3 * ((21 + alignment - 1) / alignment * alignment), target->getDataByteCount());
        EXPECT_EQ(expected, packedRows(*target)) << alignment;
        for (uint16_t y = 0; y < 3; ++y)
        {
            for (size_t i = 21; i < target->getScanlineByteCount(); ++i)
            {
                EXPECT_EQ(0, target->getData(y)[i]) << "padding of row " << y;
            }
        }
    }
}

TEST_F(ConvertTest, SourcesOfAnyRowAlignmentAreRead)
{
    // 3 RGB_U8 pixels are 9 bytes a row; OpenGL unpacks only to 1, 2, 4 or 8.
    for (int alignment : {1, 2, 4, 8, 5, 16})
    {
        const Image::Info info(3, 3, Type::RGB_U8, Image::Layout(Image::Mirror(), alignment));
        auto source = Image::Data::create(info);
        // Padding holds 0xEE, a value that no pixel has, as these run from 1 to 27, so padding
        // taken for pixels shows. The rows take 9, 10, 12, 16, 10 and 16 bytes in turn.
        std::memset(source->getData(), 0xEE, source->getDataByteCount());
        std::vector<uint8_t> expected(27);
        for (uint16_t y = 0; y < 3; ++y)
        {
            for (size_t i = 0; i < 9; ++i)
            {
                expected[y * 9 + i] = source->getData(y)[i] = static_cast<uint8_t>(y * 9 + i + 1);
            }
        }
        const auto target = convert(*source, Image::Info(3, 3, Type::RGB_U8));
        EXPECT_EQ(expected, packedRows(*target)) << alignment;
    }
}

TEST_F(ConvertTest, BigEndianTargetsSwapTheBytesOfEachWord)
{
    auto source = makeSource(Image::Info(5, 2, Type::RGBA_U16));
    struct Case
    {
        Type type;
        // The unit of the swap. RGB_U10 swaps 4 bytes because a whole pixel is one word; for
        // RGB_U8 it is 1, so the byte order must make no difference.
        size_t wordBytes;
    };
    for (const auto& test : {Case{Type::RGB_U16, 2}, Case{Type::RGBA_F16, 2}, Case{Type::RGB_F32, 4},
                             Case{Type::RGB_U10, 4}, Case{Type::RGB_U8, 1}})
    {
        auto lsb = packedRows(*convert(*source, Image::Info(5, 2, test.type)));
        const Image::Layout msbLayout(Image::Mirror(), 1, Core::Memory::Endian::MSB);
        auto msb = packedRows(*convert(*source, Image::Info(5, 2, test.type, msbLayout)));
        ASSERT_EQ(lsb.size(), msb.size());
        for (size_t i = 0; i < lsb.size(); i += test.wordBytes)
        {
            // The bytes 0 1 2 3 4 5 of an RGB_U16 pixel become 1 0 3 2 5 4.
            std::reverse(lsb.begin() + i, lsb.begin() + i + test.wordBytes);
        }
        EXPECT_EQ(lsb, msb) << label(test.type);
    }
}

TEST_F(ConvertTest, RGBU10WordsAreTheNearestTenBitValues)
{
    // Every tie between two 10-bit values, every 8-bit value and 16-bit values
    // close to ties. Each word must hold the nearest 10-bit values (ties to
    // even) of exactly the colour the shader sampled, which the same
    // conversion to RGBA_F32 shows.
    const uint16_t w = 2047;
    auto ramp = Image::Data::create(Image::Info(w, 2, Type::RGBA_F32));
    for (uint16_t x = 0; x < w; ++x)
    {
        // In the first row red is x/2046, which times 1023 is x/2: even x aim at a 10-bit value,
        // odd x halfway between two. Green runs the other way, and the constant blue is a tie too,
        // at 511.5.
        const float values[2][4] = {
            {static_cast<float>(x) / 2046.F, static_cast<float>(2046 - x) / 2046.F, .5F, 1.F},
            {static_cast<float>(x % 256) / 255.F, (32767.F + x) / 65535.F, (x % 1023 + .5F) / 1023.F, 1.F}};
        for (uint16_t y = 0; y < 2; ++y)
        {
            std::memcpy(ramp->getData(y) + x * 16, values[y], 16);
        }
    }
    for (Type type : {Type::RGBA_F32, Type::RGBA_U8, Type::RGBA_U16, Type::RGB_F16})
    {
        auto source = Image::Data::create(Image::Info(w, 2, type));
        Image::convert(ramp->getData(), Type::RGBA_F32, source->getData(), type, w * 2);
        // Both conversions start from the same source, so what the source type rounded away is in
        // both and is not taken for an error of the packing.
        const auto sampled = packedRows(*convert(*source, Image::Info(w, 2, Type::RGBA_F32)));
        const auto words = packedRows(*convert(*source, Image::Info(w, 2, Type::RGB_U10)));
        size_t differences = 0;
        for (size_t i = 0; i < static_cast<size_t>(w) * 2; ++i)
        {
            uint32_t expected = 0;
            for (int c = 0; c < 3; ++c)
            {
                float f = 0.F;
                std::memcpy(&f, sampled.data() + i * 16 + c * 4, 4);
                const float scaled = std::min(std::max(f, 0.F), 1.F) * 1023.F;
                // Red starts at bit 22, green at 12 and blue at 2; the lowest two bits stay 0. In
                // the default rounding mode nearbyint takes ties to even: 1.5 gives 2, and so does
                // 2.5.
                expected |= static_cast<uint32_t>(std::nearbyint(scaled)) << (22 - 10 * c);
            }
            uint32_t word = 0;
            std::memcpy(&word, words.data() + i * 4, 4);
            // The count rises at each wrong word, but only the first five are printed.
            if (word != expected && differences++ < 5)
            {
                ADD_FAILURE() << "pixel " << i << ": expected " << std::hex << expected << ", converted "
                              << word;
            }
        }
        EXPECT_EQ(0U, differences) << label(type);
    }
}

TEST_F(ConvertTest, ResizesKeepOrientationAndOnePixelTargetsWork)
{
    // Left half white, right half black, bottom row red.
    auto source = Image::Data::create(Image::Info(4, 4, Type::RGBA_U8));
    for (uint16_t y = 0; y < 4; ++y)
    {
        for (uint16_t x = 0; x < 4; ++x)
        {
            uint8_t* p = source->getData(y) + x * 4;
            const uint8_t v = x < 2 ? 255 : 0;
            p[0] = 0 == y ? 255 : v;
            p[1] = 0 == y ? 0 : v;
            p[2] = 0 == y ? 0 : v;
            p[3] = 255;
        }
    }
    auto half = convert(*source, Image::Info(2, 2, Type::RGBA_U8));
    EXPECT_EQ(255, half->getData(1)[0]);
    EXPECT_EQ(0, half->getData(1)[4]);
    EXPECT_EQ(255, half->getData(0)[0]);
    // The bottom left pixel mixes red with white, so its green lies between 0 and 255 and only a
    // bound is given. The bottom right one mixes red with black, and green is 0 in both.
    EXPECT_GT(half->getData(0)[1], 100);
    EXPECT_LT(half->getData(0)[5], 100);

    for (const auto& size : {Image::Size(1, 1), Image::Size(1, 4), Image::Size(4, 1)})
    {
        // With a size of one, a division by size less one would be a division by zero, which would
        // show here as an infinite or NaN value.
        auto small = convert(*source, Image::Info(size, Type::RGBA_F32));
        for (uint16_t y = 0; y < size.h; ++y)
        {
            for (uint16_t x = 0; x < size.w * 4; ++x)
            {
                float v = 0.F;
                std::memcpy(&v, small->getData(y) + x * 4, 4);
                EXPECT_TRUE(std::isfinite(v));
                EXPECT_GE(v, 0.F);
                EXPECT_LE(v, 1.F);
            }
        }
        // The alpha of an opaque source stays opaque.
        float alpha = 0.F;
        std::memcpy(&alpha, small->getData() + 12, 4);
        EXPECT_EQ(1.F, alpha);
    }
    auto column = convert(*source, Image::Info(1, 4, Type::RGBA_U8));
    EXPECT_EQ(255, column->getData(0)[0]);
    // A row of the single column covers white and black pixels alike, so green ends up near the
    // middle.
    EXPECT_GT(column->getData(3)[1], 100);
}

TEST_F(ConvertTest, ReusesItsObjectsWhileTheInfosStayTheSame)
{
    auto source = makeSource(Image::Info(6, 4, Type::RGBA_U8));
    // The converter leaves its framebuffer and source texture bound, so their names tell whether
    // it made new ones.
    const auto bound = []
    { return std::make_pair(getInteger(GL_FRAMEBUFFER_BINDING), getInteger(GL_TEXTURE_BINDING_2D)); };
    convert(*source, Image::Info(6, 4, Type::RGB_U16));
    const auto first = bound();
    convert(*source, Image::Info(6, 4, Type::RGB_U16));
    EXPECT_EQ(first, bound());

    // Replacements are made before the old objects go, so their names differ.
    convert(*source, Image::Info(3, 2, Type::RGB_U16));
    const auto resized = bound();
    EXPECT_NE(first.first, resized.first);
    // Only the target's size changed, so the framebuffer is new and the source texture stays.
    EXPECT_EQ(first.second, resized.second);

    // Six RGBA_U8 pixels are 24 bytes, already a multiple of 8, so the rows keep their size; the
    // different layout alone must bring a new texture. The pixels are not set, as only the object
    // names are looked at.
    auto aligned = Image::Data::create(Image::Info(6, 4, Type::RGBA_U8, Image::Layout(Image::Mirror(), 8)));
    convert(*aligned, Image::Info(3, 2, Type::RGB_U16));
    EXPECT_EQ(resized.first, bound().first);
    EXPECT_NE(resized.second, bound().second);
}

TEST_F(ConvertTest, RefusesATargetBufferTooSmallForItsInfo)
{
    auto source = makeSource(Image::Info(4, 4, Type::RGBA_U8));
    auto target = Image::Data::create(Image::Info(4, 4, Type::RGB_U8));
    // The info asks for 64 bytes, four rows of 16, and the target has 48. In the second call the
    // type fits, but rows of 12 bytes padded to 16 come to 64 again.
    EXPECT_THROW(_convert->process(*source, Image::Info(4, 4, Type::RGBA_U8), *target),
                 std::invalid_argument);
    EXPECT_THROW(_convert->process(
                     *source, Image::Info(4, 4, Type::RGB_U8, Image::Layout(Image::Mirror(), 8)), *target),
                 std::invalid_argument);
}

// Frames beyond the GPU's size are converted on the CPU: for the same frame both give the
// same bytes wherever the types hold the values exactly.
TEST_F(ConvertTest, TheCPUGivesTheSameImageInEveryLayout)
{
    const auto msb = Core::Memory::Endian::MSB;
    struct Case
    {
        Image::Info source;
        Image::Info target;
    };
    // Each pair keeps the channel type, so the bytes can be asked to match exactly. Between them
    // the cases cover mirroring on both axes, row alignment and big-endian words.
    const Case cases[] = {
        {Image::Info(5, 3, Type::RGBA_U16),
         Image::Info(5, 3, Type::RGB_U16, Image::Layout(Image::Mirror(true, true), 4, msb))},
        {Image::Info(5, 3, Type::RGB_U8, Image::Layout(Image::Mirror(false, true))),
         Image::Info(5, 3, Type::RGBA_U8, Image::Layout(Image::Mirror(), 4))},
        {Image::Info(5, 3, Type::RGBA_F32, Image::Layout(Image::Mirror(true, false), 8)),
         Image::Info(5, 3, Type::RGB_F32, Image::Layout(Image::Mirror(), 1, msb))},
        {Image::Info(5, 3, Type::L_U16),
         Image::Info(5, 3, Type::RGB_U16, Image::Layout(Image::Mirror(), 2, msb))}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(label(c.source.type) + " to " + label(c.target.type));
        auto source = makeSource(c.source);
        auto gpu = convert(*source, c.target);
        auto cpu = Image::Data::create(c.target);
        // This overload is given whole images and must apply mirror flags, alignment and byte
        // order, unlike the one for plain pointers, which is told only the types and a pixel
        // count.
        Image::convert(*source, c.target, *cpu);
        EXPECT_EQ(packedRows(*gpu), packedRows(*cpu));
    }
}

// The writers convert the commonest frames on the CPU in place of the GPU: every 8-bit value in
// every channel, in every byte order, alignment and orientation that they take, gives the GPU's
// bytes.
TEST_F(ConvertTest, TheCPUMakesTheGPUsBytesFromEightBitPixels)
{
    const auto msb = Core::Memory::Endian::MSB;
    const auto lsb = Core::Memory::Endian::LSB;
    const Image::ConvertAsGPU asGPU(*_convert);
    for (const Type sourceType : {Type::RGB_U8, Type::RGBA_U8})
    {
        // 256 pixels a row, each channel's values in another order, and an odd row count.
        const uint16_t w = 256;
        const uint16_t h = 3;
        // Source and target share the mirror flag; a flip between them is among the refused cases
        // below.
        for (const Image::Mirror mirror : {Image::Mirror(), Image::Mirror(false, true)})
        {
            const Image::Info sourceInfo(w, h, sourceType, Image::Layout(mirror, 1));
            auto source = Image::Data::create(sourceInfo);
            const size_t channels = Image::getChannelCount(sourceType);
            for (uint16_t y = 0; y < h; ++y)
            {
                for (size_t x = 0; x < w; ++x)
                {
                    for (size_t c = 0; c < channels; ++c)
                    {
                        // An odd factor modulo 256 takes each channel through all 256 values once
                        // a row. In row 0 green is 3x, so x = 86 gives 258, stored as 2.
                        source->getData(y)[x * channels + c] = static_cast<uint8_t>(x * (2 * c + 1) + y * 7);
                    }
                }
            }
            for (const Type targetType :
                 {Type::RGB_U8, Type::RGBA_U8, Type::RGB_U10, Type::RGB_F16, Type::RGBA_F16})
            {
                for (const auto endian : {lsb, msb})
                {
                    for (const int alignment : {1, 4})
                    {
                        const Image::Info targetInfo(w, h, targetType,
                                                     Image::Layout(mirror, alignment, endian));
                        SCOPED_TRACE(label(sourceType) + " to " + label(targetType) + " alignment " +
                                     std::to_string(alignment) + (msb == endian ? " MSB" : " LSB") +
                                     (mirror.y ? " mirrored" : ""));
                        auto gpu = convert(*source, targetInfo);
                        auto cpu = Image::Data::create(targetInfo);
                        cpu->zero();
                        // True means that the CPU made the image; on false the conversion is left
                        // to the GPU.
                        ASSERT_TRUE(asGPU.process(*source, targetInfo, *cpu));
                        EXPECT_EQ(packedRows(*gpu), packedRows(*cpu));
                    }
                }
            }
        }
    }

    // What it does not make as the GPU does is left to the GPU.
    const Image::Info rgba(4, 2, Type::RGBA_U8);
    auto source = Image::Data::create(rgba);
    // In turn a grey target, 16-bit channels, a change of size and a flip.
    const Image::Info other[] = {Image::Info(4, 2, Type::L_U8), Image::Info(4, 2, Type::RGBA_U16),
                                 Image::Info(2, 2, Type::RGB_U8),
                                 Image::Info(4, 2, Type::RGB_U8, Image::Layout(Image::Mirror(false, true)))};
    for (const auto& info : other)
    {
        auto target = Image::Data::create(info);
        EXPECT_FALSE(asGPU.process(*source, info, *target)) << label(info.type);
    }
    // The source type counts as well: 16-bit input is refused even for an RGB_U8 target, which
    // 8-bit input may have.
    auto u16 = Image::Data::create(Image::Info(4, 2, Type::RGBA_U16));
    auto target = Image::Data::create(Image::Info(4, 2, Type::RGB_U8));
    EXPECT_FALSE(asGPU.process(*u16, target->getInfo(), *target));
}
