/*
 * Pins down the properties of each pixel type and the text forms of the enumerations. One table
 * lists the expected channels, depth, byte count and OpenGL constants per type, and a loop
 * compares the query functions with it and sends each label through the stream operators and back.
 * The remaining tests cover what the tables cannot: how much of a stream a read consumes, what bad
 * text or JSON does to the target value, and which types exist for a given channel count and bit
 * depth.
 */
#include <zylAV/Image/Type.h>

#include <Imath/half.h>
#include <gtest/gtest.h>
#include <picojson.h>

#include <sstream>
#include <stdexcept>

using namespace zyl;
using namespace zyl::AV::Image;

namespace
{
// The values are those of the OpenGL headers, written out here so that the test needs no OpenGL
// header and compares with fixed numbers.
constexpr unsigned int GL_RED = 0x1903;
constexpr unsigned int GL_RG = 0x8227;
constexpr unsigned int GL_RGB = 0x1907;
constexpr unsigned int GL_RGBA = 0x1908;
constexpr unsigned int GL_UNSIGNED_BYTE = 0x1401;
constexpr unsigned int GL_UNSIGNED_SHORT = 0x1403;
constexpr unsigned int GL_UNSIGNED_INT = 0x1405;
constexpr unsigned int GL_HALF_FLOAT = 0x140B;
constexpr unsigned int GL_FLOAT = 0x1406;
constexpr unsigned int GL_UNSIGNED_INT_10_10_10_2 = 0x8036;

// The expected answers for one type. The depth is per channel, while the byte count is for a whole
// pixel: RGBA_U16 has 16 bits and 8 bytes.
struct TypeRow
{
    Type type;
    const char* label;
    int channels;
    DataType dataType;
    int bits;
    size_t bytes;
    unsigned int glFormat;
    unsigned int glType;
};

// RGB_U10 is the row that breaks the pattern: its three 10-bit channels share one 4-byte word, and
// its OpenGL format is GL_RGBA because the packed 10_10_10_2 type has four components. For the
// other types the byte count is the channels times the bytes of the data type, such as 3 * 2 = 6
// for RGB_U16.
const TypeRow typeTable[] = {
    {Type::None, "av_image_type_none", 0, DataType::None, 0, 0, 0, 0},
    {Type::L_U8, "av_image_type_l_u8", 1, DataType::U8, 8, 1, GL_RED, GL_UNSIGNED_BYTE},
    {Type::L_U16, "av_image_type_l_u16", 1, DataType::U16, 16, 2, GL_RED, GL_UNSIGNED_SHORT},
    {Type::L_U32, "av_image_type_l_u32", 1, DataType::U32, 32, 4, GL_RED, GL_UNSIGNED_INT},
    {Type::L_F16, "av_image_type_l_f16", 1, DataType::F16, 16, 2, GL_RED, GL_HALF_FLOAT},
    {Type::L_F32, "av_image_type_l_f32", 1, DataType::F32, 32, 4, GL_RED, GL_FLOAT},
    {Type::LA_U8, "av_image_type_la_u8", 2, DataType::U8, 8, 2, GL_RG, GL_UNSIGNED_BYTE},
    {Type::LA_U16, "av_image_type_la_u16", 2, DataType::U16, 16, 4, GL_RG, GL_UNSIGNED_SHORT},
    {Type::LA_U32, "av_image_type_la_u32", 2, DataType::U32, 32, 8, GL_RG, GL_UNSIGNED_INT},
    {Type::LA_F16, "av_image_type_la_f16", 2, DataType::F16, 16, 4, GL_RG, GL_HALF_FLOAT},
    {Type::LA_F32, "av_image_type_la_f32", 2, DataType::F32, 32, 8, GL_RG, GL_FLOAT},
    {Type::RGB_U8, "av_image_type_rgb_u8", 3, DataType::U8, 8, 3, GL_RGB, GL_UNSIGNED_BYTE},
    {Type::RGB_U10, "av_image_type_rgb_u10", 3, DataType::U10, 10, 4, GL_RGBA, GL_UNSIGNED_INT_10_10_10_2},
    {Type::RGB_U16, "av_image_type_rgb_u16", 3, DataType::U16, 16, 6, GL_RGB, GL_UNSIGNED_SHORT},
    {Type::RGB_U32, "av_image_type_rgb_u32", 3, DataType::U32, 32, 12, GL_RGB, GL_UNSIGNED_INT},
    {Type::RGB_F16, "av_image_type_rgb_f16", 3, DataType::F16, 16, 6, GL_RGB, GL_HALF_FLOAT},
    {Type::RGB_F32, "av_image_type_rgb_f32", 3, DataType::F32, 32, 12, GL_RGB, GL_FLOAT},
    {Type::RGBA_U8, "av_image_type_rgba_u8", 4, DataType::U8, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE},
    {Type::RGBA_U16, "av_image_type_rgba_u16", 4, DataType::U16, 16, 8, GL_RGBA, GL_UNSIGNED_SHORT},
    {Type::RGBA_U32, "av_image_type_rgba_u32", 4, DataType::U32, 32, 16, GL_RGBA, GL_UNSIGNED_INT},
    {Type::RGBA_F16, "av_image_type_rgba_f16", 4, DataType::F16, 16, 8, GL_RGBA, GL_HALF_FLOAT},
    {Type::RGBA_F32, "av_image_type_rgba_f32", 4, DataType::F32, 32, 16, GL_RGBA, GL_FLOAT},
};
} // namespace

TEST(ImageType, TableOfEveryType)
{
    // A type added to the enumeration without a row here stops the test at once, so the table
    // cannot silently fall behind.
    ASSERT_EQ(static_cast<size_t>(Type::Count), sizeof(typeTable) / sizeof(typeTable[0]));
    for (const auto& row : typeTable)
    {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.channels, getChannelCount(row.type));
        EXPECT_EQ(row.dataType, getDataType(row.type));
        EXPECT_EQ(row.bits, getBitDepth(row.type));
        EXPECT_EQ(row.bytes, getByteCount(row.type));
        EXPECT_EQ(row.glFormat, getGLFormat(row.type));
        EXPECT_EQ(row.glType, getGLType(row.type));

        std::stringstream ss;
        ss << row.type;
        EXPECT_EQ(row.label, ss.str());
        // Starts as None so that, for the other types, a match proves the stream operator assigned
        // the value.
        Type back = Type::None;
        ss >> back;
        EXPECT_EQ(row.type, back);
        EXPECT_EQ(picojson::value(row.label), toJSON(row.type));
    }
}

// U10 takes 2 bytes as a data type of its own, though a whole RGB_U10 pixel takes only 4. Pixel
// sizes therefore cannot be had by multiplying the channels by this byte count for that type.
TEST(ImageType, DataTypeTable)
{
    const struct
    {
        DataType type;
        const char* label;
        size_t bytes;
        int bits;
    } table[] = {
        {DataType::None, "av_data_type_none", 0, 0}, {DataType::U8, "av_data_type_u8", 1, 8},
        {DataType::U10, "av_data_type_u10", 2, 10},  {DataType::U16, "av_data_type_u16", 2, 16},
        {DataType::U32, "av_data_type_u32", 4, 32},  {DataType::F16, "av_data_type_f16", 2, 16},
        {DataType::F32, "av_data_type_f32", 4, 32},
    };
    for (const auto& row : table)
    {
        EXPECT_EQ(row.bytes, getByteCount(row.type));
        EXPECT_EQ(row.bits, getBitDepth(row.type));
        std::stringstream ss;
        ss << row.type;
        EXPECT_EQ(row.label, ss.str());
        DataType back = DataType::None;
        ss >> back;
        EXPECT_EQ(row.type, back);
    }
    const char* channelLabels[] = {"av_channel_type_none", "av_channel_type_l", "av_channel_type_la",
                                   "av_channel_type_rgb", "av_channel_type_rgba"};
    // The index serves both as the enumerator's value and as the position of its label, so
    // reordering the enumeration breaks this test.
    for (int i = 0; i < 5; ++i)
    {
        std::stringstream ss;
        ss << static_cast<Channels>(i);
        EXPECT_EQ(channelLabels[i], ss.str());
        Channels back = Channels::None;
        ss >> back;
        EXPECT_EQ(static_cast<Channels>(i), back);
    }
}

TEST(ImageType, Ranges)
{
    // The integer maxima are 2^bits - 1, such as 2^10 - 1 = 1023 for U10. The floating-point
    // ranges end at 1 instead of at the largest value the format can hold.
    EXPECT_EQ(255, U8Range.max);
    EXPECT_EQ(1023, U10Range.max);
    EXPECT_EQ(4095, U12Range.max);
    EXPECT_EQ(65535, U16Range.max);
    EXPECT_EQ(4294967295U, U32Range.max);
    // 0x3C00 is the bit pattern of 1.0 in half precision; comparing the bits makes the check
    // exact.
    EXPECT_EQ(0x3C00, F16Range.max.bits());
    EXPECT_EQ(1.F, F32Range.max);
    EXPECT_EQ(0.F, F32Range.min);
}

TEST(ImageType, StreamReadsOneWordAndLeavesTheRest)
{
    // Leading spaces are skipped and reading stops at the space after the label. That space stays
    // in the stream, as the remainder shows, so several values can be read one after another.
    std::stringstream ss("  av_image_type_rgb_u16 rest");
    Type type = Type::None;
    ss >> type;
    EXPECT_EQ(Type::RGB_U16, type);
    std::string rest;
    std::getline(ss, rest);
    EXPECT_EQ(" rest", rest);
}

TEST(ImageType, BadLabelsThrowAndLeaveTheValue)
{
    // An empty stream, the wrong case, a missing prefix and a well-formed label of a type that
    // does not exist: labels must match in full and in case.
    for (const char* text : {"", "AV_IMAGE_TYPE_RGB_U16", "rgb_u16", "av_image_type_rgb_u12"})
    {
        SCOPED_TRACE(text);
        std::stringstream ss(text);
        // Neither the default None nor a value named in the texts, so an operator that cleared or
        // changed its target before throwing would be caught.
        Type type = Type::L_U8;
        try
        {
            ss >> type;
            ADD_FAILURE() << "no exception";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ("error_cannot_parse_the_value", e.what());
        }
        EXPECT_EQ(Type::L_U8, type);
    }
    std::stringstream ss("av_data_type_u11");
    DataType dataType = DataType::U8;
    EXPECT_THROW(ss >> dataType, std::invalid_argument);
    EXPECT_EQ(DataType::U8, dataType);
}

TEST(ImageType, JSON)
{
    Type type = Type::None;
    // Spaces around the label are accepted on both sides, unlike in the label itself.
    fromJSON(picojson::value(" av_image_type_l_f32 "), type);
    EXPECT_EQ(Type::L_F32, type);
    // A number, a boolean, null, an array and an object. The type read before must survive each
    // refusal, so the loop goes on using the same variable.
    for (const picojson::value& bad :
         {picojson::value(1.0), picojson::value(true), picojson::value(), picojson::value(picojson::array()),
          picojson::value(picojson::object())})
    {
        EXPECT_THROW(fromJSON(bad, type), std::invalid_argument);
        EXPECT_EQ(Type::L_F32, type);
    }
    EXPECT_THROW(fromJSON(picojson::value("av_image_type_x"), type), std::invalid_argument);
}

// Combinations without a matching type give None and do not throw or move to the nearest type. Ten
// bits exist only with three channels, twelve bits with none, and there is no 8-bit float: 3
// channels at 8 bits give RGB_U8 as an integer type but None as a float type. Channel counts of 0
// and 5 lie just outside the valid range.
TEST(ImageType, IntAndFloatTypes)
{
    const struct
    {
        uint8_t channels;
        uint8_t bits;
        Type intType;
        Type floatType;
    } table[] = {
        {1, 8, Type::L_U8, Type::None},          {1, 10, Type::None, Type::None},
        {1, 16, Type::L_U16, Type::L_F16},       {1, 32, Type::L_U32, Type::L_F32},
        {2, 8, Type::LA_U8, Type::None},         {2, 16, Type::LA_U16, Type::LA_F16},
        {2, 32, Type::LA_U32, Type::LA_F32},     {3, 8, Type::RGB_U8, Type::None},
        {3, 10, Type::RGB_U10, Type::None},      {3, 16, Type::RGB_U16, Type::RGB_F16},
        {3, 32, Type::RGB_U32, Type::RGB_F32},   {4, 8, Type::RGBA_U8, Type::None},
        {4, 10, Type::None, Type::None},         {4, 12, Type::None, Type::None},
        {4, 16, Type::RGBA_U16, Type::RGBA_F16}, {4, 32, Type::RGBA_U32, Type::RGBA_F32},
        {0, 8, Type::None, Type::None},          {5, 8, Type::None, Type::None},
        {5, 32, Type::None, Type::None},         {3, 0, Type::None, Type::None},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(std::to_string(row.channels) + " channels, " + std::to_string(row.bits) + " bits");
        EXPECT_EQ(row.intType, getIntType(row.channels, row.bits));
        EXPECT_EQ(row.floatType, getFloatType(row.channels, row.bits));
    }
}
