/*
 * Checks the numbers, GL enums and text that the 2D image options turn into. The matrix tests send
 * one sample colour through apply() and compare it with arithmetic written out beside it, so no GL
 * context is made here. The exposure test puts the returned constant back into its equation. The
 * last test writes values, reads them back and then feeds in wrong input, reusing one filter and
 * one picojson value on the way.
 */
#include <zylAV/Render2D/ImageOptions.h>
#include <zylAV/Render2D/ImagePrimitive.h>

#include <gtest/gtest.h>
#include <picojson.h>

#include <cmath>
#include <sstream>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::AV::Render2D;

namespace
{
//! A row colour vector (r, g, b, 1) times the matrix, as the shader applies it.
glm::vec4 apply(const glm::mat4& m, const glm::vec3& c)
{
    // With the vector on the left, GLM makes component i the dot product of column m[i] and (r, g,
    // b, 1). An offset therefore sits in m[i][3]; swapping the operands would apply the transpose.
    return glm::vec4(c, 1.F) * m;
}

void expectNear(const glm::vec3& expected, const glm::vec4& value, float tolerance = 1e-5F)
{
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(expected[i], value[i], tolerance) << i;
    }
}
} // namespace

TEST(Render2DImageOptions, ColorMatrices)
{
    for (const auto& m : {brightnessMatrix(1.F, 1.F, 1.F), contrastMatrix(1.F, 1.F, 1.F),
                          saturationMatrix(1.F, 1.F, 1.F), colorMatrix(ImageColor())})
    {
        for (int c = 0; c < 4; ++c)
        {
            for (int r = 0; r < 4; ++r)
            {
                EXPECT_NEAR(c == r ? 1.F : 0.F, m[c][r], 1e-6F) << c << " " << r;
            }
        }
    }

    const glm::vec3 color(.2F, .5F, .9F);
    const float grey = .3086F * color.r + .6094F * color.g + .0820F * color.b;
    expectNear(glm::vec3(grey), apply(saturationMatrix(0.F, 0.F, 0.F), color));
    expectNear(glm::vec3(.4F, 1.F, 1.8F), apply(brightnessMatrix(2.F, 2.F, 2.F), color));
    // Contrast scales about 0.5.
    expectNear(glm::vec3(-.1F, .5F, 1.3F), apply(contrastMatrix(2.F, 2.F, 2.F), color));

    // Brightness, then contrast, then saturation.
    ImageColor imageColor;
    // The steps give (.3, .75, 1.35), then (.4, .625, .925), then about .5802 in each channel.
    // Contrast before brightness would end at about .7052, so a swapped multiplication order fails
    // here.
    imageColor.brightness = 1.5F;
    imageColor.contrast = .5F;
    imageColor.saturation = 0.F;
    const glm::vec3 bright = color * 1.5F;
    const glm::vec3 contrast = (bright - glm::vec3(.5F)) * .5F + glm::vec3(.5F);
    const float expected = .3086F * contrast.r + .6094F * contrast.g + .0820F * contrast.b;
    expectNear(glm::vec3(expected), apply(colorMatrix(imageColor), color));
}

TEST(Render2DImageOptions, ExposureValues)
{
    ImageExposure exposure;
    exposure.exposure = 0.F;
    exposure.defog = 0.F;
    exposure.kneeLow = 0.F;
    exposure.kneeHigh = 5.F;
    auto values = getExposureValues(exposure);
    EXPECT_NEAR(5.5556F, values.v, 1e-3F);
    EXPECT_EQ(0.F, values.d);
    EXPECT_EQ(1.F, values.k);
    EXPECT_NEAR(.18487F, values.f, 1e-4F);
    // Here 31 is 2^5 - 2^0, from kneeHigh 5 and kneeLow 0. Putting f back gives ln(1 + 31 *
    // .18487) / .18487, about 10.3137.
    EXPECT_NEAR(10.3137083F, std::log(1.F + 31.F * values.f) / values.f, 1e-3F);

    // A knee so long that the search first doubles past 1.
    exposure.exposure = 1.F;
    exposure.defog = .1F;
    exposure.kneeLow = 0.F;
    exposure.kneeHigh = 16.F;
    values = getExposureValues(exposure);
    EXPECT_NEAR(std::pow(2.F, 3.47393F), values.v, 1e-3F);
    EXPECT_FLOAT_EQ(.1F, values.d);
    EXPECT_FLOAT_EQ(1.F, values.k);
    // At f = 1 the expression below is ln(65536), about 11.09, still above 10.3137. It falls as f
    // grows, so the root must lie past 1.
    EXPECT_GT(values.f, 1.F);
    EXPECT_NEAR(10.3137083F, std::log(65535.F * values.f + 1.F) / values.f, 1e-3F);
}

TEST(Render2DImageOptions, FilterToGL)
{
    EXPECT_EQ(static_cast<GLenum>(GL_NEAREST), toGL(ImageFilter::Nearest));
    EXPECT_EQ(static_cast<GLenum>(GL_LINEAR), toGL(ImageFilter::Linear));
    EXPECT_EQ(0U, toGL(ImageFilter::Count));
    const ImageFilterOptions defaults;
    EXPECT_EQ(ImageFilter::Linear, defaults.min);
    EXPECT_EQ(ImageFilter::Nearest, defaults.mag);
}

TEST(Render2DImageOptions, LabelsAndJSON)
{
    std::stringstream ss;
    ss << ImageChannel::Alpha << " " << ImageCache::Dynamic << " " << ImageFilter::Linear;
    EXPECT_EQ("render_image_channel_alpha render_image_cache_dynamic render_filter_linear", ss.str());
    ImageChannel channel = ImageChannel::None;
    ImageCache cache = ImageCache::Atlas;
    ImageFilter filter = ImageFilter::Nearest;
    ss >> channel >> cache >> filter;
    EXPECT_EQ(ImageChannel::Alpha, channel);
    EXPECT_EQ(ImageCache::Dynamic, cache);
    EXPECT_EQ(ImageFilter::Linear, filter);
    std::stringstream bad("render_filter_cubic");
    EXPECT_THROW(bad >> filter, std::invalid_argument);

    // Both filters are the opposite of the defaults, so a member that fromJSON() skipped would
    // show up in read. picojson keeps object members in a sorted map, hence Mag before Min.
    const ImageFilterOptions options(ImageFilter::Nearest, ImageFilter::Linear);
    const auto json = toJSON(options);
    EXPECT_EQ(R"({"Mag":"render_filter_linear","Min":"render_filter_nearest"})", json.serialize());
    ImageFilterOptions read;
    fromJSON(json, read);
    EXPECT_EQ(options, read);

    // Only the members present change.
    ImageFilterOptions partial;
    picojson::value value;
    // parse() returns an error text that is empty on success. Min keeps its default Linear and the
    // unknown Other is passed over.
    ASSERT_TRUE(picojson::parse(value, R"({"Mag": "render_filter_linear", "Other": 3})").empty());
    fromJSON(value, partial);
    EXPECT_EQ(ImageFilterOptions(ImageFilter::Linear, ImageFilter::Linear), partial);

    // A member of the wrong JSON type gives a runtime_error, while an unknown label or a bare
    // string gives invalid_argument. Neither class derives from the other, so a handler for one
    // misses the other.
    ASSERT_TRUE(picojson::parse(value, R"({"Min": 1})").empty());
    EXPECT_THROW(fromJSON(value, partial), std::runtime_error);
    for (const char* text : {R"("render_filter_linear")", R"({"Min": "render_filter_cubic"})"})
    {
        ASSERT_TRUE(picojson::parse(value, text).empty());
        try
        {
            fromJSON(value, partial);
            FAIL() << text;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ("error_cannot_parse_the_value", e.what()) << text;
        }
    }
    ASSERT_TRUE(picojson::parse(value, R"("render_filter_nearest")").empty());
    fromJSON(value, filter);
    EXPECT_EQ(ImageFilter::Nearest, filter);
}
