/*
 * Checks that the sampling and depth enumerations of the offscreen buffer survive a trip through
 * their stream labels, and that depth types map to the expected OpenGL formats and types, using
 * enum values alone and creating no buffer.
 */
#include <zylAV/OpenGL/OffscreenBuffer.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace zyl;
using namespace zyl::AV;
using OpenGL::OffscreenDepthType;
using OpenGL::OffscreenSampling;

TEST(OffscreenBufferLabels, StreamForms)
{
    std::stringstream ss;
    ss << OffscreenSampling::_16 << " " << OffscreenDepthType::_24;
    EXPECT_EQ("offscreen_sampling_16 offscreen_depth_type_24", ss.str());
    OffscreenSampling sampling = OffscreenSampling::None;
    OffscreenDepthType depth = OffscreenDepthType::None;
    ss >> sampling >> depth;
    EXPECT_EQ(OffscreenSampling::_16, sampling);
    EXPECT_EQ(OffscreenDepthType::_24, depth);
    for (const char* word : {"offscreen_sampling_3", "OFFSCREEN_SAMPLING_2", ""})
    {
        std::stringstream bad(word);
        // Preset to a value that none of the three words names, so the check after the catch shows
        // that a refused word leaves the variable untouched. The words are an unknown count, a
        // wrong letter case and no word.
        sampling = OffscreenSampling::_8;
        try
        {
            bad >> sampling;
            FAIL() << word;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ("error_cannot_parse_the_value", e.what());
        }
        EXPECT_EQ(OffscreenSampling::_8, sampling);
    }
}

TEST(OffscreenBufferLabels, DepthTables)
{
    EXPECT_EQ(0U, OpenGL::getInternalFormat(OffscreenDepthType::None));
    EXPECT_EQ(static_cast<GLenum>(GL_DEPTH_COMPONENT32F), OpenGL::getInternalFormat(OffscreenDepthType::_32));
    EXPECT_EQ(static_cast<GLenum>(GL_DEPTH_COMPONENT), OpenGL::getGLFormat(OffscreenDepthType::_24));
    EXPECT_EQ(static_cast<GLenum>(GL_UNSIGNED_INT), OpenGL::getGLType(OffscreenDepthType::_24));
    EXPECT_EQ(static_cast<GLenum>(GL_FLOAT), OpenGL::getGLType(OffscreenDepthType::_32));
}
