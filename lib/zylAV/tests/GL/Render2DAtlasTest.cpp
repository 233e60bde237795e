// The 2D renderer with an atlas of small textures, which a few images fill.
#include "Render2DFrame.h"

#include <zylAV/Font/Glyph.h>
#include <zylAV/Image/Image.h>

#include <zylCore/tests/ServicesTestUtil.h>

#include <chrono>
#include <cstring>

using namespace zyl;
using namespace zyl::AV;
using Box = Core::BBox::tBBox2<float>;

namespace
{
//! Atlas textures of this size hold one item each.
const uint16_t atlasSize = 16;

class SmallAtlasRender : public Render2D::Render
{
public:
    static std::shared_ptr<Render2D::Render> create(const std::shared_ptr<Core::Context>& context)
    {
        auto out = std::shared_ptr<SmallAtlasRender>(new SmallAtlasRender);
        out->_init(context, atlasSize);
        return out;
    }
};

class Render2DAtlasTest : public Test::Render2DFrameTest
{
protected:
    void SetUp() override
    {
        Render2DFrameTest::SetUp();
        render = SmallAtlasRender::create(context);
    }

    //! The numbers of the renderer's statistics lines with the labels, logged at the context's
    //! first tick; ends the context.
    std::vector<int> statistics(const std::vector<std::string>& labels)
    {
        const auto now = std::chrono::steady_clock::now();
        context->tick(now, std::chrono::microseconds(0));
        render.reset();
        glfw.reset();
        textSystem.reset();
        context.reset();
        std::vector<int> out(labels.size(), -1);
        for (const auto& line : TestUtil::logLines(logDir.file("iotest.log"), "zyl::AV::Render2D::Render"))
        {
            for (size_t i = 0; i < labels.size(); ++i)
            {
                if (0 == line.rfind(labels[i], 0))
                {
                    out[i] = std::stoi(line.substr(labels[i].size()));
                }
            }
        }
        return out;
    }
};

//! A value of its own for item i, in every channel but alpha.
uint8_t shade(int i)
{
    return static_cast<uint8_t>(40 + i * 40);
}

//! An opaque grey image, by default one that fills an atlas texture.
std::shared_ptr<Image::Image> grey(int i, uint16_t size = atlasSize)
{
    auto out = Image::Image::create(Image::Info(size, size, Image::Type::RGBA_U8));
    for (size_t p = 0; p < out->getDataByteCount(); p += 4)
    {
        std::memset(out->getData() + p, shade(i), 3);
        out->getData()[p + 3] = 255;
    }
    return out;
}

//! A glyph whose coverage is the grey of item i, by default one that fills an atlas texture.
std::shared_ptr<Font::Glyph> glyph(int i, uint16_t size = atlasSize)
{
    auto out = Font::Glyph::create();
    out->imageData = Image::Data::create(Image::Info(size, size, Image::Type::RGB_U8));
    std::memset(out->imageData->getData(), shade(i), out->imageData->getDataByteCount());
    out->offset = glm::vec2(0.F, 0.F);
    out->advance = atlasSize;
    return out;
}

Render2D::ImageOptions atlasOptions()
{
    Render2D::ImageOptions out;
    out.alphaBlend = AlphaBlend::None;
    out.cache = Render2D::ImageCache::Atlas;
    return out;
}
} // namespace

TEST_F(Render2DAtlasTest, ItemsDrawnBeforeTheAtlasFillsShowTheirOwnPixels)
{
    // One item more than the atlas has textures: the last one empties the oldest texture while
    // the items before it are still to be drawn. Each item is drawn in a column of its own.
    const int count = 5;
    render->setLCDText(false);
    struct Case
    {
        const char* name;
        std::function<void(Render2D::Render&, int)> draw;
    };
    std::vector<std::shared_ptr<Image::Image>> images;
    std::vector<std::shared_ptr<Font::Glyph>> glyphs;
    for (int i = 0; i < count; ++i)
    {
        images.push_back(grey(i));
        glyphs.push_back(glyph(i));
    }
    const Case cases[] = {{"images", [&images](Render2D::Render& r, int i)
                           { r.drawImage(images[i], glm::vec2(i * atlasSize, 0.F), atlasOptions()); }},
                          {"glyphs", [&glyphs](Render2D::Render& r, int i)
                           { r.drawText({glyphs[i]}, glm::vec2(i * atlasSize, 0.F)); }},
                          {"a run of glyphs", [&glyphs](Render2D::Render& r, int i)
                           {
                               if (0 == i)
                               {
                                   r.drawText(glyphs, glm::vec2(0.F, 0.F));
                               }
                           }}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Twice: the second frame stores again what the first emptied.
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto pixels = frame(count * atlasSize, atlasSize,
                                      [&test](Render2D::Render& r)
                                      {
                                          for (int i = 0; i < count; ++i)
                                          {
                                              test.draw(r, i);
                                          }
                                      });
            for (int i = 0; i < count; ++i)
            {
                const uint8_t* p = pixels.at(i * atlasSize + atlasSize / 2, atlasSize / 2);
                EXPECT_NEAR(shade(i), p[0], 1) << "item " << i << ", pass " << pass;
                EXPECT_NEAR(shade(i), p[2], 1) << "item " << i << ", pass " << pass;
            }
        }
    }
}

TEST_F(Render2DAtlasTest, IDsOfReusedRegionsAndGoneImagesAreDropped)
{
    // New images and glyphs every frame, each released after its frame: first items that fill a
    // texture, so that every store reuses a region, then items of one pixel, which the atlas
    // keeps but which cannot be drawn again. The maps keep about as many ids as can still be
    // drawn, not one for every item ever drawn.
    const int frames = 300;
    for (const uint16_t size : {atlasSize, uint16_t(1)})
    {
        for (int i = 0; i < frames; ++i)
        {
            auto image = grey(i % 5, size);
            auto text = glyph(i % 5, size);
            frame(atlasSize, atlasSize,
                  [&](Render2D::Render& r)
                  {
                      r.drawImage(image, glm::vec2(0.F, 0.F), atlasOptions());
                      r.drawText({text}, glm::vec2(0.F, 0.F));
                  });
        }
    }
    const auto ids = statistics({"Texture IDs: ", "Glyph texture IDs: "});
    for (const int count : ids)
    {
        EXPECT_GE(count, 0);
        EXPECT_LT(count, frames / 3);
    }
}
