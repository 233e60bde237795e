/*
 * Checks the colour value type mostly through its text form: a string is parsed into a Color, the
 * colour is converted, labelled or zeroed, and the result is compared as text again or as raw
 * channel values. Comparing text covers the type and the channels in one step, while raw words are
 * read where bit positions matter. The HSV test works on plain float arrays and needs no Color
 * object. The tests share no state, so they can run in any order.
 */
#include <zylAV/Image/Color.h>

#include <gtest/gtest.h>
#include <picojson.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

using namespace zyl;
using namespace zyl::AV::Image;

namespace
{
std::string text(const Color& color)
{
    std::stringstream ss;
    ss << color;
    return ss.str();
}

Color parse(const std::string& value)
{
    std::stringstream ss(value);
    Color out;
    // Extraction throws by itself on bad text, so no stream state is checked here and callers can
    // test for the exception.
    ss >> out;
    return out;
}

std::vector<float> floats(const Color& color)
{
    std::vector<float> out(getChannelCount(color.getType()));
    // Copies one float per channel, so the colour must be of an F32 type. With RGBA_U8, four
    // channels would ask for 16 bytes from 4 bytes of data.
    std::memcpy(out.data(), color.getData(), out.size() * sizeof(float));
    return out;
}
} // namespace

TEST(Color, Construction)
{
    const Color none;
    EXPECT_EQ(Type::None, none.getType());
    EXPECT_EQ("av_image_type_none", text(none));
    EXPECT_EQ("", Color::getLabel(none, 2, true));

    EXPECT_EQ("av_image_type_rgba_u8 0 0 0 0", text(Color(Type::RGBA_U8)));
    const Color grey(0.5F, 0.5F, 0.5F, 1.F);
    EXPECT_EQ("av_image_type_rgba_f32 0.5 0.5 0.5 1", text(grey));
    EXPECT_EQ(picojson::value("av_image_type_rgba_f32 0.5 0.5 0.5 1"), toJSON(grey));
    EXPECT_EQ((std::vector<float>{0.25F, 0.5F, 0.75F}), floats(Color(0.25F, 0.5F, 0.75F)));

    Color copy = grey;
    copy.zero();
    EXPECT_EQ(Type::RGBA_F32, copy.getType());
    EXPECT_EQ((std::vector<float>{0, 0, 0, 0}), floats(copy));
    const uint8_t bytes[] = {1, 2, 3};
    Color rgb(Type::RGB_U8);
    rgb.setData(bytes);
    EXPECT_EQ("av_image_type_rgb_u8 1 2 3", text(rgb));
}

TEST(Color, Convert)
{
    // Luminance 0.5 is repeated into red, green and blue.
    EXPECT_EQ((std::vector<float>{0.5F, 0.5F, 0.5F, 1.F}),
              floats(parse("av_image_type_la_f16 0.5 1").convert(Type::RGBA_F32)));
    // L has no alpha, so the result is opaque; 255 / 255 gives 1.
    EXPECT_EQ((std::vector<float>{1.F, 1.F, 1.F, 1.F}),
              floats(parse("av_image_type_l_u8 255").convert(Type::RGBA_F32)));
    // Going from 8 to 10 bits acts as a shift by two: 255 becomes 1020 rather than 1023, and 128
    // becomes 512.
    EXPECT_EQ("av_image_type_rgb_u10 1020 512 0",
              text(parse("av_image_type_rgb_u8 255 128 0").convert(Type::RGB_U10)));
    EXPECT_EQ("av_image_type_none", text(Color(1.F, 0.F, 0.F).convert(Type::None)));
    EXPECT_EQ("av_image_type_rgba_f32 0 0 0 0", text(Color().convert(Type::RGBA_F32)));
    // A converted RGB_U10 colour starts from zero: its two low bits stay 0.
    const Color tenBit = Color(1.F, 1.F, 1.F).convert(Type::RGB_U10);
    uint32_t word = 0;
    std::memcpy(&word, tenBit.getData(), 4);
    // Three channels of 1023 fill bits 31 to 2.
    EXPECT_EQ(0xFFFFFFFCU, word);
}

TEST(Color, TextInput)
{
    EXPECT_EQ("av_image_type_rgb_u8 255 128 0", text(parse("av_image_type_rgb_u8 255 128 0")));
    // 256 does not fit 8 bits and is stored as 0 without an exception, whereas 65536 for a 16-bit
    // channel throws below.
    EXPECT_EQ("av_image_type_rgb_u8 0 0 0", text(parse("av_image_type_rgb_u8 256 0 0")));
    const Color tenBit = parse("av_image_type_rgb_u10 1023 512 0");
    uint32_t word = 0;
    std::memcpy(&word, tenBit.getData(), 4);
    // Red takes the top ten bits and green the next ten.
    EXPECT_EQ((1023U << 22) | (512U << 12), word);
    EXPECT_EQ("av_image_type_rgb_u10 1023 512 0", text(tenBit));
    // The nearest half float is 1365 / 4096 = 0.33325195, printed with six significant digits.
    EXPECT_EQ("av_image_type_l_f16 0.333252", text(parse("av_image_type_l_f16 0.33333333")));
    // 4294967295 has no exact float, so a detour through float would change it.
    EXPECT_EQ("av_image_type_la_u32 4294967295 7", text(parse("av_image_type_la_u32 4294967295 7")));

    // A missing channel throws after the type and the channels read so far are stored.
    Color partial;
    std::stringstream ss("av_image_type_rgb_u8 1 2");
    EXPECT_THROW(ss >> partial, std::ios_base::failure);
    EXPECT_EQ("av_image_type_rgb_u8 1 2 0", text(partial));

    Color unchanged(Type::L_U8);
    std::stringstream badType("av_image_type_bad 1");
    try
    {
        badType >> unchanged;
        ADD_FAILURE() << "no exception";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ("error_cannot_parse_the_value", e.what());
    }
    // An unknown type name must leave the target as it was, unlike a missing channel.
    EXPECT_EQ(Type::L_U8, unchanged.getType());
    for (const char* bad : {"av_image_type_l_u16 65536", "av_image_type_l_u8 x", "av_image_type_l_f32"})
    {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse(bad), std::ios_base::failure);
    }
}

TEST(Color, JSON)
{
    Color color;
    fromJSON(picojson::value("av_image_type_rgba_u16 1 2 3 4"), color);
    EXPECT_EQ("av_image_type_rgba_u16 1 2 3 4", text(color));
    EXPECT_THROW(fromJSON(picojson::value(1.0), color), std::invalid_argument);
    EXPECT_THROW(fromJSON(picojson::value("av_image_type_l_u8"), color), std::ios_base::failure);
}

TEST(Color, Label)
{
    // Padding widens integer channels to the digits of the type's maximum: 3 for 255, 5 for 65535,
    // 4 for 1023. The U32 row gets none, and floats follow the precision alone.
    const struct
    {
        const char* color;
        int precision;
        bool pad;
        const char* label;
    } table[] = {
        {"av_image_type_rgba_u8 255 128 0 255", 2, true, "255 128   0 255"},
        {"av_image_type_rgba_u8 255 128 0 255", 2, false, "255 128 0 255"},
        {"av_image_type_rgb_u16 0 65535 7", 2, true, "    0 65535     7"},
        {"av_image_type_rgb_u10 1 1023 20", 2, true, "   1 1023   20"},
        {"av_image_type_l_u32 7", 2, true, "7"},
        {"av_image_type_rgba_f32 0.5 0.25 0 1", 2, true, "0.50 0.25 0.00 1.00"},
        {"av_image_type_rgba_f32 0.5 0.25 0 1", 2, false, "0.50 0.25 0.00 1.00"},
        {"av_image_type_la_f16 0.5 1", 3, true, "0.500 1.000"},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.color);
        EXPECT_EQ(row.label, Color::getLabel(parse(row.color), row.precision, row.pad));
    }
}

TEST(Color, HSV)
{
    // Hue runs from 0 to 1 for a full turn. For {1, 0, 0.5} it is (0 - 0.5) / 6 = -0.0833, which
    // wraps to 0.9167. Grey and black have no hue and expect 0.
    const struct
    {
        float rgb[3];
        float hsv[3];
    } table[] = {
        {{1, 0, 0}, {0, 1, 1}},
        {{0, 1, 0}, {0.33333334F, 1, 1}},
        {{0, 0, 1}, {0.6666667F, 1, 1}},
        {{1, 1, 0}, {0.16666667F, 1, 1}},
        {{1, 0, 0.5F}, {0.9166667F, 1, 1}},
        {{0.5F, 0.5F, 0.5F}, {0, 0, 0.5F}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& row : table)
    {
        float hsv[3] = {-1, -1, -1};
        Color::rgbToHSV(row.rgb, hsv);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(row.hsv[i], hsv[i]) << row.rgb[0] << " " << row.rgb[1] << " " << row.rgb[2];
    }

    // Hue wraps by whole turns, so 1.25 equals 0.25 and -0.25 equals 0.75. A hue of 0.25 is 1.5
    // sixths, halfway from yellow to green, hence {0.5, 1, 0}. With saturation 0 the hue has no
    // effect.
    const struct
    {
        float hsv[3];
        float rgb[3];
    } back[] = {
        {{0, 1, 1}, {1, 0, 0}},
        {{1, 1, 1}, {1, 0, 0}},
        {{0.5F, 1, 1}, {0, 1, 1}},
        {{0.25F, 1, 1}, {0.5F, 1, 0}},
        {{1.25F, 1, 1}, {0.5F, 1, 0}},
        {{-0.25F, 1, 1}, {0.5F, 0, 1}},
        {{0.7F, 0, 0.3F}, {0.3F, 0.3F, 0.3F}},
        {{3.9F, 0, 1}, {1, 1, 1}},
    };
    for (const auto& row : back)
    {
        float rgb[3] = {-1, -1, -1};
        Color::hsvToRGB(row.hsv, rgb);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(row.rgb[i], rgb[i]) << row.hsv[0] << " " << row.hsv[1] << " " << row.hsv[2];
    }

    // NaN and huge hues stay defined.
    float rgb[3];
    const float nanHue[3] = {std::numeric_limits<float>::quiet_NaN(), 1, 1};
    // The call only has to return; no particular colour is expected for NaN.
    Color::hsvToRGB(nanHue, rgb);
    // A float this large has no fraction, so it is a whole number of turns and gives red.
    const float hugeHue[3] = {1e30F, 1, 1};
    Color::hsvToRGB(hugeHue, rgb);
    EXPECT_EQ(1.F, rgb[0]);
    EXPECT_EQ(0.F, rgb[1]);
    EXPECT_EQ(0.F, rgb[2]);
}
