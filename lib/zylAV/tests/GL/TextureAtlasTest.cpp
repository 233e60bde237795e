/*
 * Adds small images to texture atlases and checks what comes back: the place and coordinates of
 * the item, the share of the atlas in use, the texture objects and the texels themselves. One
 * helper makes images filled with one byte value, the other reads a square texture back for
 * comparison. An id of 0 stands for an image that was not stored, and an id stops being found once
 * its texture has been emptied for a newer image. The sizes are chosen so that the number of
 * images that fit can be counted by hand, which makes the texture index of each addition
 * predictable.
 */
#include "GLTest.h"

#include <zylAV/OpenGL/TextureAtlas.h>

#include <zylAV/Image/Data.h>

using namespace zyl;
using namespace zyl::AV;
using OpenGL::TextureAtlas;
using OpenGL::TextureAtlasItem;

namespace
{
std::shared_ptr<Image::Data> image(uint16_t w, uint16_t h, uint8_t value = 0)
{
    auto out = Image::Data::create(Image::Info(w, h, Image::Type::RGBA_U8));
    // Alpha takes the value as well, so one byte of a texel is enough to tell whether the image
    // covers it.
    std::memset(out->getData(), value, out->getDataByteCount());
    return out;
}

std::vector<uint8_t> getTexImage(GLuint id, int size)
{
    // The size must be the edge length of the texture: glGetTexImage writes the whole level and is
    // not told how long the buffer is.
    std::vector<uint8_t> out(size * size * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

class TextureAtlasTest : public Test::GLTest
{
};
} // namespace

TEST_F(TextureAtlasTest, StoresAnImageAndDescribesItsPlace)
{
    TextureAtlas atlas(4, 64, Image::Type::RGBA_U8, GL_NEAREST, 0);
    EXPECT_EQ(4, atlas.getTextureCount());
    EXPECT_EQ(64, atlas.getTextureSize());
    EXPECT_EQ(Image::Type::RGBA_U8, atlas.getTextureType());
    EXPECT_EQ(0.F, atlas.getPercentageUsed());

    TextureAtlasItem item;
    const uint64_t id = atlas.addItem(image(10, 10, 200), item);
    ASSERT_NE(0U, id);
    EXPECT_EQ(10, item.w);
    EXPECT_EQ(10, item.h);
    EXPECT_EQ(0, item.textureIndex);
    EXPECT_EQ(0.F, item.textureU.min);
    // The image starts at texel 0 and is 10 of 64 texels wide, so U ends at 0.15625.
    EXPECT_FLOAT_EQ(10.F / 64.F, item.textureU.max);
    EXPECT_EQ(0.F, item.textureV.min);
    EXPECT_FLOAT_EQ(10.F / 64.F, item.textureV.max);
    // 100 of 4096 texels are 2.44 % of one texture, and spread over four textures about 0.61 %.
    EXPECT_NEAR(100.F / (64.F * 64.F) / 4.F * 100.F, atlas.getPercentageUsed(), 1e-5);

    TextureAtlasItem found;
    EXPECT_TRUE(atlas.getItem(id, found));
    EXPECT_EQ(item.textureU.max, found.textureU.max);
    TextureAtlasItem untouched;
    // The 7 is a marker that shows whether a failed lookup writes to the item.
    untouched.w = 7;
    EXPECT_FALSE(atlas.getItem(id + 1000, untouched));
    EXPECT_EQ(7, untouched.w);

    // Ids go on counting in the next atlas.
    TextureAtlas other(1, 16, Image::Type::RGBA_U8, GL_NEAREST, 0);
    EXPECT_GT(other.addItem(image(2, 2), item), id);
}

TEST_F(TextureAtlasTest, TexturesGetStorageWhenFirstUsed)
{
    TextureAtlas atlas(2, 32, Image::Type::RGBA_U8, GL_NEAREST, 0);
    EXPECT_EQ(std::vector<GLuint>({0, 0}), atlas.getTextures());
    TextureAtlasItem item;
    ASSERT_NE(0U, atlas.addItem(image(4, 4), item));
    const auto textures = atlas.getTextures();
    ASSERT_NE(0U, textures[0]);
    EXPECT_EQ(0U, textures[1]);
    // The parameter queries below act on the bound texture, so it is bound here whatever addItem()
    // left bound.
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    EXPECT_EQ(32, getTexLevelParameter(GL_TEXTURE_2D, GL_TEXTURE_WIDTH));
    EXPECT_EQ(GL_NEAREST, getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER));
}

TEST_F(TextureAtlasTest, BorderSurroundsThePixels)
{
    const int size = 16;
    const uint8_t border = 2;
    TextureAtlas atlas(1, size, Image::Type::RGBA_U8, GL_NEAREST, border);
    TextureAtlasItem item;
    ASSERT_NE(0U, atlas.addItem(image(3, 2, 255), item));
    // Width and height count the border on both sides, 3 + 2 * 2 = 7 and 2 + 2 * 2 = 6, whereas
    // the texture coordinates leave it out and run from texel 2 to 5 and 2 to 4.
    EXPECT_EQ(7, item.w);
    EXPECT_EQ(6, item.h);
    EXPECT_FLOAT_EQ(2.F / size, item.textureU.min);
    EXPECT_FLOAT_EQ(5.F / size, item.textureU.max);
    EXPECT_FLOAT_EQ(2.F / size, item.textureV.min);
    EXPECT_FLOAT_EQ(4.F / size, item.textureV.max);

    // The covered texels are exactly those of the item's coordinates.
    const auto texels = getTexImage(atlas.getTextures()[0], size);
    // The 8 by 8 window takes in the whole 7 by 6 item and a strip beyond it.
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            const bool inside = x >= 2 && x < 5 && y >= 2 && y < 4;
            if (inside)
            {
                EXPECT_EQ(255, texels[(y * size + x) * 4]) << x << ", " << y;
            }
            else
            {
                // What the border holds is left open; it just must not look like the image.
                EXPECT_NE(255, texels[(y * size + x) * 4]) << x << ", " << y;
            }
        }
    }
}

TEST_F(TextureAtlasTest, FullAtlasEmptiesItsOldestTexture)
{
    TextureAtlas atlas(2, 16, Image::Type::RGBA_U8, GL_NEAREST, 0);
    TextureAtlasItem item;
    std::vector<uint64_t> ids;
    for (int i = 0; i < 8; ++i)
    {
        // Four 8 by 8 images fill a 16 by 16 texture, so images 0 to 3 go to texture 0 and 4 to 7
        // to texture 1.
        ids.push_back(atlas.addItem(image(8, 8), item));
        ASSERT_NE(0U, ids.back());
        EXPECT_EQ(i / 4, item.textureIndex);
    }
    EXPECT_FLOAT_EQ(100.F, atlas.getPercentageUsed());

    // Reading an item does not keep its texture alive.
    EXPECT_TRUE(atlas.getItem(ids[0], item));

    const uint64_t a = atlas.addItem(image(8, 8), item);
    EXPECT_GT(a, ids.back());
    EXPECT_EQ(0, item.textureIndex);
    for (int i = 0; i < 8; ++i)
    {
        // The whole texture is emptied although one image needed room, so ids 0 to 3 are lost
        // together.
        EXPECT_EQ(i >= 4, atlas.getItem(ids[i], item)) << i;
    }
    // Five of eight places are taken: four in texture 1 and the new one in texture 0.
    EXPECT_FLOAT_EQ(62.5F, atlas.getPercentageUsed());

    // Texture 0 has room again; once it is full the next to go is texture 1.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(0U, atlas.addItem(image(8, 8), item));
        EXPECT_EQ(0, item.textureIndex);
    }
    const uint64_t b = atlas.addItem(image(16, 16), item);
    ASSERT_NE(0U, b);
    EXPECT_EQ(1, item.textureIndex);
    for (int i = 4; i < 8; ++i)
    {
        EXPECT_FALSE(atlas.getItem(ids[i], item)) << i;
    }
    EXPECT_TRUE(atlas.getItem(a, item));
    EXPECT_TRUE(atlas.getItem(b, item));
}

TEST_F(TextureAtlasTest, RefusesImagesLargerThanATexture)
{
    TextureAtlas atlas(2, 16, Image::Type::RGBA_U8, GL_NEAREST, 1);
    TextureAtlasItem item;
    item.w = 3;
    // The border counts towards the limit: 15 + 2 = 17 is too wide for 16, while 14 + 2 = 16 below
    // just fits.
    EXPECT_EQ(0U, atlas.addItem(image(15, 4), item));
    EXPECT_EQ(3, item.w);
    EXPECT_NE(0U, atlas.addItem(image(14, 14), item));

    TextureAtlas empty(0, 16, Image::Type::RGBA_U8, GL_NEAREST, 0);
    EXPECT_EQ(0U, empty.addItem(image(1, 1), item));
    EXPECT_TRUE(empty.getTextures().empty());
}

TEST_F(TextureAtlasTest, WarnsBeforeItOverwritesARegion)
{
    TextureAtlas atlas(2, 16, Image::Type::RGBA_U8, GL_NEAREST, 0);
    TextureAtlasItem item;
    std::vector<uint64_t> ids;
    int warnings = 0;
    const auto warn = [&]
    {
        // Every item is still there to be drawn.
        for (const uint64_t id : ids)
        {
            EXPECT_TRUE(atlas.getItem(id, item));
        }
        ++warnings;
    };
    for (int i = 0; i < 2; ++i)
    {
        // Each image takes a texture to itself, so these two fill the atlas without displacing
        // anything. The id is appended after addItem() returns, so the callback looks up earlier
        // images only.
        ids.push_back(atlas.addItem(image(16, 16), item, warn));
        ASSERT_NE(0U, ids.back());
    }
    EXPECT_EQ(0, warnings);
    ASSERT_NE(0U, atlas.addItem(image(4, 4), item, warn));
    EXPECT_EQ(1, warnings);
    // What fits in the emptied texture needs no warning; an image too large for a texture none.
    ASSERT_NE(0U, atlas.addItem(image(4, 4), item, warn));
    EXPECT_EQ(0U, atlas.addItem(image(17, 1), item, warn));
    EXPECT_EQ(1, warnings);
}
