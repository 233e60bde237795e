/*
 * Uploads known bytes to OpenGL textures and compares them with what OpenGL gives back. Patterned
 * image data goes in through copy(), and a helper reads the texture out again as tightly packed
 * rows in the machine's byte order. The parameterised test does this round trip for each listed
 * image type, while the others look at single rules: when set() replaces the storage, and how
 * padding, byte order and offsets reach OpenGL. Bindings and unpack settings belong to the context
 * and outlast a call, so several tests also check what an upload leaves behind.
 */
#include "GLTest.h"

#include <zylAV/OpenGL/Texture.h>

#include <zylAV/Image/Data.h>

#include <sstream>

using namespace zyl;
using namespace zyl::AV;
using OpenGL::Texture;

namespace
{
// Distinct bytes, so that a shifted row or a swapped channel shows.
std::shared_ptr<Image::Data> pattern(const Image::Info& info)
{
    auto out = Image::Data::create(info);
    uint8_t* p = out->getData();
    for (size_t i = 0; i < out->getDataByteCount(); ++i)
    {
        // The cast wraps at 256: byte 36 is 255 and byte 37 is 6. As 7 is odd, the sequence
        // repeats only after 256 bytes.
        p[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // Keep float channels finite and within 0-1, so that storage keeps them.
    const auto dataType = Image::getDataType(info.type);
    if (Image::DataType::F32 == dataType)
    {
        float* f = reinterpret_cast<float*>(p);
        for (size_t i = 0; i < out->getDataByteCount() / 4; ++i)
        {
            // Runs from 0 at i = 0 to 1 at i = 96 and starts over at 97. Raw pattern bytes could
            // form a NaN, which compares equal to nothing.
            f[i] = static_cast<float>(i % 97) / 96.F;
        }
    }
    else if (Image::DataType::F16 == dataType)
    {
        half* h = reinterpret_cast<half*>(p);
        for (size_t i = 0; i < out->getDataByteCount() / 2; ++i)
        {
            // The assignment rounds the float to a half. The comparison later starts from this
            // stored half, so the rounding causes no difference.
            h[i] = static_cast<float>(i % 97) / 96.F;
        }
    }
    return out;
}

std::vector<uint8_t> getTexImage(const Texture& texture)
{
    const auto& info = texture.getInfo();
    std::vector<uint8_t> out(info.size.w * info.size.h * Image::getByteCount(info.type));
    glBindTexture(GL_TEXTURE_2D, texture.getID());
    // The buffer has no room for row padding. With OpenGL's default alignment of 4, an RGB_U8 row
    // of 5 pixels would take 16 bytes instead of 15 and the read would run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // With swapping off the values arrive in the machine's own order, also when the texture was
    // uploaded from data in the other order.
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glGetTexImage(GL_TEXTURE_2D, 0, Image::getGLFormat(info.type), Image::getGLType(info.type), out.data());
    return out;
}

class TextureTypes : public Test::GLTest, public ::testing::WithParamInterface<Image::Type>
{
};
} // namespace

TEST_P(TextureTypes, UploadsAndReadsBack)
{
    const Image::Type type = GetParam();
    // An odd width gives rows such as 5 bytes for L_U8 and 15 for RGB_U8, which an unpack
    // alignment of 4 would read askew.
    const Image::Info info(5, 3, type);
    auto texture = Texture::create(info, GL_NEAREST, GL_NEAREST);
    ASSERT_NE(0U, texture->getID());
    // The query reads the bound texture and so relies on create() leaving its texture bound.
    EXPECT_EQ(static_cast<GLint>(Texture::getInternalFormat(type)),
              getTexLevelParameter(GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT));
    auto data = pattern(info);
    texture->copy(*data);
    const auto back = getTexImage(*texture);
    // Both sides must be free of padding and equal in size before they are compared pixel by
    // pixel.
    ASSERT_EQ(data->getDataByteCount(), back.size());
    const size_t pixels = 5 * 3;
    const int channels = Image::getChannelCount(type);
    std::vector<uint8_t> source(data->getData(), data->getData() + data->getDataByteCount());
    for (size_t i = 0; i < pixels; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            // 32-bit integers are kept as floats, to about 24 bits.
            const float tolerance = Image::DataType::U32 == Image::getDataType(type) ? 1e-6F : 0.F;
            // For the types other than 32-bit integers the tolerance is 0, so the channel has to
            // come back exactly.
            EXPECT_NEAR(channel(source, i, c, type), channel(back, i, c, type), tolerance)
                << "pixel " << i << " channel " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OpenGL, TextureTypes,
                         ::testing::Values(Image::Type::L_U8, Image::Type::L_U16, Image::Type::L_U32,
                                           Image::Type::L_F16, Image::Type::L_F32, Image::Type::LA_U8,
                                           Image::Type::LA_U16, Image::Type::LA_U32, Image::Type::LA_F16,
                                           Image::Type::LA_F32, Image::Type::RGB_U8, Image::Type::RGB_U10,
                                           Image::Type::RGB_U16, Image::Type::RGB_U32, Image::Type::RGB_F16,
                                           Image::Type::RGB_F32, Image::Type::RGBA_U8, Image::Type::RGBA_U16,
                                           Image::Type::RGBA_U32, Image::Type::RGBA_F16,
                                           Image::Type::RGBA_F32),
                         [](const auto& info)
                         {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants each one to be unique, so the printed form of an
                             // image type has to keep to that.
                             std::stringstream ss;
                             ss << info.param;
                             return ss.str();
                         });

using TextureTest = Test::GLTest;

TEST_F(TextureTest, NothingToStoreMakesNoTexture)
{
    // An object is returned in each of these cases and its id is 0, so a caller has to test the id
    // and not the pointer.
    EXPECT_EQ(0U, Texture::create(Image::Info(0, 0, Image::Type::RGBA_U8))->getID());
    EXPECT_EQ(0U, Texture::create(Image::Info(16, 0, Image::Type::RGBA_U8))->getID());
    EXPECT_EQ(0U, Texture::create(Image::Info(16, 16, Image::Type::None))->getID());
}

TEST_F(TextureTest, CreateStoresFiltersAndLeavesItBound)
{
    // The two filters differ, as do width and height, so that swapped arguments would show.
    auto texture = Texture::create(Image::Info(8, 4, Image::Type::RGBA_U8), GL_NEAREST, GL_LINEAR);
    EXPECT_EQ(static_cast<GLint>(texture->getID()), getInteger(GL_TEXTURE_BINDING_2D));
    EXPECT_EQ(GL_NEAREST, getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GL_LINEAR, getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER));
    EXPECT_EQ(GL_CLAMP_TO_EDGE, getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S));
    EXPECT_EQ(8, getTexLevelParameter(GL_TEXTURE_2D, GL_TEXTURE_WIDTH));
    EXPECT_EQ(4, getTexLevelParameter(GL_TEXTURE_2D, GL_TEXTURE_HEIGHT));
}

TEST_F(TextureTest, Set)
{
    Image::Info info(4, 4, Image::Type::RGBA_U8);
    info.name = "a";
    auto texture = Texture::create(info);
    const GLuint id = texture->getID();
    auto data = pattern(info);
    texture->copy(*data);

    // Name and pixel aspect ratio take no part: nothing at all happens.
    Image::Info other = info;
    other.name = "b";
    other.pixelAspectRatio = 2.F;
    texture->set(other);
    // The stored info is not updated either, so the new name cannot be read from the texture
    // afterwards.
    EXPECT_EQ("a", texture->getInfo().name);
    EXPECT_EQ(1.F, texture->getInfo().pixelAspectRatio);
    EXPECT_EQ(id, texture->getID());

    // Nothing to store: the old texture and its contents stay.
    Image::Info empty = info;
    empty.size.w = 0;
    texture->set(empty);
    // The info takes the empty size while OpenGL keeps 4 by 4 texels. In this state getInfo() does
    // not describe the storage.
    EXPECT_EQ(0, texture->getInfo().size.w);
    EXPECT_EQ(id, texture->getID());
    EXPECT_TRUE(glIsTexture(id));
    // The helper getTexImage() sizes its buffer from the info, which now has no width, so the read
    // is done by hand with the original 4 * 4 * 4 bytes.
    std::vector<uint8_t> back(4 * 4 * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(std::vector<uint8_t>(data->getData(), data->getData() + data->getDataByteCount()), back);

    // A change of byte order alone makes new storage of the same size.
    Image::Info msb = info;
    msb.layout.endian = Core::Memory::Endian::MSB;
    texture->set(msb);
    EXPECT_EQ(Core::Memory::Endian::MSB, texture->getInfo().layout.endian);
    // The new id is not compared with the old one, since OpenGL may hand out the name of a deleted
    // texture again.
    ASSERT_NE(0U, texture->getID());
    glBindTexture(GL_TEXTURE_2D, texture->getID());
    EXPECT_EQ(4, getTexLevelParameter(GL_TEXTURE_2D, GL_TEXTURE_WIDTH));

    texture->set(Image::Info(16, 8, Image::Type::L_F32));
    // There is no bind before these queries, so set() must leave the resized texture bound.
    EXPECT_EQ(16, getTexLevelParameter(GL_TEXTURE_2D, GL_TEXTURE_WIDTH));
    EXPECT_EQ(GL_R32F, getTexLevelParameter(GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT));
}

TEST_F(TextureTest, UploadsPaddedRows)
{
    // Rows of three RGB_U8 pixels padded from 9 to 12 bytes; the padding holds
    // bytes that must not show.
    const Image::Info info(3, 2, Image::Type::RGB_U8, Image::Layout(Image::Mirror(), 4));
    auto data = Image::Data::create(info);
    // Two rows of 12 bytes each.
    ASSERT_EQ(24U, data->getDataByteCount());
    uint8_t* p = data->getData();
    for (size_t i = 0; i < 24; ++i)
    {
        // Row 0 gets 1 to 9 and row 1, which starts at byte 12, gets 13 to 21. Bytes 9 to 11 and
        // 21 to 23 are padding.
        p[i] = (i % 12) >= 9 ? 0xEE : static_cast<uint8_t>(i + 1);
    }
    auto texture = Texture::create(info);
    texture->copy(*data);
    // The upload passes the alignment of the layout on to OpenGL and leaves it set.
    EXPECT_EQ(4, getInteger(GL_UNPACK_ALIGNMENT));
    const std::vector<uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    EXPECT_EQ(expected, getTexImage(*texture));
}

TEST_F(TextureTest, UploadsRowsOfAlignmentsThatOpenGLCannotUnpack)
{
    // Rows of 3 pixels padded to a multiple of 5 or 16 bytes: strides of whole
    // pixels and of none, uploaded whole and at an offset.
    const std::vector<std::pair<Image::Type, int>> cases = {
        {Image::Type::RGB_U8, 5},
        {Image::Type::RGB_U8, 16},
        {Image::Type::RGBA_U8, 16},
        {Image::Type::RGBA_U8, 5},
    };
    // The strides come to 10, 16, 16 and 15 bytes. OpenGL takes alignments of 1, 2, 4 and 8 only,
    // so 5 and 16 cannot be handed over as they are. A row length counts whole pixels, which fits
    // just the third case: 16 bytes are 4 RGBA_U8 pixels.
    for (const auto& test : cases)
    {
        const Image::Type type = test.first;
        const size_t rowBytes = 3 * Image::getByteCount(type);
        const Image::Info info(3, 3, type, Image::Layout(Image::Mirror(), test.second));
        auto data = Image::Data::create(info);
        // The pixel values below reach 36 at most, so a padding byte that slips into the texture
        // stands out.
        std::memset(data->getData(), 0xEE, data->getDataByteCount());
        std::vector<uint8_t> expected;
        for (uint16_t y = 0; y < 3; ++y)
        {
            for (size_t i = 0; i < rowBytes; ++i)
            {
                // getData(y) steps by the padded stride, while expected receives the same bytes
                // without gaps. For RGB_U8, row 1 holds 10 to 18.
                expected.push_back(data->getData(y)[i] = static_cast<uint8_t>(y * rowBytes + i + 1));
            }
        }
        std::stringstream name;
        name << type << " " << test.second;
        auto texture = Texture::create(info);
        texture->copy(*data);
        EXPECT_EQ(expected, getTexImage(*texture)) << name.str();
        // A row length left set would make OpenGL read the next upload with the wrong stride.
        EXPECT_EQ(0, getInteger(GL_UNPACK_ROW_LENGTH)) << name.str();

        auto large = Texture::create(Image::Info(4, 4, type));
        auto zero = Image::Data::create(Image::Info(4, 4, type));
        // The texels around the smaller image are compared too, so they need a known value.
        zero->zero();
        large->copy(*zero);
        large->copy(*data, 1, 1);
        const size_t pixelBytes = Image::getByteCount(type);
        std::vector<uint8_t> placed(4 * 4 * pixelBytes, 0);
        for (size_t y = 0; y < 3; ++y)
        {
            // Row y of the image lands in row y + 1 from column 1 on. For RGB_U8 the first row
            // starts at byte (4 + 1) * 3 = 15.
            std::copy(expected.begin() + y * rowBytes, expected.begin() + (y + 1) * rowBytes,
                      placed.begin() + ((y + 1) * 4 + 1) * pixelBytes);
        }
        EXPECT_EQ(placed, getTexImage(*large)) << name.str();
    }
}

TEST_F(TextureTest, SwapsBytesOfMSBData)
{
    const Image::Info info(2, 1, Image::Type::RGB_U16,
                           Image::Layout(Image::Mirror(), 1, Core::Memory::Endian::MSB));
    auto data = Image::Data::create(info);
    // Two pixels of three 16-bit channels, high byte first. The two bytes of each channel differ,
    // so a missing swap changes each value.
    const uint8_t bytes[12] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0x01, 0xFF, 0x00, 0x80, 0x00};
    std::memcpy(data->getData(), bytes, 12);
    auto texture = Texture::create(info);
    texture->copy(*data);
    // Swapping is expected because MSB data differs from the order of a little-endian machine,
    // which this test takes for granted.
    EXPECT_EQ(GL_TRUE, getInteger(GL_UNPACK_SWAP_BYTES));
    const auto back = getTexImage(*texture);
    std::vector<uint16_t> values(6);
    std::memcpy(values.data(), back.data(), 12);
    EXPECT_EQ((std::vector<uint16_t>{0x1234, 0x5678, 0x9ABC, 0x0001, 0xFF00, 0x8000}), values);

    // The setting stays until another upload sets it again.
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(GL_TRUE, getInteger(GL_UNPACK_SWAP_BYTES));
    auto lsb = Image::Data::create(Image::Info(2, 1, Image::Type::RGB_U16));
    // The texture was created with an MSB info, yet swapping goes off: the layout of the data
    // decides, not that of the texture.
    texture->copy(*lsb);
    EXPECT_EQ(GL_FALSE, getInteger(GL_UNPACK_SWAP_BYTES));
}

TEST_F(TextureTest, CopiesAtAnOffset)
{
    auto texture = Texture::create(Image::Info(4, 4, Image::Type::L_U8));
    auto zero = Image::Data::create(Image::Info(4, 4, Image::Type::L_U8));
    std::memset(zero->getData(), 0, zero->getDataByteCount());
    texture->copy(*zero);
    auto small = Image::Data::create(Image::Info(2, 2, Image::Type::L_U8));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    std::memcpy(small->getData(), bytes, 4);
    // Column 1 of row 2 is texel 2 * 4 + 1 = 9, and the second row of the small image follows at
    // 13.
    texture->copy(*small, 1, 2);
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0};
    EXPECT_EQ(expected, getTexImage(*texture));
    // With an unpack buffer still bound, OpenGL would take the pointers of later uploads as
    // offsets into it.
    EXPECT_EQ(0, getInteger(GL_PIXEL_UNPACK_BUFFER_BINDING));
}

TEST_F(TextureTest, RGBU10)
{
    EXPECT_EQ(static_cast<GLenum>(GL_RGB10), Texture::getInternalFormat(Image::Type::RGB_U10));
    // The packed type carries 10 + 10 + 10 + 2 bits and OpenGL allows it only with four-channel
    // formats, so the transfer format is GL_RGBA although the texture stores three channels.
    EXPECT_EQ(static_cast<GLenum>(GL_RGBA), Image::getGLFormat(Image::Type::RGB_U10));
    EXPECT_EQ(static_cast<GLenum>(GL_UNSIGNED_INT_10_10_10_2), Image::getGLType(Image::Type::RGB_U10));
}
