/*
 * Checks the OpenGL shader wrapper against a live GL context: error messages from compiling and
 * linking, uniform uploads, and deletion of the program. The fixture builds and binds one program
 * whose uniforms cover the types under test. Uniform tests write through the wrapper and read back
 * with plain GL calls, so an upload is compared with what the driver holds. The error tests build
 * their own shaders instead and look at the exception text.
 */
#include "GLTest.h"

#include <zylAV/OpenGL/Shader.h>
#include <zylAV/Render/Shader.h>

#include <zylAV/Image/Color.h>

#include <glm/gtc/type_ptr.hpp>

using namespace zyl;
using namespace zyl::AV;

namespace
{
const std::string vertexSource = R"(#version 410
layout(location = 0) in vec3 vPos;
void main() { gl_Position = vec4(vPos, 1.0); }
)";

// Each uniform and array element feeds into fColor. A linker may drop a uniform that has no effect
// on the output, and its location would then be -1 and the read-back useless.
const std::string fragmentSource = R"(#version 410
uniform vec4 color;
uniform vec2 v2;
uniform int i1;
uniform float f1;
uniform mat3 m3;
uniform mat4 m4;
uniform vec3 vec3s[3];
uniform float floats[2];
out vec4 fColor;
void main()
{
    fColor = color + vec4(v2, float(i1) + f1, 0.0) + m4 * vec4(m3 * vec3s[0] + vec3s[1] + vec3s[2], floats[0] + floats[1]);
}
)";

// Returns the message of the error thrown while building the program, or an empty string if it
// builds. A program that does build is destroyed at once.
std::string what(const std::shared_ptr<Render::Shader>& shader)
{
    try
    {
        OpenGL::Shader::create(shader);
    }
    catch (const OpenGL::ShaderError& e)
    {
        return e.what();
    }
    return std::string();
}

std::shared_ptr<Render::Shader> named(const std::string& vertex, const std::string& fragment)
{
    auto out = Render::Shader::create(vertex, fragment);
    out->setVertexName("vertex.glsl");
    out->setFragmentName("fragment.glsl");
    return out;
}

class ShaderTest : public Test::GLTest
{
protected:
    // The base fixture has to run first, since creating a program needs a current GL context. The
    // program is then bound because glUniform calls write to the program in use.
    void SetUp() override
    {
        zyl::Test::GLTest::SetUp();
        shader = OpenGL::Shader::create(Render::Shader::create(vertexSource, fragmentSource));
        shader->bind();
    }

    // Count must cover the whole uniform, for example 16 for a mat4, because GL writes all its
    // components without knowing the size of the buffer. The -1 fill makes a read that wrote
    // nothing stand out. Integers come back converted, so i1 set to 7 reads as 7.0.
    std::vector<float> get(const std::string& name, size_t count)
    {
        std::vector<float> out(count, -1.F);
        glGetUniformfv(shader->getProgram(), glGetUniformLocation(shader->getProgram(), name.c_str()),
                       out.data());
        return out;
    }

    GLint location(const std::string& name) const
    {
        return glGetUniformLocation(shader->getProgram(), name.c_str());
    }

    std::shared_ptr<OpenGL::Shader> shader;
};
} // namespace

TEST_F(ShaderTest, CompileErrorsNameTheShader)
{
    const std::string bad = "#version 410\nvoid main() { this is not glsl }\n";
    const std::string vertexError = what(named(bad, fragmentSource));
    EXPECT_EQ(0U, vertexError.find("vertex.glsl: ")) << vertexError;
    EXPECT_GT(vertexError.size(), std::string("vertex.glsl: ").size());
    // The prefix has 13 characters and at most 254 of the log follow, so the whole message is no
    // longer than 267.
    EXPECT_LE(vertexError.size(), std::string("vertex.glsl: ").size() + 254);

    const std::string fragmentError = what(named(vertexSource, bad));
    EXPECT_EQ(0U, fragmentError.find("fragment.glsl: ")) << fragmentError;

    // Compiles, but the fragment stage has no main: the link fails, reported under
    // the vertex name.
    const std::string linkError = what(named(vertexSource, "#version 410\nout vec4 c;\n"));
    EXPECT_EQ(0U, linkError.find("vertex.glsl: ")) << linkError;

    // Without names the message starts with ": ".
    EXPECT_EQ(0U, what(Render::Shader::create(bad, fragmentSource)).find(": "));
}

TEST_F(ShaderTest, ALongLogIsCut)
{
    std::string bad = "#version 410\nvoid main() {\n";
    // A hundred undeclared names give the compiler enough to report to go past the limit. The
    // message must then be exactly 13 + 254 = 267 characters long.
    for (int i = 0; i < 100; ++i)
    {
        bad += "undeclared" + std::to_string(i) + " = 1;\n";
    }
    bad += "}\n";
    const std::string error = what(named(bad, fragmentSource));
    EXPECT_EQ(std::string("vertex.glsl: ").size() + 254, error.size());
}

TEST_F(ShaderTest, Uniforms)
{
    shader->setUniform("i1", 7);
    EXPECT_EQ(7.F, get("i1", 1)[0]);
    shader->setUniform("f1", 2.5F);
    EXPECT_EQ(2.5F, get("f1", 1)[0]);
    shader->setUniform("v2", glm::vec2(1.F, 2.F));
    EXPECT_EQ((std::vector<float>{1.F, 2.F}), get("v2", 2));
    shader->setUniform(location("color"), glm::vec4(1.F, 2.F, 3.F, 4.F));
    EXPECT_EQ((std::vector<float>{1.F, 2.F, 3.F, 4.F}), get("color", 4));
    // The fifth value is a surplus: a vec4 takes four floats from the pointer, so 9 must not turn
    // up.
    const float four[] = {5.F, 6.F, 7.F, 8.F, 9.F};
    shader->setUniform("color", four);
    EXPECT_EQ((std::vector<float>{5.F, 6.F, 7.F, 8.F}), get("color", 4));

    // Matrices go in column-major order, not transposed.
    glm::mat4 m4;
    glm::mat3 m3;
    for (int i = 0; i < 16; ++i)
    {
        // Distinct values expose a transposed upload: index 1 would read back as 4 instead of 1.
        // The 3x3 matrix starts at 100 so that its values differ from these.
        glm::value_ptr(m4)[i] = static_cast<float>(i);
    }
    for (int i = 0; i < 9; ++i)
    {
        glm::value_ptr(m3)[i] = static_cast<float>(i + 100);
    }
    shader->setUniform("m4", m4);
    shader->setUniform("m3", m3);
    const auto m4Back = get("m4", 16);
    const auto m3Back = get("m3", 9);
    EXPECT_EQ(std::vector<float>(glm::value_ptr(m4), glm::value_ptr(m4) + 16), m4Back);
    EXPECT_EQ(std::vector<float>(glm::value_ptr(m3), glm::value_ptr(m3) + 9), m3Back);

    // Arrays pass their element count; an empty one changes nothing.
    const std::vector<glm::vec3> vec3s = {{1.F, 2.F, 3.F}, {4.F, 5.F, 6.F}, {7.F, 8.F, 9.F}};
    shader->setUniform("vec3s", vec3s);
    // Reading the last element shows that the full count of three was passed, not just the first
    // vector.
    EXPECT_EQ((std::vector<float>{7.F, 8.F, 9.F}), get("vec3s[2]", 3));
    shader->setUniform("vec3s", std::vector<glm::vec3>());
    EXPECT_EQ((std::vector<float>{7.F, 8.F, 9.F}), get("vec3s[2]", 3));
    shader->setUniform("floats", std::vector<float>{.5F, .25F});
    EXPECT_EQ(.25F, get("floats[1]", 1)[0]);

    // A name the program lacks is ignored.
    shader->setUniform("missing", 1.F);
    shader->setUniform("missing", Image::Color(1.F, 1.F, 1.F));
    // GL ignores writes to location -1 without raising an error, which is what a lookup of an
    // unknown name gives.
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
}

namespace
{
// Pads the bytes with zeros up to the size of the pixel type, or cuts them to it, because setData
// gets a bare pointer with no length.
Image::Color makeColor(Image::Type type, std::initializer_list<uint8_t> bytes)
{
    Image::Color out(type);
    std::vector<uint8_t> data(bytes);
    data.resize(Image::getByteCount(type), 0);
    out.setData(data.data());
    return out;
}

// Nothing is padded here, so the caller must give one float per channel: two for LA_F32, four for
// RGBA_F32.
Image::Color makeColorF(Image::Type type, std::initializer_list<float> values)
{
    Image::Color out(type);
    std::vector<float> data(values);
    out.setData(reinterpret_cast<const uint8_t*>(data.data()));
    return out;
}
} // namespace

// Colors of different pixel types must arrive as a normalized RGBA vec4. Integer channels are
// divided by their maximum, so 51 in eight bits gives 51 / 255 = 0.2. Luminance is repeated in
// red, green and blue, and a missing alpha becomes 1.
TEST_F(ShaderTest, ColorUniforms)
{
    // Both bytes are equal, so the value is 65535 in either byte order and the case holds on any
    // machine.
    const uint8_t u16Max[2] = {0xFF, 0xFF};
    struct Case
    {
        const char* name;
        Image::Color color;
        glm::vec4 expected;
    };
    const std::vector<Case> cases = {
        {"L_U8", makeColor(Image::Type::L_U8, {128}), glm::vec4(glm::vec3(128.F / 255.F), 1.F)},
        {"LA_F32", makeColorF(Image::Type::LA_F32, {.25F, .5F}), glm::vec4(.25F, .25F, .25F, .5F)},
        {"L_U16", makeColor(Image::Type::L_U16, {u16Max[0], u16Max[1]}), glm::vec4(1.F)},
        {"RGB_U8", makeColor(Image::Type::RGB_U8, {255, 0, 51}), glm::vec4(1.F, 0.F, .2F, 1.F)},
        {"RGBA_U8", makeColor(Image::Type::RGBA_U8, {0, 51, 255, 102}), glm::vec4(0.F, .2F, 1.F, .4F)},
        {"RGB_F32", makeColorF(Image::Type::RGB_F32, {.1F, .2F, .3F}), glm::vec4(.1F, .2F, .3F, 1.F)},
        {"RGBA_F32", makeColorF(Image::Type::RGBA_F32, {.1F, .2F, .3F, .4F}), glm::vec4(.1F, .2F, .3F, .4F)},
        {"RGBA_U16", makeColor(Image::Type::RGBA_U16, {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}),
         glm::vec4(0.F, 1.F, 0.F, 1.F)}};
    for (const auto& c : cases)
    {
        shader->setUniform(location("color"), c.color);
        const auto byLocation = get("color", 4);
        // Overwrites the first result, so that the upload by name cannot pass on values left from
        // the upload by location.
        shader->setUniform(location("color"), glm::vec4(-1.F));
        shader->setUniform("color", c.color);
        const auto byName = get("color", 4);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(c.expected[i], byLocation[i], 1e-6F) << c.name << " " << i;
        }
        // The tolerance above allows for rounding in the conversion, but both overloads must give
        // identical floats.
        EXPECT_EQ(byLocation, byName) << c.name;
    }
}

TEST_F(ShaderTest, FloatColorUniforms)
{
    // A starting value unlike the expected one proves that the next call really writes.
    shader->setUniform("v2", glm::vec2(9.F));
    shader->setUniformF("v2", makeColorF(Image::Type::LA_F32, {.25F, .5F}));
    EXPECT_EQ((std::vector<float>{.25F, .5F}), get("v2", 2));
    // The color holds bytes, not floats, so the call leaves the uniform alone and the earlier .25
    // and .5 remain.
    shader->setUniformF(location("v2"), makeColor(Image::Type::RGBA_U8, {1, 2, 3, 4}));
    EXPECT_EQ((std::vector<float>{.25F, .5F}), get("v2", 2));
    shader->setUniformF("color", makeColorF(Image::Type::RGBA_F32, {1.F, 2.F, 3.F, 4.F}));
    EXPECT_EQ((std::vector<float>{1.F, 2.F, 3.F, 4.F}), get("color", 4));
}

TEST_F(ShaderTest, DestructionDeletesTheNames)
{
    const GLuint program = shader->getProgram();
    // GL only marks a program for deletion while it is in use, and glIsProgram would still return
    // true. Unbinding first lets the deletion take effect at once.
    glUseProgram(0);
    shader.reset();
    EXPECT_FALSE(glIsProgram(program));
}
