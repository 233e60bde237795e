/*
 * Pins down the label text of the 3D rendering enumerations and the values a default RenderOptions
 * starts with. Labels are checked in both directions through string streams, and unknown ones must
 * throw and leave the target as it was. Nothing is drawn.
 */
#include <zylAV/Render3D/DefaultMaterial.h>
#include <zylAV/Render3D/Render.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace zyl;
using namespace zyl::AV::Render3D;

namespace
{
template <typename T> std::string write(T value)
{
    std::stringstream ss;
    ss << value;
    return ss.str();
}

// ADD_FAILURE() does not return, so the final comparison runs whether or not the read threw. Pass
// a before value that a half-finished read would not leave behind.
template <typename T> void expectRefused(const std::string& text, T before)
{
    std::stringstream ss(text);
    T value = before;
    try
    {
        ss >> value;
        ADD_FAILURE() << text;
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_EQ(std::string("error_cannot_parse_the_value"), e.what());
    }
    EXPECT_EQ(before, value);
}
} // namespace

TEST(Render3DTest, EnumerationsStreamTheirLabels)
{
    EXPECT_EQ("depth_buffer_mode_standard", write(DepthBufferMode::Standard));
    EXPECT_EQ("depth_buffer_mode_reverse", write(DepthBufferMode::Reverse));
    EXPECT_EQ("default_material_mode_default", write(DefaultMaterialMode::Default));
    EXPECT_EQ("default_material_mode_unlit", write(DefaultMaterialMode::Unlit));
    EXPECT_EQ("default_material_mode_normals", write(DefaultMaterialMode::Normals));
    EXPECT_EQ("default_material_mode_uvs", write(DefaultMaterialMode::UVs));

    std::stringstream ss("default_material_mode_uvs depth_buffer_mode_standard");
    DefaultMaterialMode mode = DefaultMaterialMode::Default;
    DepthBufferMode depth = DepthBufferMode::Reverse;
    ss >> mode >> depth;
    EXPECT_EQ(DefaultMaterialMode::UVs, mode);
    EXPECT_EQ(DepthBufferMode::Standard, depth);

    // Labels must match whole and in case: a bare suffix, a capital first letter and a label
    // without its last part are each refused.
    expectRefused("uvs", DefaultMaterialMode::Normals);
    expectRefused("Default_material_mode_unlit", DefaultMaterialMode::Normals);
    expectRefused("depth_buffer_mode", DepthBufferMode::Reverse);
}

TEST(Render3DTest, DefaultOptions)
{
    const RenderOptions options;
    EXPECT_FALSE(options.camera);
    EXPECT_EQ(AV::Image::Size(0, 0), options.size);
    EXPECT_EQ(Core::Range::Range<float>(0.F, 0.F), options.range);
    EXPECT_EQ(DepthBufferMode::Reverse, options.depthBufferMode);
}
