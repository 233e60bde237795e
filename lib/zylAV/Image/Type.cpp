/*
 * Maps pixel types to and from the terms other code speaks in: channel counts with bit depths,
 * OpenGL transfer enumerants, and text names. The lookups are constant tables indexed by position,
 * so the order of the enumerators in the header decides what each one returns. A combination that
 * has no pixel type comes back as None, and None in turn gives 0 for both OpenGL values.
 */
#include <zylAV/Image/Type.h>

#include <Imath/half.h>
#include <picojson.h>

#include <array>

namespace zyl
{
namespace AV::Image
{
namespace
{
// The OpenGL enumerants of pixel transfers, kept here so that the
// pixel tables do not depend on the GL loader.
namespace GL
{
constexpr unsigned int RED = 0x1903;
constexpr unsigned int RG = 0x8227;
constexpr unsigned int RGB = 0x1907;
constexpr unsigned int RGBA = 0x1908;
constexpr unsigned int UNSIGNED_BYTE = 0x1401;
constexpr unsigned int UNSIGNED_SHORT = 0x1403;
constexpr unsigned int UNSIGNED_INT = 0x1405;
constexpr unsigned int HALF_FLOAT = 0x140B;
constexpr unsigned int FLOAT = 0x1406;
constexpr unsigned int UNSIGNED_INT_10_10_10_2 = 0x8036;
} // namespace GL
} // namespace

// Defined here and not inline in the header like the other ranges, because the header only
// declares half and a range of it needs the complete type.
const Core::Range::Range<half> F16Range(half(0.F), half(1.F));

Type getIntType(uint8_t channelCount, uint8_t bitDepth)
{
    // Rows are channel counts 1 to 4, columns the depths 8, 10, 16 and 32. Only RGB has a 10-bit
    // type: 3 channels at 10 bits give RGB_U10, 4 channels at 10 bits give None.
    static constexpr std::array<std::array<Type, 4>, 4> table = {{
        {Type::L_U8, Type::None, Type::L_U16, Type::L_U32},
        {Type::LA_U8, Type::None, Type::LA_U16, Type::LA_U32},
        {Type::RGB_U8, Type::RGB_U10, Type::RGB_U16, Type::RGB_U32},
        {Type::RGBA_U8, Type::None, Type::RGBA_U16, Type::RGBA_U32},
    }};
    size_t depth = 0;
    switch (bitDepth)
    {
    case 8:
        depth = 0;
        break;
    case 10:
        depth = 1;
        break;
    case 16:
        depth = 2;
        break;
    case 32:
        depth = 3;
        break;
    default:
        return Type::None;
    }
    // The count is tested before 1 is subtracted from it, so 0 or 5 channels never index the
    // table.
    return channelCount >= 1 && channelCount <= 4 ? table[channelCount - 1][depth] : Type::None;
}

Type getFloatType(uint8_t channelCount, uint8_t bitDepth)
{
    static constexpr std::array<std::array<Type, 2>, 4> table = {{
        {Type::L_F16, Type::L_F32},
        {Type::LA_F16, Type::LA_F32},
        {Type::RGB_F16, Type::RGB_F32},
        {Type::RGBA_F16, Type::RGBA_F32},
    }};
    // Both arguments are checked first, since the lookup below treats any depth other than 16 as
    // 32.
    if (channelCount < 1 || channelCount > 4 || (bitDepth != 16 && bitDepth != 32))
    {
        return Type::None;
    }
    return table[channelCount - 1][16 == bitDepth ? 0 : 1];
}

unsigned int getGLFormat(Type value)
{
    // Indexed by channel count, so LA_F32 with 2 channels gives RG, and None with 0 channels gives
    // 0.
    static constexpr std::array<unsigned int, 5> byChannelCount = {0, GL::RED, GL::RG, GL::RGB, GL::RGBA};
    // The packed 10-bit word travels as four components, its two low bits in the alpha place.
    return Type::RGB_U10 == value ? GL::RGBA : byChannelCount[getChannelCount(value)];
}

unsigned int getGLType(Type value)
{
    // Follows the order of DataType: RGB_F16 has data type F16, whose value is 5, and entry 5 is
    // HALF_FLOAT. A new data type needs its entry at the same position.
    static constexpr std::array<unsigned int, Tables::dataTypeCount> table = {0,
                                                                              GL::UNSIGNED_BYTE,
                                                                              GL::UNSIGNED_INT_10_10_10_2,
                                                                              GL::UNSIGNED_SHORT,
                                                                              GL::UNSIGNED_INT,
                                                                              GL::HALF_FLOAT,
                                                                              GL::FLOAT};
    return table[static_cast<size_t>(getDataType(value))];
}
} // namespace AV::Image

// The names stand in the order of the enumerators, so RGB_U10, with value 12, is the thirteenth. A
// type inserted in the enum needs its name inserted at the same place.
ZYL_ENUM_IMPLEMENT_JSON(AV::Image::Type, "av_image_type_none", "av_image_type_l_u8", "av_image_type_l_u16",
                        "av_image_type_l_u32", "av_image_type_l_f16", "av_image_type_l_f32",
                        "av_image_type_la_u8", "av_image_type_la_u16", "av_image_type_la_u32",
                        "av_image_type_la_f16", "av_image_type_la_f32", "av_image_type_rgb_u8",
                        "av_image_type_rgb_u10", "av_image_type_rgb_u16", "av_image_type_rgb_u32",
                        "av_image_type_rgb_f16", "av_image_type_rgb_f32", "av_image_type_rgba_u8",
                        "av_image_type_rgba_u16", "av_image_type_rgba_u32", "av_image_type_rgba_f16",
                        "av_image_type_rgba_f32");
ZYL_ENUM_IMPLEMENT(AV::Image::Channels, "av_channel_type_none", "av_channel_type_l", "av_channel_type_la",
                   "av_channel_type_rgb", "av_channel_type_rgba");
ZYL_ENUM_IMPLEMENT(AV::Image::DataType, "av_data_type_none", "av_data_type_u8", "av_data_type_u10",
                   "av_data_type_u16", "av_data_type_u32", "av_data_type_f16", "av_data_type_f32");
} // namespace zyl
