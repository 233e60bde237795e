/*
 * Builds the colour matrices for drawing images and converts the filter options to OpenGL values
 * and JSON. colorMatrix joins the three adjustments into one matrix, so the shader needs a single
 * multiplication. The matrices are laid out for row vectors, so in a product the leftmost one acts
 * first and offsets sit in element 3 of each column.
 */
#include <zylAV/Render2D/ImageOptions.h>

#include <zylAV/OpenGL/GL.h>

#include <picojson.h>

#include <sstream>
#include <stdexcept>

namespace zyl
{
namespace AV::Render2D
{
unsigned int toGL(ImageFilter value)
{
    switch (value)
    {
    case ImageFilter::Nearest:
        return GL_NEAREST;
    case ImageFilter::Linear:
        return GL_LINEAR;
    default:
        return 0;
    }
}

glm::mat4 brightnessMatrix(float r, float g, float b)
{
    glm::mat4 m(0.F);
    m[0][0] = r;
    m[1][1] = g;
    m[2][2] = b;
    m[3][3] = 1.F;
    return m;
}

glm::mat4 contrastMatrix(float r, float g, float b)
{
    glm::mat4 a(1.F);
    glm::mat4 c(1.F);
    for (int i = 0; i < 3; ++i)
    {
        a[i][3] = -.5F;
        c[i][3] = .5F;
    }
    const glm::mat4 s = brightnessMatrix(r, g, b);
    // Moves 0.5 to zero, scales, then moves it back: with a factor of 2, 0.75 becomes 1 and 0.5
    // stays put.
    return a * s * c;
}

glm::mat4 saturationMatrix(float r, float g, float b)
{
    // The weights add up to 1, so greys keep their value at any saturation. At 0, pure red becomes
    // 0.3086 in all three channels.
    const float wr = .3086F;
    const float wg = .6094F;
    const float wb = .0820F;
    glm::mat4 m(0.F);
    m[0][0] = r + (1.F - r) * wr;
    m[1][0] = m[2][0] = (1.F - r) * wr;
    m[1][1] = g + (1.F - g) * wg;
    m[0][1] = m[2][1] = (1.F - g) * wg;
    m[2][2] = b + (1.F - b) * wb;
    m[0][2] = m[1][2] = (1.F - b) * wb;
    m[3][3] = 1.F;
    return m;
}

// The order matters: with brightness and contrast both 2, 0.5 becomes 1 and then 1.5, while
// contrast first would give 1.
glm::mat4 colorMatrix(const ImageColor& value)
{
    return brightnessMatrix(value.brightness, value.brightness, value.brightness) *
           contrastMatrix(value.contrast, value.contrast, value.contrast) *
           saturationMatrix(value.saturation, value.saturation, value.saturation);
}
} // namespace AV::Render2D

ZYL_ENUM_IMPLEMENT(AV::Render2D::ImageChannel, "render_image_channel_none", "render_image_channel_red",
                   "render_image_channel_green", "render_image_channel_blue", "render_image_channel_alpha");
ZYL_ENUM_IMPLEMENT(AV::Render2D::ImageCache, "render_image_cache_atlas", "render_image_cache_dynamic");
ZYL_ENUM_IMPLEMENT_JSON(AV::Render2D::ImageFilter, "render_filter_nearest", "render_filter_linear");

picojson::value toJSON(const AV::Render2D::ImageFilterOptions& value)
{
    picojson::object out;
    out["Min"] = toJSON(value.min);
    out["Mag"] = toJSON(value.mag);
    return picojson::value(out);
}

// Members that are absent keep their value in out and unknown names are skipped. One filter may
// already have changed when the other one throws.
void fromJSON(const picojson::value& value, AV::Render2D::ImageFilterOptions& out)
{
    if (!value.is<picojson::object>())
    {
        throw std::invalid_argument("error_cannot_parse_the_value");
    }
    for (const auto& i : value.get<picojson::object>())
    {
        AV::Render2D::ImageFilter* filter = nullptr;
        if ("Min" == i.first)
        {
            filter = &out.min;
        }
        else if ("Mag" == i.first)
        {
            filter = &out.mag;
        }
        if (filter)
        {
            // get() throws the JSON library's type mismatch for anything else.
            std::stringstream ss(i.second.get<std::string>());
            ss >> *filter;
        }
    }
}
} // namespace zyl
