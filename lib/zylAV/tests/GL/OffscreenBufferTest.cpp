/*
 * Checks offscreen framebuffers by clearing them to known colours, reading the pixels back and
 * querying their attachments and textures. One parameterised test runs through the colour types
 * with several depth types and with or without multisampling; the others cover single properties
 * such as binding, depth, row order, failure and deletion. Drawing, reading and attachment queries
 * act on the framebuffer bound at that moment, so the tests rely on create() leaving the new one
 * bound and bind again after switching.
 */
#include "GLTest.h"

#include <zylAV/OpenGL/OffscreenBuffer.h>

#include <sstream>

using namespace zyl;
using namespace zyl::AV;
using OpenGL::OffscreenBuffer;
using OpenGL::OffscreenBufferBinding;
using OpenGL::OffscreenDepthType;
using OpenGL::OffscreenSampling;

ZYL_TEST_PRINT_ENUM(zyl::AV::OpenGL, OffscreenDepthType)
ZYL_TEST_PRINT_ENUM(zyl::AV::OpenGL, OffscreenSampling)

namespace
{
// The values are whole steps of 8 and 16 bits, for instance .2 = 51/255 = 13107/65535, so those
// types must return them exactly. The four differ from each other and from the foreground's value
// in the same channel, so a swapped channel or a misplaced rectangle shows up.
const float background[4] = {.2F, .4F, .6F, .8F};
const float foreground[4] = {.8F, .6F, .4F, .2F};

// A 4 x 4 frame cleared to the background with a scissored 2 x 2
// rectangle of the foreground at (1, 1).
void draw()
{
    glViewport(0, 0, 4, 4);
    glClearColor(background[0], background[1], background[2], background[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // glClear ignores the viewport but obeys the scissor rectangle, which is how a second clear
    // can paint just part of the frame without a shader.
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 1, 2, 2);
    glClearColor(foreground[0], foreground[1], foreground[2], foreground[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // The scissor test also cuts off blits and later clears, so leaving it on would spoil the
    // resolve of multisampled buffers.
    glDisable(GL_SCISSOR_TEST);
}

// The rounding of a type, in fractions of full scale.
float tolerance(Image::Type type)
{
    switch (Image::getDataType(type))
    {
    case Image::DataType::U8:
    case Image::DataType::U16:
        return 0.F; // the values are multiples of 1/255 and 1/65535
    case Image::DataType::U10:
        // GL_RGB10 storage is the driver's choice of at least ten bits.
        return 1.F / 1023.F + 1e-6F;
    case Image::DataType::F16:
        // A half float has 11 significant bits, so between .5 and 1 its steps are 1/2048, about
        // .0005. The rounding error is at most half of that.
        return 1e-3F;
    default:
        return 1e-6F;
    }
}

//! The drawn channel that channel c of the type holds: luminance is the red one, and the second
//! channel of LA is the alpha.
int drawnChannel(Image::Type type, int c)
{
    return 2 == Image::getChannelCount(type) && 1 == c ? 3 : c;
}

// The parameter is colour type, depth type and sampling, in the order in which the suite combines
// them below.
class Offscreen
    : public Test::GLTest,
      public ::testing::WithParamInterface<std::tuple<Image::Type, OffscreenDepthType, OffscreenSampling>>
{
};
} // namespace

TEST_P(Offscreen, IsCompleteAndReadsBackWhatWasDrawn)
{
    const auto [type, depth, sampling] = GetParam();
    std::shared_ptr<OffscreenBuffer> buffer;
    // The pointer is declared outside because the macro runs its statement in a block of its own.
    // A failed creation ends the test here, before the null pointer is used.
    ASSERT_NO_THROW(buffer = OffscreenBuffer::create(Image::Size(4, 4), type, depth, sampling));
    EXPECT_EQ(static_cast<GLint>(buffer->getID()), getInteger(GL_FRAMEBUFFER_BINDING));
    EXPECT_EQ(GL_FRAMEBUFFER_COMPLETE, glCheckFramebufferStatus(GL_FRAMEBUFFER));
    draw();

    // A multisampled buffer is read through a single-sample one of its type.
    auto read = buffer;
    // glReadPixels refuses a multisampled framebuffer, so the samples are first resolved by a blit
    // between rectangles of the same size. Clears give all samples of a pixel the same value, so
    // averaging them does not change the expected colours.
    if (sampling != OffscreenSampling::None)
    {
        read = OffscreenBuffer::create(Image::Size(4, 4), type);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer->getID());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, read->getID());
        glBlitFramebuffer(0, 0, 4, 4, 0, 0, 4, 4, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The read target is still the multisampled buffer after the blit, so the resolved one has
        // to be bound before the pixels are read.
        read->bind();
    }
    // Alignment 1 leaves no padding between rows, which the index y * 4 + x below depends on.
    const Image::Info info(4, 4, type, Image::Layout(Image::Mirror(), 1));
    std::vector<uint8_t> pixels(Image::getScanlineByteCount(info) * 4);
    OpenGL::readPixels(info, pixels.data());
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            // The rectangle covers columns and rows 1 and 2 of 0 to 3. It lies in the centre, so
            // the check holds whichever row comes first.
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            for (int c = 0; c < Image::getChannelCount(type); ++c)
            {
                const int drawn = drawnChannel(type, c);
                EXPECT_NEAR(inside ? foreground[drawn] : background[drawn],
                            channel(pixels, y * 4 + x, c, type), tolerance(type))
                    << x << ", " << y << " channel " << c;
            }
        }
    }
}

namespace
{
std::vector<Image::Type> colorTypes()
{
    std::vector<Image::Type> out;
    // Starts at 1 to leave out the type with the value 0 and stops before Count, so a type added
    // to the enumeration in between is tested without a change here.
    for (int i = 1; i < static_cast<int>(Image::Type::Count); ++i)
    {
        out.push_back(static_cast<Image::Type>(i));
    }
    return out;
}
} // namespace

// Each colour type runs with three depth types and two sample settings, which makes six tests per
// type.
INSTANTIATE_TEST_SUITE_P(
    OpenGL, Offscreen,
    ::testing::Combine(::testing::ValuesIn(colorTypes()),
                       ::testing::Values(OffscreenDepthType::None, OffscreenDepthType::_24,
                                         OffscreenDepthType::_32),
                       ::testing::Values(OffscreenSampling::None, OffscreenSampling::_4)),
    [](const auto& info)
    {
        // The three parts together keep the names unique, which GoogleTest requires. It also
        // accepts only letters, digits and underscores, hence the separator.
        std::stringstream ss;
        ss << std::get<0>(info.param) << "_" << std::get<1>(info.param) << "_" << std::get<2>(info.param);
        return ss.str();
    });

using OffscreenBufferTest = Test::GLTest;

TEST_F(OffscreenBufferTest, SingleSampleColorAttachment)
{
    // Width and height differ, so exchanging them would show in the texture queries below.
    auto buffer = OffscreenBuffer::create(Image::Size(1920, 1080), Image::Type::RGBA_U8);
    EXPECT_EQ(Image::Size(1920, 1080), buffer->getSize());
    EXPECT_EQ(Image::Type::RGBA_U8, buffer->getColorType());
    EXPECT_EQ(static_cast<GLint>(buffer->getID()), getInteger(GL_FRAMEBUFFER_BINDING));
    EXPECT_EQ(0U, buffer->getDepthID());
    EXPECT_EQ(GL_TEXTURE, getAttachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE));
    EXPECT_EQ(static_cast<GLint>(buffer->getColorID()),
              getAttachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
    EXPECT_EQ(GL_NONE, getAttachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE));

    // The colour texture is the last one made and stays bound.
    EXPECT_EQ(static_cast<GLint>(buffer->getColorID()), getInteger(GL_TEXTURE_BINDING_2D));
    EXPECT_EQ(GL_RGBA8, getTexLevelParameter(GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT));
    EXPECT_EQ(1920, getTexLevelParameter(GL_TEXTURE_2D, GL_TEXTURE_WIDTH));
    EXPECT_EQ(1080, getTexLevelParameter(GL_TEXTURE_2D, GL_TEXTURE_HEIGHT));
    EXPECT_EQ(GL_NEAREST, getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER));
    EXPECT_EQ(GL_NEAREST, getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER));
    EXPECT_EQ(GL_CLAMP_TO_EDGE, getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S));
    EXPECT_EQ(GL_CLAMP_TO_EDGE, getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T));
}

TEST_F(OffscreenBufferTest, MultisampleWithDepth)
{
    auto buffer = OffscreenBuffer::create(Image::Size(64, 32), Image::Type::RGBA_F16, OffscreenDepthType::_24,
                                          OffscreenSampling::_4);
    // The depth texture is made after the colour texture and therefore is the one still bound. The
    // colour texture must be bound by hand before its own format and samples can be queried.
    EXPECT_EQ(static_cast<GLint>(buffer->getDepthID()), getInteger(GL_TEXTURE_BINDING_2D_MULTISAMPLE));
    EXPECT_EQ(GL_DEPTH_COMPONENT24,
              getTexLevelParameter(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_INTERNAL_FORMAT));
    EXPECT_EQ(4, getTexLevelParameter(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_SAMPLES));
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, buffer->getColorID());
    EXPECT_EQ(GL_RGBA16F, getTexLevelParameter(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_INTERNAL_FORMAT));
    EXPECT_EQ(4, getTexLevelParameter(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_SAMPLES));
    buffer->bind();
    EXPECT_EQ(static_cast<GLint>(buffer->getDepthID()),
              getAttachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
}

TEST_F(OffscreenBufferTest, DepthClearsAndReadsBack)
{
    for (auto depth : {OffscreenDepthType::_24, OffscreenDepthType::_32})
    {
        auto buffer = OffscreenBuffer::create(Image::Size(2, 2), Image::Type::RGBA_U8, depth);
        // A quarter differs from the default clear value of 1. With 24 bits it is rounded by about
        // 1.5e-8, well within the tolerance.
        glClearDepth(.25);
        glClear(GL_DEPTH_BUFFER_BIT);
        float values[4] = {};
        glReadPixels(0, 0, 2, 2, GL_DEPTH_COMPONENT, GL_FLOAT, values);
        for (float v : values)
        {
            EXPECT_NEAR(.25F, v, 1e-6F) << static_cast<int>(depth);
        }
    }
}

TEST_F(OffscreenBufferTest, DepthOnly)
{
    // Both outcomes pass: a buffer with a depth texture alone, or the initialisation error.
    // Another exception or another message fails the test.
    try
    {
        auto buffer =
            OffscreenBuffer::create(Image::Size(16, 16), Image::Type::None, OffscreenDepthType::_32);
        EXPECT_EQ(0U, buffer->getColorID());
        EXPECT_NE(0U, buffer->getDepthID());
        EXPECT_EQ(GL_NONE, getAttachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE));
    }
    catch (const OpenGL::OffscreenBufferError& e)
    {
        // Completeness without colour is the driver's answer.
        EXPECT_STREQ("error_opengl_frame_buffer_init", e.what());
    }
}

TEST_F(OffscreenBufferTest, MoreSamplesThanTheDriverHasIsIncomplete)
{
    const GLint max = getInteger(GL_MAX_COLOR_TEXTURE_SAMPLES);
    // With 16 or more samples available the creation below could succeed, so the expected error
    // can only be tested on drivers with a lower limit.
    if (max >= 16)
    {
        GTEST_SKIP() << "the driver takes 16 samples";
    }
    try
    {
        OffscreenBuffer::create(Image::Size(16, 16), Image::Type::RGBA_U8, OffscreenDepthType::None,
                                OffscreenSampling::_16);
        FAIL() << "no error";
    }
    catch (const OpenGL::OffscreenBufferError& e)
    {
        EXPECT_STREQ("error_opengl_frame_buffer_init", e.what());
    }
}

TEST_F(OffscreenBufferTest, BindingLeavesTheBufferBound)
{
    auto a = OffscreenBuffer::create(Image::Size(8, 8), Image::Type::L_U8);
    auto b = OffscreenBuffer::create(Image::Size(8, 8), Image::Type::L_U8);
    EXPECT_EQ(static_cast<GLint>(b->getID()), getInteger(GL_FRAMEBUFFER_BINDING));
    {
        // The end of this block does not bring b back. Code that needs the earlier framebuffer
        // after a binding must bind it again itself.
        OffscreenBufferBinding binding(a);
        EXPECT_EQ(static_cast<GLint>(a->getID()), getInteger(GL_FRAMEBUFFER_BINDING));
    }
    EXPECT_EQ(static_cast<GLint>(a->getID()), getInteger(GL_FRAMEBUFFER_BINDING));
}

TEST_F(OffscreenBufferTest, ReadPixelsInEitherRowOrderWithU32AtFullScale)
{
    // The bottom row of the framebuffer white, the one above it grey: full scale and half of it in
    // every channel, in the rows, padding and byte order of the info.
    struct Case
    {
        Image::Type type;
        int alignment;
        Core::Memory::Endian endian;
    };
    // The row of RGB_U32 has 3 x 12 = 36 bytes and that of LA_U8 has 6, so alignments of 8 and 4
    // call for padding. An alignment of 3 is not one that GL_PACK_ALIGNMENT accepts, so it cannot
    // simply be passed on to OpenGL.
    const Case cases[] = {{Image::Type::RGBA_U8, 1, Core::Memory::Endian::LSB},
                          {Image::Type::RGBA_U32, 1, Core::Memory::Endian::LSB},
                          {Image::Type::RGB_U32, 8, Core::Memory::Endian::MSB},
                          {Image::Type::L_U32, 3, Core::Memory::Endian::LSB},
                          {Image::Type::LA_U8, 4, Core::Memory::Endian::LSB},
                          {Image::Type::LA_U32, 8, Core::Memory::Endian::MSB}};
    for (const auto& c : cases)
    {
        for (const auto order : {OpenGL::RowOrder::BottomFirst, OpenGL::RowOrder::TopFirst})
        {
            std::stringstream trace;
            trace << c.type << " alignment " << c.alignment
                  << (OpenGL::RowOrder::TopFirst == order ? " top" : "");
            SCOPED_TRACE(trace.str());
            auto buffer = OffscreenBuffer::create(Image::Size(3, 2), c.type);
            glViewport(0, 0, 3, 2);
            glClearColor(.5F, .5F, .5F, .5F);
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_SCISSOR_TEST);
            // OpenGL counts rows from the bottom, so y = 0 with height 1 is the bottom row.
            glScissor(0, 0, 3, 1);
            glClearColor(1.F, 1.F, 1.F, 1.F);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);

            const Image::Info info(3, 2, c.type, Image::Layout(Image::Mirror(), c.alignment, c.endian));
            const size_t scanline = Image::getScanlineByteCount(info);
            // The filler makes values that were never written stand out, as it matches neither
            // white nor half grey. Padding bytes are not compared.
            std::vector<uint8_t> data(scanline * 2, 0xAB);
            OpenGL::readPixels(info, data.data(), order);

            const bool u32 = Image::DataType::U32 == Image::getDataType(c.type);
            const size_t bytes = u32 ? 4 : 1;
            const double full = u32 ? 4294967295.0 : 255.0;
            for (size_t y = 0; y < 2; ++y)
            {
                // True for row 0 when the bottom comes first and for row 1 when the top does.
                const bool white = (OpenGL::RowOrder::TopFirst == order) == (1 == y);
                for (size_t i = 0; i < 3 * Image::getChannelCount(c.type); ++i)
                {
                    uint64_t value = 0;
                    for (size_t b = 0; b < bytes; ++b)
                    {
                        // Puts the value together independently of the machine's byte order. For
                        // four bytes the first one is shifted by 24 with MSB and by 0 with LSB; a
                        // single byte is never shifted.
                        const size_t shift =
                            Core::Memory::Endian::MSB == c.endian ? (bytes - 1 - b) * 8 : b * 8;
                        value |= uint64_t(data[y * scanline + i * bytes + b]) << shift;
                    }
                    // White must reach full scale exactly, 4294967295 for 32 bits. Half of full
                    // scale is no whole number, 127.5 for 8 bits, so a difference of 1 lets both
                    // 127 and 128 pass.
                    if (white)
                        EXPECT_EQ(full, double(value)) << "row " << y << " value " << i;
                    else
                        EXPECT_NEAR(full / 2.0, double(value), 1.0) << "row " << y << " value " << i;
                }
            }
        }
    }
}

TEST_F(OffscreenBufferTest, DestructionDeletesTheNames)
{
    GLuint framebuffer = 0;
    GLuint color = 0;
    GLuint depth = 0;
    {
        auto buffer =
            OffscreenBuffer::create(Image::Size(8, 8), Image::Type::RGB_U8, OffscreenDepthType::_24);
        // The names are kept for the queries after the block, when the buffer that owned them no
        // longer exists.
        framebuffer = buffer->getID();
        color = buffer->getColorID();
        depth = buffer->getDepthID();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsTexture(color));
    EXPECT_FALSE(glIsTexture(depth));
}
