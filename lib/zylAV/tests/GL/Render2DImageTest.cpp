/*
 * Draws images through the 2D renderer into an offscreen float buffer and compares the pixels read
 * back with values worked out on the CPU. Pixel types, mirroring, display options, filtering,
 * blending and colour conversion are covered, together with the choice between the shared atlas
 * and textures cached per image. Most tests build an image from a function, set the options, draw
 * one frame and check it with near(), allowing for the 8 bits of the atlas where it is used. The
 * renderer lives for a whole test, so caches, transforms and alpha settings carry over from one
 * frame to the next, and several tests depend on that.
 */
#include "Render2DImageFixture.h"

#include "../OCIOTestConfig.h"

#include <zylAV/Render2D/Render.h>

#include <zylAV/Image/Image.h>
#include <zylAV/Image/PixelConvert.h>
#include <zylAV/OCIO/System.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>
#include <zylAV/Render2D/ImagePrimitive.h>

#include <zylCore/Context.h>
#include <zylCore/tests/ServicesTestUtil.h>

#include <OpenColorIO/OpenColorIO.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

using namespace zyl;
using namespace zyl::AV;
using Image::Type;
using Render2D::ImageCache;
using Render2D::ImageOptions;
using namespace zyl::Test;

ZYL_TEST_PRINT_ENUM(zyl::AV::Render2D, ImageCache)

namespace
{
//! Every pixel type but None.
std::vector<Type> getAllTypes()
{
    std::vector<Type> out;
    // Walks the enumeration's numbers, so a pixel type added before Count is tested without a
    // change here.
    for (int i = static_cast<int>(Type::First) + 1; i < static_cast<int>(Type::Count); ++i)
    {
        out.push_back(static_cast<Type>(i));
    }
    return out;
}

// The parameter pairs a pixel type with a cache, which runs the same drawing test through both
// ways of holding a texture.
class Render2DImageTypes : public Render2DImageTest,
                           public ::testing::WithParamInterface<std::tuple<Type, ImageCache>>
{
};

//! What the shader shows of channel values: luminance fills red, green and
//! blue, and a missing alpha is opaque.
Pixel shown(const std::vector<float>& channels)
{
    // Two channels of .3 and .8 become (.3, .3, .3, .8). The default branch reads four channels,
    // so the vector must hold at least that many when it gets there.
    switch (channels.size())
    {
    case 1:
        return Pixel(channels[0], channels[0], channels[0], 1.F);
    case 2:
        return Pixel(channels[0], channels[0], channels[0], channels[1]);
    case 3:
        return Pixel(channels[0], channels[1], channels[2], 1.F);
    default:
        return Pixel(channels[0], channels[1], channels[2], channels[3]);
    }
}
} // namespace

TEST_P(Render2DImageTypes, EveryPixelIsDrawn)
{
    const Type type = std::get<0>(GetParam());
    const ImageCache cache = std::get<1>(GetParam());
    // An odd width makes rows of one-byte pixels 5 bytes long. That is no multiple of four,
    // OpenGL's default row alignment, so an upload that assumed the default would shift the later
    // rows.
    const uint16_t w = 5;
    const uint16_t h = 3;
    auto image = makeImage(Image::Info(w, h, type), pattern);
    const auto frame = draw(w, h, [&] { render->drawImage(image, glm::vec2(0.F, 0.F), options(cache)); });

    // The atlas holds 8-bit RGBA.
    const Image::DataType dataType = Image::getDataType(type);
    // The allowance is one step of the coarsest storage on the way plus a little for arithmetic:
    // about .0040 for 8 bits, .0011 for 10 bits, and .001 where neither applies.
    float tolerance = 1e-3F;
    if (ImageCache::Atlas == cache || Image::DataType::U8 == dataType)
    {
        tolerance = 1.F / 255.F + 1e-4F;
    }
    else if (Image::DataType::U10 == dataType)
    {
        tolerance = 1.F / 1023.F + 1e-4F;
    }
    const size_t channelCount = Image::getChannelCount(type);
    // The expected values are read back from the image's own bytes and not from pattern(), so the
    // rounding done when the image was made does not count against the renderer. Indexing by y * w
    // + x below needs rows without padding.
    std::vector<uint8_t> pixels(image->getData(), image->getData() + image->getDataByteCount());
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            std::vector<float> channels;
            for (size_t c = 0; c < channelCount; ++c)
            {
                channels.push_back(
                    channel(pixels, static_cast<size_t>(y * w + x), static_cast<int>(c), type));
            }
            EXPECT_TRUE(near(shown(channels), frame(x, y), tolerance)) << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Render2D, Render2DImageTypes,
                         ::testing::Combine(::testing::ValuesIn(getAllTypes()),
                                            ::testing::Values(ImageCache::Atlas, ImageCache::Dynamic)),
                         [](const auto& info)
                         {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so whatever else the printed enumerators contain is
                             // replaced.
                             std::stringstream ss;
                             ss << std::get<0>(info.param) << "_" << std::get<1>(info.param);
                             std::string out = ss.str();
                             for (auto& c : out)
                             {
                                 // The cast matters: isalnum() is undefined for a negative char.
                                 c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return out;
                         });

TEST_F(Render2DImageTest, MirrorsOfTheLayoutAndOfTheOptions)
{
    const uint16_t w = 4;
    const uint16_t h = 2;
    struct Case
    {
        bool layoutX;
        bool layoutY;
        bool optionX;
        bool optionY;
    };
    // Another image fills the atlas next to the ones drawn, so that a sample
    // outside their own boxes would show.
    auto neighbour = makeImage(Image::Info(64, 64, Type::RGBA_U8), [](int, int, int) { return 1.F; });
    // Drawn in a frame of its own before the tested images, so the white block is already in the
    // atlas when they are added. White differs from all the values expected below.
    draw(1, 1, [&] { render->drawImage(neighbour, glm::vec2(0.F, 0.F), options(ImageCache::Atlas)); });
    for (const auto cache : {ImageCache::Atlas, ImageCache::Dynamic})
    {
        for (const auto& test : {Case{false, false, false, false}, Case{false, false, true, false},
                                 Case{false, true, false, false}, Case{false, true, false, true},
                                 Case{true, false, true, false}, Case{true, true, false, false}})
        {
            Image::Info info(w, h, Type::RGBA_U8, Image::Layout(Image::Mirror(test.layoutX, test.layoutY)));
            // x * 2 + y numbers the eight pixels 0 to 7, so a flip along either axis moves a
            // different value into place. The largest channel is .7 + .03, still inside the range
            // of the type.
            auto image = makeImage(info, [](int x, int y, int c) { return (x * 2 + y) / 10.F + c * .01F; });
            auto options = this->options(cache);
            options.mirror = Image::Mirror(test.optionX, test.optionY);
            const auto frame = draw(w, h, [&] { render->drawImage(image, glm::vec2(0.F, 0.F), options); });
            // Memory row 0 is the top row unless the layout mirrors y; each mirror
            // flips the picture once more.
            const bool flipX = test.layoutX != test.optionX;
            // Two mirrors of the same axis cancel out, which makes this an exclusive or. With both
            // layoutY and optionY set the picture stands upright again.
            const bool flipY = test.layoutY != test.optionY;
            for (int y = 0; y < h; ++y)
            {
                for (int x = 0; x < w; ++x)
                {
                    // With a flip in x, the drawn column 0 shows source column 3, so in row 0 its
                    // red is .6 instead of 0.
                    const int sx = flipX ? w - 1 - x : x;
                    const int sy = flipY ? h - 1 - y : y;
                    const float v = (sx * 2 + sy) / 10.F;
                    EXPECT_TRUE(near(Pixel(v, v + .01F, v + .02F, v + .03F), frame(x, y), 1.F / 255.F))
                        << static_cast<int>(cache) << " " << test.layoutX << test.layoutY << test.optionX
                        << test.optionY << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(Render2DImageTest, DisplayOptions)
{
    const Pixel in(.25F, .5F, .75F, .6F);
    auto image = makeImage(Image::Info(2, 2, Type::RGBA_F32), [&in](int, int, int c) { return in[c]; });
    struct Case
    {
        const char* name;
        std::function<void(ImageOptions&)> set;
        Pixel expected;
    };
    // The three weights add up to 1, so a grey input would keep its value. For this pixel the
    // result is about .443.
    const float grey = .3086F * in.r + .6094F * in.g + .0820F * in.b;
    // The parameters come from the renderer's own helper, while the curve that uses them is
    // repeated in the lambda below. The case therefore checks the shader's steps, not the helper's
    // numbers.
    const auto exposure = Render2D::getExposureValues({1.F, .1F, 0.F, 5.F});
    const auto exposed = [&exposure](float value)
    {
        // Subtracts the offset and clamps at zero before scaling. Above the knee k a logarithm
        // takes over; at the knee itself it adds log(1) = 0, so the two pieces meet without a
        // jump.
        value = std::max(0.F, value - exposure.d) * exposure.v;
        if (value > exposure.k)
        {
            value = exposure.k + std::log((value - exposure.k) * exposure.f + 1.F) / exposure.f;
        }
        return value * .332F;
    };
    // A case changes the default options and names the colour to expect. The NotEnabled cases set
    // a value without its flag and expect the input back, whereas invert and soft clip work
    // without a flag. A soft clip of .5 leaves .25 and .5 alone and bends .75 to about .697.
    const std::vector<Case> cases = {
        {"Plain", [](ImageOptions&) {}, in},
        {"Red", [](ImageOptions& o) { o.channel = Render2D::ImageChannel::Red; },
         Pixel(in.r, in.r, in.r, in.a)},
        {"Blue", [](ImageOptions& o) { o.channel = Render2D::ImageChannel::Blue; },
         Pixel(in.b, in.b, in.b, in.a)},
        {"Alpha", [](ImageOptions& o) { o.channel = Render2D::ImageChannel::Alpha; },
         Pixel(in.a, in.a, in.a, 1.F)},
        {"Saturation",
         [](ImageOptions& o)
         {
             o.colorEnabled = true;
             o.color.saturation = 0.F;
         },
         Pixel(grey, grey, grey, in.a)},
        {"MatrixNotEnabled", [](ImageOptions& o) { o.color.saturation = 0.F; }, in},
        {"Invert", [](ImageOptions& o) { o.color.invert = true; }, Pixel(.75F, .5F, .25F, in.a)},
        // The shader gets 1 / gamma.
        {"Levels",
         [](ImageOptions& o)
         {
             // A gamma of 2 means a power of one half: .25 becomes .5 and .75 becomes about .866.
             // Alpha is left as it was.
             o.levelsEnabled = true;
             o.levels.gamma = 2.F;
         },
         Pixel(.5F, std::sqrt(.5F), std::sqrt(.75F), in.a)},
        {"LevelsRange",
         [](ImageOptions& o)
         {
             // Maps .25 to .75 onto .1 to .9. The middle value .5 is halfway in and comes out
             // halfway, at .5.
             o.levelsEnabled = true;
             o.levels.inLow = .25F;
             o.levels.inHigh = .75F;
             o.levels.outLow = .1F;
             o.levels.outHigh = .9F;
         },
         Pixel(.1F, .5F, .9F, in.a)},
        {"LevelsNotEnabled", [](ImageOptions& o) { o.levels.gamma = 2.F; }, in},
        {"Exposure",
         [](ImageOptions& o)
         {
             // Must repeat the numbers given to getExposureValues() above, or the expected curve
             // would belong to another setting.
             o.exposureEnabled = true;
             o.exposure = {1.F, .1F, 0.F, 5.F};
         },
         Pixel(exposed(in.r), exposed(in.g), exposed(in.b), in.a)},
        {"SoftClip", [](ImageOptions& o) { o.softClip = .5F; },
         Pixel(in.r, .5F, .5F + .5F * (1.F - std::exp(-.25F / .5F)), in.a)},
    };
    for (const auto& test : cases)
    {
        auto options = this->options(ImageCache::Dynamic);
        test.set(options);
        // All four pixels are alike, so looking at one is enough.
        const auto frame = draw(2, 2, [&] { render->drawImage(image, glm::vec2(0.F, 0.F), options); });
        EXPECT_TRUE(near(test.expected, frame(1, 1), 1e-3F)) << test.name;
    }

    // A filled image: its first channel shapes the fill colour, whose alpha it
    // scales; blending follows the options.
    auto mask = makeImage(Image::Info(2, 1, Type::L_U8), [](int x, int, int) { return x ? 1.F : .2F; });
    const auto frame =
        draw(2, 1,
             [&]
             {
                 render->setFillColor(Image::Color(.5F, 1.F, 0.F, 1.F));
                 render->drawFilledImage(mask, glm::vec2(0.F, 0.F), options(ImageCache::Atlas));
             });
    // The mask value .2 ends up in alpha alone. The fixture's options turn blending off, so the
    // colour is written undimmed and red stays .5 instead of dropping to .1.
    EXPECT_TRUE(near(Pixel(.5F, 1.F, 0.F, .2F), frame(0, 0), 1.F / 255.F));
    EXPECT_TRUE(near(Pixel(.5F, 1.F, 0.F, 1.F), frame(1, 0), 1.F / 255.F));
}

TEST_F(Render2DImageTest, ImagesAfterFramesOfPlainShapes)
{
    // Frames that sample no texture get a shader without the image code; the
    // first image drawn must bring it back, display options included.
    const Core::BBox::tBBox2<float> box({0.F, 0.F}, {2.F, 2.F});
    // Used for a frame before the image, within the image's frame and for a frame after it, to
    // cover the change of shader in both directions.
    const auto plain = [&]
    {
        render->setFillColor(Image::Color(.5F, .25F, 1.F, 1.F));
        render->drawRect(box);
    };
    EXPECT_TRUE(near(Pixel(.5F, .25F, 1.F, 1.F), draw(2, 2, plain)(1, 1), 1.F / 255.F));

    const Pixel in(.25F, .5F, .75F, 1.F);
    auto image = makeImage(Image::Info(2, 2, Type::RGBA_F32), [&in](int, int, int c) { return in[c]; });
    auto options = this->options(ImageCache::Dynamic);
    options.color.invert = true;
    const auto frame = draw(2, 2,
                            [&]
                            {
                                plain();
                                // The rectangle has left its own fill colour behind; white keeps
                                // it from having a part in the image's expected result.
                                render->setFillColor(Image::Color(1.F, 1.F, 1.F, 1.F));
                                // Placed one pixel to the right, the image covers column 1 and
                                // leaves the rectangle visible in column 0, so both can be checked
                                // in one frame.
                                render->drawImage(image, glm::vec2(1.F, 0.F), options);
                            });
    EXPECT_TRUE(near(Pixel(.5F, .25F, 1.F, 1.F), frame(0, 1), 1.F / 255.F));
    EXPECT_TRUE(near(Pixel(.75F, .5F, .25F, 1.F), frame(1, 1), 1e-3F));
    // Plain shapes must come out the same once the renderer has drawn an image with display
    // options.
    EXPECT_TRUE(near(Pixel(.5F, .25F, 1.F, 1.F), draw(2, 2, plain)(1, 1), 1.F / 255.F));
}

TEST_F(Render2DImageTest, PositionTransformAndCulling)
{
    auto image = makeImage(Image::Info(2, 2, Type::RGBA_U8), [](int, int, int) { return 1.F; });
    // Wholly outside the frame: nothing is drawn and no vertex is added.
    auto frame =
        draw(8, 8, [&] { render->drawImage(image, glm::vec2(9.F, 0.F), options(ImageCache::Atlas)); });
    // The count of vertices proves that the image was rejected before drawing; empty pixels alone
    // could also come from clipping.
    EXPECT_EQ(0U, render->getVBOSize());
    EXPECT_TRUE(near(Pixel(0.F), frame(7, 0), 0.F));

    // Touching the frame's edge from outside is drawn, but covers no pixel.
    draw(8, 8, [&] { render->drawImage(image, glm::vec2(8.F, 0.F), options(ImageCache::Atlas)); });
    // Four vertices make one quad. The image starts at x = 8 in a frame 8 wide, so the culling
    // test has to treat a shared edge as an overlap.
    EXPECT_EQ(4U, render->getVBOSize());

    // Scaled by two and moved by the current transform.
    glm::mat3 m(1.F);
    // glm indexes by column, so m[2] holds the translation. The image's corner (1, 0) goes to (2 *
    // 1 + 1, 2 * 0 + 2) = (3, 2), and its 2 × 2 pixels grow to 4 × 4.
    m[0][0] = 2.F;
    m[1][1] = 2.F;
    m[2][0] = 1.F;
    m[2][1] = 2.F;
    // Pushed before draw() begins the frame, so the transform has to outlive beginFrame(). It is
    // popped afterwards to leave the stack as it was.
    render->pushTransform(m);
    frame = draw(8, 8, [&] { render->drawImage(image, glm::vec2(1.F, 0.F), options(ImageCache::Dynamic)); });
    render->popTransform();
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            const bool inside = x >= 3 && x < 7 && y >= 2 && y < 6;
            // No tolerance is needed: the edges fall on pixel boundaries, so a pixel is either
            // wholly covered or untouched.
            EXPECT_TRUE(near(Pixel(inside ? 1.F : 0.F), frame(x, y), 0.F)) << x << ", " << y;
        }
    }
}

TEST_F(Render2DImageTest, DynamicTexturesAreCachedByImage)
{
    const auto options = this->options(ImageCache::Dynamic);
    std::vector<std::shared_ptr<Image::Image>> images;
    // Seventeen is one more than the renderer keeps once a frame is over.
    for (int i = 0; i < 17; ++i)
    {
        images.push_back(makeImage(Image::Info(1, 1, Type::RGBA_U8), [](int, int, int) { return .5F; }));
    }
    draw(1, 1,
         [&]
         {
             // Drawing the same image twice must reuse its texture, which is why the count stays
             // at 1.
             render->drawImage(images[0], glm::vec2(0.F, 0.F), options);
             render->drawImage(images[0], glm::vec2(0.F, 0.F), options);
             EXPECT_EQ(1U, render->getDynamicTextureCount());
             for (const auto& image : images)
             {
                 render->drawImage(image, glm::vec2(0.F, 0.F), options);
             }
             // The first image is found again and sixteen are added. The limit may be exceeded
             // inside a frame, because textures drawn in it are still needed until it ends.
             EXPECT_EQ(17U, render->getDynamicTextureCount());
         });
    // Trimmed at the end of the frame. The one given back is that of the image used longest ago,
    // images[0], as the checks below confirm.
    EXPECT_EQ(16U, render->getDynamicTextureCount());

    // New pixels under the same data id: the image whose texture was given back
    // is uploaded again, a cached one keeps showing its first upload.
    for (const auto& image : {images.front(), images.back()})
    {
        // Writes straight into the pixels, which leaves the image's identity alone, so the cache
        // has no sign that anything changed.
        image->getData()[0] = 255;
    }
    auto frame = draw(1, 1, [&] { render->drawImage(images.front(), glm::vec2(0.F, 0.F), options); });
    EXPECT_NEAR(1.F, frame(0, 0).r, 1e-6F);
    frame = draw(1, 1, [&] { render->drawImage(images.back(), glm::vec2(0.F, 0.F), options); });
    // The last image still shows its old red of about .5 although its memory now says 255. Whoever
    // changes pixels in place must not expect a cached texture to follow.
    EXPECT_NEAR(.5F, frame(0, 0).r, 1.F / 255.F);
}

TEST_F(Render2DImageTest, ImagesLargerThanTheAtlasDrawFromATextureOfTheirOwn)
{
    // One pixel wider than an atlas texture can be; the frame shows its right end.
    const uint16_t w = 8193;
    auto image = makeImage(Image::Info(w, 2, Type::RGBA_U8), pattern);
    // The image starts at x = 4 - 8193 = -8189, which brings its columns 8189 to 8192 onto the
    // four columns of the frame.
    const auto frame =
        draw(4, 2, [&] { render->drawImage(image, glm::vec2(4.F - w, 0.F), options(ImageCache::Atlas)); });
    // The options asked for the atlas, so a dynamic texture shows that the renderer fell back by
    // itself.
    EXPECT_EQ(1U, render->getDynamicTextureCount());
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            const int sx = w - 4 + x;
            const Pixel expected(pattern(sx, y, 0), pattern(sx, y, 1), pattern(sx, y, 2), pattern(sx, y, 3));
            EXPECT_TRUE(near(expected, frame(x, y), 1.F / 255.F + 1e-4F)) << x << ", " << y;
        }
    }
}

TEST_F(Render2DImageTest, ImageFilterOptions)
{
    EXPECT_EQ(Render2D::ImageFilterOptions(), render->getImageFilterOptions());
    // Two pixels drawn four times as wide: 0 and 1, then whatever the filter
    // makes of them.
    auto image = makeImage(Image::Info(2, 1, Type::RGBA_F32), [](int x, int, int) { return x ? 1.F : 0.F; });
    // Scales in x only and returns the red of the eight pixels. The transform is popped before
    // returning, so repeated calls do not multiply their scales.
    const auto drawScaled = [&]
    {
        glm::mat3 m(1.F);
        m[0][0] = 4.F;
        render->pushTransform(m);
        const auto frame =
            draw(8, 1, [&] { render->drawImage(image, glm::vec2(0.F, 0.F), options(ImageCache::Dynamic)); });
        render->popTransform();
        std::vector<float> out;
        for (int x = 0; x < 8; ++x)
        {
            out.push_back(frame(x, 0).r);
        }
        return out;
    };
    // The default filter takes the nearest pixel, so the values are exact and can be compared
    // without a tolerance.
    EXPECT_EQ((std::vector<float>{0.F, 0.F, 0.F, 0.F, 1.F, 1.F, 1.F, 1.F}), drawScaled());
    EXPECT_EQ(1U, render->getDynamicTextureCount());

    // Setting options equal to the current ones must not throw the cached textures away.
    render->setImageFilterOptions(Render2D::ImageFilterOptions());
    EXPECT_EQ(1U, render->getDynamicTextureCount());

    const Render2D::ImageFilterOptions linear(Render2D::ImageFilter::Linear, Render2D::ImageFilter::Linear);
    render->setImageFilterOptions(linear);
    EXPECT_EQ(linear, render->getImageFilterOptions());
    // A real change empties the cache, so the next draw uploads the image again and takes up the
    // new filter.
    EXPECT_EQ(0U, render->getDynamicTextureCount());
    const auto values = drawScaled();
    // At the ends the sample lies beyond the outermost pixel centre, at .125 and 1.875 where the
    // centres are .5 and 1.5, so the edge value is kept unmixed.
    EXPECT_EQ(0.F, values[0]);
    EXPECT_EQ(1.F, values[7]);
    // The centre of drawn pixel 3 lies at 3.5 / 4 = .875 in the image, which is .375 of the way
    // from the first centre to the second. Pixel 4 lies at 1.125 and gives .625.
    EXPECT_NEAR(.375F, values[3], 1e-3F);
    EXPECT_NEAR(.625F, values[4], 1e-3F);
}

TEST_F(Render2DImageTest, ColorSpaceConversionMatchesTheCPUProcessor)
{
    const std::string configFile = zyl::Test::writeOCIOConfigA(dir.file("alpha"));
    ocio = OCIO::System::create(context);
    ASSERT_EQ(0, ocio->addConfig(configFile));

    const uint16_t w = 16;
    const uint16_t h = 16;
    auto image = makeImage(Image::Info(w, h, Type::RGBA_F32),
                           [](int x, int y, int c)
                           {
                               const float values[] = {x / 15.F, y / 15.F, ((x + y) % 16) / 15.F, 1.F};
                               return values[c];
                           });
    // Taken after addConfig(), since the test relies on that call having made the file the
    // library's current configuration.
    auto config = OCIO_NAMESPACE::GetCurrentConfig();
    for (const char* output : {"curve", "grey"})
    {
        auto options = this->options(ImageCache::Dynamic);
        options.colorSpace = OCIO::Convert("linear", output);
        // A rectangle first, drawn by the renderer's own program, then the image by the
        // conversion's.
        const auto frame = draw(w + 1, h,
                                [&]
                                {
                                    // The frame is one column wider than the image to make room
                                    // for this rectangle. Its exact red, checked below, shows that
                                    // the conversion does not reach shapes drawn by the other
                                    // program.
                                    render->setFillColor(Image::Color(1.F, 0.F, 0.F, 1.F));
                                    render->drawRect(Core::BBox::tBBox2<float>({w, 0.F}, {w + 1.F, 1.F}));
                                    render->setFillColor(Image::Color(1.F, 1.F, 1.F, 1.F));
                                    render->drawImage(image, glm::vec2(0.F, 0.F), options);
                                });
        EXPECT_TRUE(near(Pixel(1.F, 0.F, 0.F, 1.F), frame(w, 0), 0.F)) << output;

        auto cpu = config->getProcessor("linear", output)->getDefaultCPUProcessor();
        float error = 0.F;
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                // Repeats the formula of the image's pixels, because applyRGB() overwrites its
                // input with the result.
                float rgb[3] = {x / 15.F, y / 15.F, ((x + y) % 16) / 15.F};
                cpu->applyRGB(rgb);
                const Pixel value = frame(x, y);
                for (int c = 0; c < 3; ++c)
                {
                    error = std::max(error, std::fabs(rgb[c] - value[c]));
                }
                EXPECT_NEAR(1.F, value.a, 1e-6F);
            }
        }
        // The library's own table and steps, as exact as its CPU processor.
        EXPECT_LT(error, 1e-4F) << output;
    }

    // Both conversions in one frame, each through its own program.
    const auto frame = draw(2, 1,
                            [&]
                            {
                                // The two draws share a frame and an image, so switching programs
                                // between them is what is tested. Red .25 becomes .5 through
                                // "curve", while "grey" puts .0625 into all three channels; one
                                // program used for both would fail one of the checks.
                                auto options = this->options(ImageCache::Dynamic);
                                auto grey = makeImage(Image::Info(1, 1, Type::RGB_F32),
                                                      [](int, int, int c) { return c ? 0.F : .25F; });
                                options.colorSpace = OCIO::Convert("linear", "curve");
                                render->drawImage(grey, glm::vec2(0.F, 0.F), options);
                                options.colorSpace = OCIO::Convert("linear", "grey");
                                render->drawImage(grey, glm::vec2(1.F, 0.F), options);
                            });
    EXPECT_TRUE(near(Pixel(.5F, 0.F, 0.F, 1.F), frame(0, 0), 1e-4F));
    EXPECT_TRUE(near(Pixel(.0625F, .0625F, .0625F, 1.F), frame(1, 0), 1e-3F));
}

TEST_F(Render2DImageTest, AlphaCoversWhatTheBufferHoldsOnce)
{
    // A half-transparent red, as a box (straight blending) or as an image pixel drawn straight or
    // premultiplied, over the cleared frame, an opaque blue box and a half-transparent blue box. The
    // colours blend as OpenGL blends them with the mode's factors; the alpha becomes
    // a + d × (1 − a) in every mode.
    auto over = [](const Pixel& s, const Pixel& d, bool premultiplied)
    {
        // Straight colours are multiplied by their alpha first, premultiplied ones already are.
        // Half-transparent red over opaque blue gives (.5, 0, .5).
        const glm::vec3 rgb =
            (premultiplied ? glm::vec3(s) : glm::vec3(s) * s.a) + glm::vec3(d) * (1.F - s.a);
        // Alpha enters unscaled. Were it weighted by itself as the colours are, a half over an
        // opaque background would give .5 * .5 + .5 = .75 and leave a hole; this way it stays 1.
        return Pixel(rgb, s.a + d.a * (1.F - s.a));
    };
    const Pixel clear(0.F, 0.F, 0.F, 0.F);
    const Pixel blue(0.F, 0.F, 1.F, 1.F);
    const Pixel halfBlue(0.F, 0.F, 1.F, .5F);
    struct Background
    {
        const char* name;
        std::vector<Pixel> boxes;
    };
    const Background backgrounds[] = {{"cleared", {}}, {"opaque", {blue}}, {"half", {halfBlue}}};
    struct Source
    {
        const char* name;
        bool image;
        AlphaBlend blend;
        Pixel color;
    };
    // The straight and the premultiplied pixel describe the same colour, so over a given
    // background all three sources must produce the same result.
    const Source sources[] = {
        {"box", false, AlphaBlend::Straight, Pixel(1.F, 0.F, 0.F, .5F)},
        {"straight image", true, AlphaBlend::Straight, Pixel(1.F, 0.F, 0.F, .5F)},
        {"premultiplied image", true, AlphaBlend::Premultiplied, Pixel(.5F, 0.F, 0.F, .5F)}};
    for (const auto& background : backgrounds)
    {
        for (const auto& source : sources)
        {
            SCOPED_TRACE(std::string(source.name) + " over " + background.name);
            auto image = makeImage(Image::Info(1, 1, Type::RGBA_F32),
                                   [&source](int, int, int c) { return source.color[c]; });
            const auto frame =
                draw(1, 1,
                     [&]
                     {
                         // Background boxes go first and through the renderer itself, so they are
                         // blended too. The half-transparent blue leaves (0, 0, .5, .5) in the
                         // cleared buffer.
                         for (const auto& box : background.boxes)
                         {
                             render->setFillColor(Image::Color(box.r, box.g, box.b, box.a));
                             render->drawRect(Core::BBox::tBBox2<float>({0.F, 0.F}, {1.F, 1.F}));
                         }
                         const Pixel& c = source.color;
                         if (source.image)
                         {
                             auto options = this->options(ImageCache::Dynamic);
                             options.alphaBlend = source.blend;
                             render->setFillColor(Image::Color(1.F, 1.F, 1.F, 1.F));
                             render->drawImage(image, glm::vec2(0.F, 0.F), options);
                         }
                         else
                         {
                             render->setFillColor(Image::Color(c.r, c.g, c.b, c.a));
                             render->drawRect(Core::BBox::tBBox2<float>({0.F, 0.F}, {1.F, 1.F}));
                         }
                     });
            // Replays the draws in their order, starting from the cleared buffer. Red over the
            // half-transparent blue ends at (.5, 0, .25, .75).
            Pixel expected = clear;
            for (const auto& box : background.boxes)
            {
                expected = over(box, expected, false);
            }
            // Only the source can be premultiplied; the boxes above are blended as straight
            // colours.
            expected = over(source.color, expected, AlphaBlend::Premultiplied == source.blend);
            EXPECT_TRUE(near(expected, frame(0, 0), 1e-6F));
        }
    }
}

TEST_F(Render2DImageTest, AlphaMultiplierFadesStraightAndPremultipliedImagesAlike)
{
    // The same colours as straight and as premultiplied pixels, over opaque blue, with the alpha
    // multiplier at a half: both come out as the straight colour at half its alpha.
    struct Case
    {
        const char* name;
        Pixel straight;
    };
    const Pixel blue(0.F, 0.F, 1.F, 1.F);
    for (const auto& test : {Case{"opaque red", Pixel(1.F, 0.F, 0.F, 1.F)},
                             Case{"half-transparent red", Pixel(1.F, 0.F, 0.F, .5F)},
                             Case{"three-quarter grey", Pixel(.4F, .6F, .8F, .75F)}})
    {
        const Pixel& s = test.straight;
        const float a = s.a * .5F;
        // For the grey, a = .75 * .5 = .375, which gives (.15, .225, .3 + .625) over blue. The
        // background is opaque, so the final alpha is 1.
        const Pixel expected(glm::vec3(s) * a + glm::vec3(blue) * (1.F - a), 1.F);
        for (const auto blend : {AlphaBlend::Straight, AlphaBlend::Premultiplied})
        {
            SCOPED_TRACE(std::string(test.name) +
                         (AlphaBlend::Straight == blend ? ", straight" : ", premultiplied"));
            // The grey becomes (.3, .45, .6, .75) when premultiplied. For such pixels the
            // multiplier has to scale the colour as well: opaque red with nothing but its alpha
            // halved would come out as (1, 0, .5) instead of (.5, 0, .5).
            const Pixel value = AlphaBlend::Straight == blend ? s : Pixel(glm::vec3(s) * s.a, s.a);
            auto image =
                makeImage(Image::Info(1, 1, Type::RGBA_F32), [&value](int, int, int c) { return value[c]; });
            for (const auto cache : {ImageCache::Atlas, ImageCache::Dynamic})
            {
                const auto frame =
                    draw(1, 1,
                         [&]
                         {
                             // The same renderer draws all the combinations, and the previous one
                             // left the multiplier at a half. The blue background has to be opaque
                             // for the expected values to hold.
                             render->setAlphaMult(1.F);
                             render->setFillColor(Image::Color(0.F, 0.F, 1.F, 1.F));
                             render->drawRect(Core::BBox::tBBox2<float>({0.F, 0.F}, {1.F, 1.F}));
                             render->setFillColor(Image::Color(1.F, 1.F, 1.F, 1.F));
                             // Set after the box so that it affects the image alone.
                             render->setAlphaMult(.5F);
                             auto options = this->options(cache);
                             options.alphaBlend = blend;
                             render->drawImage(image, glm::vec2(0.F, 0.F), options);
                         });
                // The atlas holds 8 bits a channel.
                EXPECT_TRUE(near(expected, frame(0, 0), ImageCache::Atlas == cache ? 1.5F / 255.F : 1e-6F));
            }
        }
    }
}

namespace
{
//! A conversion through a 3D lookup table of its own, written as a .cube file: two points an
//! edge, every corner a colour of its own that no 8-bit value holds, so that between the corners
//! each channel is a trilinear blend of all three.
const char* ocioCubeConfig = R"(ocio_profile_version: 1

search_path: .
strictparsing: true

roles:
  default: linear
  reference: linear
  scene_linear: linear

displays:
  Screen:
    - !<View> {name: Cube, colorspace: cube}

active_displays: []
active_views: []

colorspaces:
  - !<ColorSpace>
    name: linear
    bitdepth: 32f

  - !<ColorSpace>
    name: cube
    bitdepth: 32f
    from_reference: !<FileTransform> {src: corners.cube, interpolation: linear}
)";

// The format lets red vary fastest: the first row belongs to black, the second to full red, the
// third to full green and the last to white.
const char* ocioCornersCube = R"(LUT_3D_SIZE 2
0.03125 0.1 0.84375
0.9 0.05 0.3
0.2 0.7 0.15
0.6 0.84375 0.0625
0.15 0.3 0.95
0.84375 0.4 0.7
0.35 0.95 0.5
0.97 0.9 0.99
)";

} // namespace

TEST_F(Render2DImageTest, ColorSpaceTableKeepsFloatPrecision)
{
    const std::string python = "/usr/bin/python3";
    // The reference needs the Python module, so the test is skipped before any file is written
    // when the import does not succeed.
    if (std::system((python + " -c 'import PyOpenColorIO' 2>/dev/null").c_str()) != 0)
    {
        GTEST_SKIP() << "PyOpenColorIO is missing (Debian package python3-pyopencolorio)";
    }
    // The table goes beside the configuration, whose search path is its own directory, and is in
    // place before the configuration is added.
    zyl::Test::writeText(dir.file("cube/corners.cube"), ocioCornersCube);
    const std::string configFile = dir.file("cube/config.ocio");
    zyl::Test::writeText(configFile, ocioCubeConfig);
    ocio = OCIO::System::create(context);
    ASSERT_EQ(0, ocio->addConfig(configFile));

    // Values between the points of the 32-point table that the GPU samples, and on them.
    const uint16_t w = 8;
    const uint16_t h = 8;
    // One function feeds both the image and the script, so the two sides cannot drift apart. Blue
    // jumps about between 0 and .84375 while red and green are plain ramps: at x = 1, y = 0 it is
    // 3 / 7 * .84375, about .36.
    auto value = [](int x, int y, int c)
    {
        const float values[] = {x / 7.F, y / 7.F, ((x * 3 + y * 5) % 8) / 7.F * .84375F, 1.F};
        return values[c];
    };
    auto image = makeImage(Image::Info(w, h, Type::RGBA_F32), value);
    auto options = this->options(ImageCache::Dynamic);
    options.colorSpace = OCIO::Convert("linear", "cube");
    const auto frame = draw(w, h, [&] { render->drawImage(image, glm::vec2(0.F, 0.F), options); });

    std::stringstream script;
    script.precision(9);
    // The whole input is written into the script as one list, row by row, and the results come
    // back in that order, three numbers a line.
    script << "import PyOpenColorIO as OCIO\n"
           << "p = OCIO.Config.CreateFromFile('" << configFile
           << "').getProcessor('linear', 'cube').getDefaultCPUProcessor()\n"
           << "for rgb in [";
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            script << "[" << value(x, y, 0) << ", " << value(x, y, 1) << ", " << value(x, y, 2) << "], ";
        }
    }
    script << "]:\n    print(*('%.9g' % v for v in p.applyRGB(rgb)))\n";
    const std::string scriptFile = dir.file("cube/reference.py");
    zyl::Test::writeText(scriptFile, script.str());
    const auto expected = numbersOf(python + " '" + scriptFile + "'");
    // 192 numbers are due. Should the script fail there are none, and the test stops here instead
    // of reading past the end below.
    ASSERT_EQ(static_cast<size_t>(w) * h * 3, expected.size());

    float error = 0.F;
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const Pixel p = frame(x, y);
            for (int c = 0; c < 3; ++c)
            {
                // An absolute difference is enough, as no entry of the table exceeds .99 and
                // blending between entries cannot go beyond them.
                error = std::max(error, std::fabs(static_cast<float>(expected[(y * w + x) * 3 + c]) - p[c]));
            }
        }
    }
    // The limit lies far below one 8-bit step of about .0039, so a table rounded to 8 bits on its
    // way to the GPU would not pass.
    EXPECT_LT(error, 1e-4F);
}

TEST_F(Render2DImageTest, ConversionsThatCannotBeMadeDrawUnconverted)
{
    const std::string configFile = zyl::Test::writeOCIOConfigA(dir.file("alpha"));
    ocio = OCIO::System::create(context);
    ASSERT_EQ(0, ocio->addConfig(configFile));
    // Three different channel values, 0, .25 and .5, so that a swapped or altered channel would
    // show.
    auto image = makeImage(Image::Info(1, 1, Type::RGB_F32), [](int, int, int c) { return c * .25F; });
    for (const auto& convert :
         {OCIO::Convert("linear", ""), OCIO::Convert("", "curve"), OCIO::Convert("linear", "nowhere")})
    {
        auto options = this->options(ImageCache::Atlas);
        options.colorSpace = convert;
        const auto frame = draw(1, 1, [&] { render->drawImage(image, glm::vec2(0.F, 0.F), options); });
        // The image must still appear with its own colours when the conversion fails, instead of
        // being left out. The tolerance is that of the atlas.
        EXPECT_TRUE(near(Pixel(0.F, .25F, .5F, 1.F), frame(0, 0), 1.F / 255.F)) << convert.output;
    }
    // Has to come last: log() gives up the renderer, the OCIO system and the context so that the
    // file is complete, and nothing can be drawn after it.
    const auto text = log();
    // Besides drawing on, the renderer has to name the colour space it could not find. The whole
    // log is printed when the line is absent.
    EXPECT_NE(std::string::npos,
              text.find("zyl::AV::Render2D::Render | Color space 'nowhere' could not be found"))
        << text;
}
