// A hidden window whose OpenGL 4.1 core context is current for the tests of
// one suite, and helpers to read back what the GPU holds.
#pragma once

#include <zylAV/OpenGL/GL.h>

#include <zylAV/Image/Type.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <Imath/half.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

//! Parameters of a labelled enumeration print as their label: the output operator lives in
//! namespace zyl, where the test framework does not look for an enumeration of a nested namespace.
#define ZYL_TEST_PRINT_ENUM(NAMESPACE, TYPE)                                                                 \
    namespace NAMESPACE                                                                                      \
    {                                                                                                        \
    inline void PrintTo(TYPE value, std::ostream* out)                                                       \
    {                                                                                                        \
        zyl::operator<<(*out, value);                                                                        \
    }                                                                                                        \
    }

namespace zyl::Test
{
class GLTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        // A display that refuses the suite is otherwise only "glfwInit() is false".
        glfwSetErrorCallback([](int code, const char* text) { std::fprintf(stderr, "GLFW error %d: %s\n", code, text); });
        ASSERT_TRUE(glfwInit());
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, 1);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_VISIBLE, 0);
        _window = glfwCreateWindow(100, 100, "GLTest", nullptr, nullptr);
        ASSERT_TRUE(_window);
        glfwMakeContextCurrent(_window);
        ASSERT_TRUE(AV::OpenGL::loadEntryPoints());
    }

    static void TearDownTestSuite()
    {
        if (_window)
        {
            glfwDestroyWindow(_window);
            _window = nullptr;
        }
        glfwTerminate();
        AV::OpenGL::resetEntryPoints();
    }

protected:
    void SetUp() override { ASSERT_TRUE(_window); }

    static GLint getInteger(GLenum name)
    {
        GLint out = 0;
        glGetIntegerv(name, &out);
        return out;
    }

    static GLint getTexLevelParameter(GLenum target, GLenum name)
    {
        GLint out = 0;
        glGetTexLevelParameteriv(target, 0, name, &out);
        return out;
    }

    static GLint getTexParameter(GLenum target, GLenum name)
    {
        GLint out = 0;
        glGetTexParameteriv(target, name, &out);
        return out;
    }

    static GLint getAttachment(GLenum attachment, GLenum name)
    {
        GLint out = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, name, &out);
        return out;
    }

    //! The pixels of the bound read framebuffer, rows packed tightly.
    static std::vector<uint8_t> readPixels(int w, int h, AV::Image::Type type)
    {
        std::vector<uint8_t> out(w * h * AV::Image::getByteCount(type));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
        glReadPixels(0, 0, w, h, AV::Image::getGLFormat(type), AV::Image::getGLType(type), out.data());
        return out;
    }

    //! Channel c of pixel i as a fraction of full scale.
    static float channel(const std::vector<uint8_t>& data, size_t i, int c, AV::Image::Type type);

private:
    static inline GLFWwindow* _window = nullptr;
};

inline float GLTest::channel(const std::vector<uint8_t>& data, size_t i, int c, AV::Image::Type type)
{
    const uint8_t* p = data.data() + i * AV::Image::getByteCount(type);
    if (AV::Image::Type::RGB_U10 == type)
    {
        uint32_t word = 0;
        std::memcpy(&word, p, 4);
        return static_cast<float>((word >> (22 - 10 * c)) & 0x3FF) / 1023.F;
    }
    switch (AV::Image::getDataType(type))
    {
    case AV::Image::DataType::U8:
        return p[c] / 255.F;
    case AV::Image::DataType::U16:
    {
        uint16_t v = 0;
        std::memcpy(&v, p + 2 * c, 2);
        return v / 65535.F;
    }
    case AV::Image::DataType::U32:
    {
        uint32_t v = 0;
        std::memcpy(&v, p + 4 * c, 4);
        return static_cast<float>(static_cast<double>(v) / 4294967295.0);
    }
    case AV::Image::DataType::F16:
    {
        half v;
        std::memcpy(&v, p + 2 * c, 2);
        return v;
    }
    case AV::Image::DataType::F32:
    {
        float v = 0.F;
        std::memcpy(&v, p + 4 * c, 4);
        return v;
    }
    default:
        return 0.F;
    }
}
} // namespace zyl::Test

ZYL_TEST_PRINT_ENUM(zyl::AV::Image, Type)
