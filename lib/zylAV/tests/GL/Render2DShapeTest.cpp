/*
 * Draws circles, pills, shadows, textures and polylines with the 2D renderer and checks the pixels
 * that come out. Each test passes frame() a size and a lambda with the draw calls, and gets the
 * finished picture back. Solid shapes are judged by alpha, through covered() and coveredCount(),
 * shadows by the red channel, and textures by comparing the whole byte buffer. Expected values
 * hold for pixel centres, so pixel i stands for the position i + .5. The frames of a test share
 * the fixture's render, so a line width or a pushed transform set outside the lambda still applies
 * when the frame is drawn.
 */
#include "Render2DFrame.h"

#include <zylAV/Image/Image.h>
#include <zylAV/OpenGL/Texture.h>

#include <glm/mat3x3.hpp>

#include <cmath>

using namespace zyl;
using namespace zyl::AV;
using Box = Core::BBox::tBBox2<float>;
using Render2DShapeTest = Test::Render2DFrameTest;

namespace
{
bool covered(const Test::Pixels& pixels, int x, int y)
{
    // Only full alpha counts, so a pixel that is blended or left at the clear value is not
    // covered.
    return pixels.at(x, y)[3] == 255;
}

size_t coveredCount(const Test::Pixels& pixels)
{
    size_t out = 0;
    for (int y = 0; y < pixels.h; ++y)
    {
        for (int x = 0; x < pixels.w; ++x)
        {
            // The bool adds 0 or 1.
            out += covered(pixels, x, y);
        }
    }
    return out;
}
} // namespace

TEST_F(Render2DShapeTest, CirclesAreFansFromAngleZero)
{
    // No facets, no vertices.
    EXPECT_EQ(0U, coveredCount(frame(64, 64,
                                     [](Render2D::Render& r) {
                                         r.drawCircle({32.F, 32.F}, 20.F, 0);
                                     })));
    // This has to come before the cases below: the vertex buffer keeps its size between frames, so
    // after a visible circle it would no longer be 0.
    EXPECT_EQ(0U, render->getVBOSize());

    // The area of the inscribed polygon; the first corner points right and, y
    // growing downwards, the second one down.
    struct Case
    {
        size_t facets;
        glm::ivec2 inside;
        glm::ivec2 outside;
    };
    // With 3 facets the corners lie at (52, 32), (22, 49.3) and (22, 14.7). Pixel (50, 32) is just
    // inside the right tip, while (32, 47) lies below the slanted edge, which passes y = 43.3
    // there. A fan starting at another angle would fail one of the two.
    for (const auto& test :
         {Case{3, {50, 32}, {32, 47}}, Case{4, {32, 50}, {47, 47}}, Case{64, {32, 51}, {48, 48}}})
    {
        const auto pixels = frame(64, 64,
                                  [&test](Render2D::Render& r) {
                                      r.drawCircle({32.F, 32.F}, 20.F, test.facets);
                                  });
        const float n = static_cast<float>(test.facets);
        // n triangles of r² / 2 · sin(2π / n) each, with r² = 400: for 4 facets 2 · 400 · 1 = 800
        // pixels, for 64 about 1255.
        const float area = n / 2.F * 400.F * std::sin(6.2831855F / n);
        EXPECT_NEAR(area, static_cast<float>(coveredCount(pixels)), area * .03F) << test.facets;
        EXPECT_TRUE(covered(pixels, test.inside.x, test.inside.y)) << test.facets;
        EXPECT_FALSE(covered(pixels, test.outside.x, test.outside.y)) << test.facets;
    }
}

TEST_F(Render2DShapeTest, PillsHaveRoundEndsOfHalfTheirHeight)
{
    // 16 high, so the ends have radius 8 around (16, 16) and (48, 16). The centre of pixel (9, 9)
    // is 6.5 off in both directions, 9.2 in all, and so outside; that of (9, 16) is only 6.5 away.
    const Box box({8.F, 8.F}, {56.F, 24.F});
    const auto pill = frame(64, 32, [&box](Render2D::Render& r) { r.drawPill(box, 16); });
    EXPECT_TRUE(covered(pill, 9, 16));
    EXPECT_TRUE(covered(pill, 54, 16));
    EXPECT_TRUE(covered(pill, 32, 8));
    EXPECT_FALSE(covered(pill, 9, 9));
    EXPECT_FALSE(covered(pill, 54, 9));
    EXPECT_FALSE(covered(pill, 9, 22));
    // The 32 x 16 middle and two half circles that make one full circle of radius 8: 512 + 201 =
    // 713.
    EXPECT_NEAR(32.F * 16.F + 3.1416F * 64.F, static_cast<float>(coveredCount(pill)), 15.F);

    // Without facets only the middle rectangle.
    const auto middle = frame(64, 32, [&box](Render2D::Render& r) { r.drawPill(box, 0); });
    EXPECT_EQ(32U * 16U, coveredCount(middle));
    EXPECT_TRUE(covered(middle, 16, 16));
    EXPECT_FALSE(covered(middle, 15, 16));
}

TEST_F(Render2DShapeTest, StraightShadowsFadeInTowardsTheirSide)
{
    struct Case
    {
        Side side;
        //! The strength at the pixel i of a row (or column) crossing the box.
        std::function<float(float)> strength;
        // Whether i counts rows down the middle column instead of pixels along the middle row.
        bool vertical;
    };
    const std::vector<Case> cases = {
        {Side::None, [](float) { return 0.F; }, false},        {Side::Left, [](float t) { return t; }, false},
        {Side::Right, [](float t) { return 1.F - t; }, false}, {Side::Top, [](float t) { return t; }, true},
        {Side::Bottom, [](float t) { return 1.F - t; }, true},
    };
    for (const auto& test : cases)
    {
        const auto pixels = frame(32, 32,
                                  [&test](Render2D::Render& r) {
                                      r.drawShadow(Box({0.F, 0.F}, {32.F, 32.F}), test.side);
                                  });
        for (int i = 0; i < 32; ++i)
        {
            const uint8_t* p = test.vertical ? pixels.at(16, i) : pixels.at(i, 16);
            // For Side::Left the value climbs from about 4 at i = 0 to 251 at i = 31; Side::Right
            // runs the other way.
            EXPECT_NEAR(255.F * test.strength((i + .5F) / 32.F), p[0], 2.F)
                << static_cast<int>(test.side) << " at " << i;
        }
    }
}

TEST_F(Render2DShapeTest, RoundedShadowsFadeFromTheInnerBoxToTheEdge)
{
    // A radius of 10 leaves an inner box from 10 to 30 at full strength.
    const auto pixels = frame(40, 40,
                              [](Render2D::Render& r) {
                                  r.drawShadow(Box({0.F, 0.F}, {40.F, 40.F}), 10.F, 16);
                              });
    EXPECT_EQ(255, pixels.at(20, 20)[0]);
    EXPECT_EQ(255, pixels.at(10, 29)[0]);
    for (const auto& edge : {glm::ivec2(5, 20), glm::ivec2(20, 5), glm::ivec2(34, 20), glm::ivec2(20, 34)})
    {
        // The centres of pixels 5 and 34 are both 5.5 from the nearest edge, hence 5.5 / 10 of
        // full strength.
        EXPECT_NEAR(255.F * .55F, pixels.at(edge.x, edge.y)[0], 3.F) << edge.x << ", " << edge.y;
    }
    // The corners are rounded: outside the quarter circle nothing, inside a ramp.
    for (const auto& corner : {glm::ivec2(1, 1), glm::ivec2(38, 1), glm::ivec2(1, 38), glm::ivec2(38, 38)})
    {
        EXPECT_EQ(0, pixels.at(corner.x, corner.y)[0]) << corner.x << ", " << corner.y;
    }
    // Pixel (6, 6) is 3.5 from the inner corner (10, 10) in both directions, 4.95 in all, which
    // leaves 1 - .495, about half.
    for (const auto& corner : {glm::ivec2(6, 6), glm::ivec2(33, 6), glm::ivec2(6, 33), glm::ivec2(33, 33)})
    {
        EXPECT_NEAR(255.F * .5F, pixels.at(corner.x, corner.y)[0], 15.F) << corner.x << ", " << corner.y;
    }

    // Without a radius the whole box is at full strength.
    const auto full = frame(8, 8,
                            [](Render2D::Render& r) {
                                r.drawShadow(Box({0.F, 0.F}, {8.F, 8.F}), 0.F, 4);
                            });
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(255, full.at(i % 8, i / 8)[0]) << i;
    }
}

TEST_F(Render2DShapeTest, TexturesShowTheirFirstRowAtTheBottom)
{
    auto data = Image::Data::create(Image::Info(4, 4, Image::Type::RGBA_U8));
    for (size_t i = 0; i < data->getDataByteCount(); ++i)
    {
        // Opaque alpha keeps blending from changing the colours. The other bytes all differ, the
        // largest being 62 · 4 = 248, so a flipped row or swapped channel shows up.
        data->getData()[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 4);
    }
    auto texture = OpenGL::Texture::create(data->getInfo(), GL_NEAREST, GL_NEAREST);
    texture->copy(*data);
    const auto pixels = frame(4, 4,
                              [&texture](Render2D::Render& r) {
                                  r.drawTexture(Box({0.F, 0.F}, {4.F, 4.F}), texture->getID(), GL_TEXTURE_2D);
                              });
    // OpenGL reads the bottom row first, as the texture's first row is shown.
    const std::vector<uint8_t> expected(data->getData(), data->getData() + data->getDataByteCount());
    EXPECT_EQ(expected, pixels.data);

    // The display options of an image drawn before do not reach the texture.
    auto image = Image::Image::create(Image::Info(1, 1, Image::Type::L_U8));
    Render2D::ImageOptions options;
    options.channel = Render2D::ImageChannel::Red;
    options.colorEnabled = true;
    options.color.invert = true;
    options.softClip = .5F;
    const auto after = frame(4, 4,
                             [&](Render2D::Render& r)
                             {
                                 r.drawImage(image, {0.F, 0.F}, options);
                                 // Covers the whole frame with opaque pixels, so the image's own
                                 // content cannot matter, only state it leaves behind.
                                 r.drawTexture(Box({0.F, 0.F}, {4.F, 4.F}), texture->getID(), GL_TEXTURE_2D);
                             });
    EXPECT_EQ(expected, after.data);
}

TEST_F(Render2DShapeTest, PolylinesAreStripsAcrossThePoints)
{
    render->setLineWidth(2.F);
    const std::vector<glm::vec2> line = {{4.F, 16.F}, {60.F, 16.F}};
    const auto pixels = frame(64, 32, [&line](Render2D::Render& r) { r.drawPolyline(line); });
    // A width of 2 reaches 2 pixels to each side of y = 16, which fills rows 14 to 17 over the 56
    // columns from 4 to 59.
    EXPECT_EQ(56U * 4U, coveredCount(pixels));
    EXPECT_TRUE(covered(pixels, 4, 14));
    EXPECT_TRUE(covered(pixels, 59, 17));
    EXPECT_FALSE(covered(pixels, 30, 13));
    EXPECT_FALSE(covered(pixels, 30, 18));

    // A point repeated keeps the line whole; the transform moves it.
    const std::vector<glm::vec2> repeated = {{4.F, 16.F}, {4.F, 16.F}, {60.F, 16.F}};
    EXPECT_EQ(pixels.data,
              frame(64, 32, [&repeated](Render2D::Render& r) { r.drawPolyline(repeated); }).data);
    glm::mat3 moved(1.F);
    // glm indexes by column first, so this is the y translation: rows 14 to 17 become 22 to 25.
    moved[2][1] = 8.F;
    render->pushTransform(moved);
    const auto down = frame(64, 32, [&line](Render2D::Render& r) { r.drawPolyline(line); });
    render->popTransform();
    EXPECT_EQ(56U * 4U, coveredCount(down));
    EXPECT_TRUE(covered(down, 30, 22));
    EXPECT_FALSE(covered(down, 30, 17));

    // One point draws nothing.
    EXPECT_EQ(0U, coveredCount(frame(64, 32, [](Render2D::Render& r) { r.drawPolyline({{4.F, 16.F}}); })));
}
