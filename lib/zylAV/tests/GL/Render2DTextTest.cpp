/*
 * Draws runs of glyphs through the 2D renderer into small frames and reads the pixels back to
 * check where the text lands. Hand-made glyphs of one pixel isolate the pen arithmetic, while
 * glyphs from the font system check atlas coverage and clipping. Each test builds a glyph list,
 * hands it to drawText inside the frame callback and compares the returned pixels with positions
 * worked out on the CPU.
 */
#include "Render2DFrame.h"

#include <zylAV/Font/System.h>
#include <zylAV/Image/Data.h>

#include <cstring>

using namespace zyl;
using namespace zyl::AV;
using Render2DTextTest = Test::Render2DFrameTest;

namespace
{
//! A glyph of one opaque pixel that stands on the baseline.
std::shared_ptr<Font::Glyph> dot(uint16_t advance, int32_t lsbDelta, int32_t rsbDelta)
{
    auto out = Font::Glyph::create();
    out->imageData = Image::Data::create(Image::Info(1, 1, Image::Type::RGB_U8));
    // An RGB_U8 pixel is three bytes; all at 255 give full coverage in each channel.
    std::memset(out->imageData->getData(), 255, 3);
    // The image's top lies one row above the baseline, so a pen at y = 5 fills row 4.
    out->offset = glm::vec2(0.F, 1.F);
    out->advance = advance;
    out->lsbDelta = lsbDelta;
    out->rsbDelta = rsbDelta;
    return out;
}

//! The columns of a row that hold something.
std::vector<int> columns(const Test::Pixels& pixels, int y)
{
    std::vector<int> out;
    for (int x = 0; x < pixels.w; ++x)
    {
        if (pixels.at(x, y)[0] > 0)
        {
            out.push_back(x);
        }
    }
    return out;
}
} // namespace

TEST_F(Render2DTextTest, HintingDeltasMoveTheNextGlyphByOnePixel)
{
    render->setLCDText(false);
    struct Case
    {
        int32_t previousRsb;
        int32_t lsb;
        int second;
    };
    // What counts is the previous right delta minus the next left delta: above 32 pulls the next
    // glyph back one pixel, below -31 pushes it on by one. The pen starts at 2 and advances by 4,
    // so the neutral column is 6; 40 - 7 = 33 gives 5, while 40 - 8 = 32 stays at 6.
    for (const auto& test : {Case{33, 0, 5}, Case{32, 0, 6}, Case{0, 31, 6}, Case{0, 32, 7}, Case{-31, 0, 6},
                             Case{-32, 0, 7}, Case{40, 7, 5}, Case{40, 8, 6}})
    {
        const std::vector<std::shared_ptr<Font::Glyph>> glyphs = {dot(4, 0, test.previousRsb),
                                                                  dot(4, test.lsb, 0)};
        const auto pixels = frame(16, 8, [&glyphs](Render2D::Render& r) { r.drawText(glyphs, {2.F, 5.F}); });
        EXPECT_EQ(std::vector<int>({2, test.second}), columns(pixels, 4))
            << test.previousRsb << " - " << test.lsb;
    }

    // A glyph without image, or with an empty one, only moves the pen.
    auto empty = Font::Glyph::create();
    empty->advance = 3;
    auto blank = dot(2, 0, 0);
    blank->imageData = Image::Data::create(Image::Info(0, 0, Image::Type::RGB_U8));
    const std::vector<std::shared_ptr<Font::Glyph>> glyphs = {dot(4, 0, 0), empty, blank, dot(4, 0, 0)};
    const auto pixels = frame(16, 8, [&glyphs](Render2D::Render& r) { r.drawText(glyphs, {2.F, 5.F}); });
    // The second dot lands at 2 + 4 + 3 + 2 = 11, since both glyphs without pixels still add their
    // advance.
    EXPECT_EQ(std::vector<int>({2, 11}), columns(pixels, 4));
}

TEST_F(Render2DTextTest, DrawsTheGlyphCoverageFromTheAtlas)
{
    auto fonts = Font::System::create(context);
    const auto glyphs = fonts->getGlyphs("H", Font::Info(1, 1, 24)).get();
    ASSERT_EQ(1U, glyphs.size());
    const auto& glyph = *glyphs[0];
    ASSERT_TRUE(glyph.imageData);
    const auto& image = *glyph.imageData;
    const glm::vec2 pos(4.F, 30.F);
    // The first glyph of a run has no predecessor, so its correction is taken against a right
    // delta of 0.
    const int x0 = static_cast<int>(pos.x + glyph.offset.x) + Font::getHintingCorrection(0, glyph.lsbDelta);
    const int y0 = static_cast<int>(pos.y - glyph.offset.y);

    // With LCD text every channel gets its own sub-pixel coverage; without, the
    // coverage of the first channel serves all three.
    for (bool lcd : {true, false})
    {
        render->setLCDText(lcd);
        const auto pixels = frame(48, 40, [&glyphs, &pos](Render2D::Render& r) { r.drawText(glyphs, pos); });
        int wrong = 0;
        int inked = 0;
        for (int y = 0; y < pixels.h; ++y)
        {
            for (int x = 0; x < pixels.w; ++x)
            {
                const bool inside =
                    x >= x0 && x < x0 + image.getWidth() && y >= y0 && y < y0 + image.getHeight();
                const uint8_t* texel =
                    inside ? image.getData(static_cast<uint16_t>(y - y0)) + (x - x0) * 3 : nullptr;
                for (int c = 0; c < 3; ++c)
                {
                    const int expected = inside ? texel[lcd ? c : 0] : 0;
                    // A difference of one step is tolerated as rounding.
                    wrong += std::abs(expected - pixels.at(x, y)[c]) > 1;
                    inked += expected > 0;
                }
            }
        }
        EXPECT_EQ(0, wrong) << "lcd " << lcd;
        // Without ink in the image, the comparison above would pass with nothing drawn at all.
        EXPECT_GT(inked, 100);
    }

    // The image went into the atlas once.
    const float used = render->getTextureAtlasPercentage();
    EXPECT_GT(used, 0.F);
    frame(48, 40, [&glyphs, &pos](Render2D::Render& r) { r.drawText(glyphs, pos); });
    EXPECT_EQ(used, render->getTextureAtlasPercentage());
}

TEST_F(Render2DTextTest, RunsOfTextAreCulledByTheClipRectangle)
{
    auto fonts = Font::System::create(context);
    const auto glyphs = fonts->getGlyphs("Hi there", Font::Info(1, 1, 16)).get();
    const auto pixels = frame(96, 24,
                              [&glyphs](Render2D::Render& r)
                              {
                                  // The clip ends at x = 30 in a frame 96 wide; text that starts
                                  // at 2 must leave something before that column and nothing from
                                  // it on.
                                  r.pushClipRect(Core::BBox::tBBox2<float>({0.F, 0.F}, {30.F, 24.F}));
                                  r.drawText(glyphs, {2.F, 18.F});
                                  r.popClipRect();
                              });
    bool left = false;
    bool right = false;
    for (int y = 0; y < pixels.h; ++y)
    {
        for (int x = 0; x < pixels.w; ++x)
        {
            (x < 30 ? left : right) |= pixels.at(x, y)[3] > 0;
        }
    }
    EXPECT_TRUE(left);
    EXPECT_FALSE(right);
}
