/*
 * Checks vertex buffers and vertex arrays against a live OpenGL context, by querying the state
 * they leave behind and by drawing a square and reading its pixels. A buffer is made first,
 * because the vertex array takes its ID and its attributes point into it. The query helpers take
 * no object: they read whatever buffer or vertex array is bound, so the tests rely on create()
 * leaving the new object bound.
 */
#include "GLTest.h"

#include <zylAV/Geom/Shape.h>
#include <zylAV/OpenGL/Mesh.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>
#include <zylAV/OpenGL/Shader.h>
#include <zylAV/Render/Shader.h>

using namespace zyl;
using namespace zyl::AV;
using OpenGL::VAO;
using OpenGL::VBO;
using OpenGL::VBOType;

namespace
{
using MeshTest = Test::GLTest;

// Asks about the buffer bound to GL_ARRAY_BUFFER, so the one meant must be bound before the call.
// The result stays 0 if OpenGL refuses the query.
GLint getBufferParameter(GLenum name)
{
    GLint out = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, name, &out);
    return out;
}

GLint getAttrib(GLuint index, GLenum name)
{
    GLint out = 0;
    glGetVertexAttribiv(index, name, &out);
    return out;
}

// OpenGL hands the attribute's offset back as a pointer. With a buffer attached it is no address
// but a byte count from the buffer's start, hence the cast.
size_t getAttribOffset(GLuint index)
{
    void* out = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &out);
    return reinterpret_cast<size_t>(out);
}
} // namespace

TEST_F(MeshTest, BufferAllocationAndCopies)
{
    auto vbo = VBO::create(4, VBOType::Pos3_F32_UV_U16_Normal_U10);
    EXPECT_EQ(4U, vbo->getSize());
    EXPECT_EQ(VBOType::Pos3_F32_UV_U16_Normal_U10, vbo->getType());
    EXPECT_EQ(static_cast<GLint>(vbo->getID()), getInteger(GL_ARRAY_BUFFER_BINDING));
    // Each vertex takes 12 bytes of position, 4 of texture coordinate and 4 of normal: 4 x 20 =
    // 80.
    EXPECT_EQ(80, getBufferParameter(GL_BUFFER_SIZE));
    EXPECT_EQ(GL_DYNAMIC_DRAW, getBufferParameter(GL_BUFFER_USAGE));

    std::vector<uint8_t> bytes(80);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = static_cast<uint8_t>(i);
    }
    vbo->copy(bytes);
    // The second argument is a byte offset, not a vertex index, so this changes bytes 10 to 12 in
    // the middle of the first vertex.
    vbo->copy({200, 201, 202}, 10);
    // The third argument limits the bytes taken: 210 and 211 land at 20 and 21, while 212 and 213
    // are left out.
    vbo->copy({210, 211, 212, 213}, 20, 2);
    // Past the end: OpenGL refuses the write and nothing changes.
    vbo->copy(std::vector<uint8_t>(8, 255), 76);
    // A count beyond the vector reads no further than its end.
    vbo->copy({220, 221}, 30, 1000);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, vbo->getID());
    std::vector<uint8_t> back(80);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 80, back.data());
    // Only the bytes that the accepted copies reached differ from the ramp. The last four still
    // hold 76 to 79, which shows that the write of 8 bytes at 76 was refused as a whole.
    bytes[10] = 200;
    bytes[11] = 201;
    bytes[12] = 202;
    bytes[20] = 210;
    bytes[21] = 211;
    bytes[30] = 220;
    bytes[31] = 221;
    EXPECT_EQ(bytes, back);
}

TEST_F(MeshTest, VertexArrayAttributes)
{
    struct Attrib
    {
        GLint size;
        GLenum type;
        GLint normalized;
        size_t offset;
    };
    // The position in this list is the numeric value of the VBOType, so the rows must follow the
    // order of that enumeration. Offsets add up the sizes before them: three floats end at 12, two
    // shorts at 16 and a packed normal at 20, where the colour starts.
    const std::vector<std::vector<Attrib>> layouts = {
        {{2, GL_FLOAT, 0, 0}, {2, GL_UNSIGNED_SHORT, 1, 8}},
        {{3, GL_FLOAT, 0, 0}},
        {{3, GL_FLOAT, 0, 0}, {2, GL_UNSIGNED_SHORT, 1, 12}, {4, GL_INT_2_10_10_10_REV, 1, 16}},
        {{3, GL_FLOAT, 0, 0},
         {2, GL_UNSIGNED_SHORT, 1, 12},
         {4, GL_INT_2_10_10_10_REV, 1, 16},
         {4, GL_UNSIGNED_BYTE, 1, 20}},
        {{3, GL_FLOAT, 0, 0}, {2, GL_FLOAT, 0, 12}, {3, GL_FLOAT, 0, 20}, {3, GL_FLOAT, 0, 32}},
        {{3, GL_FLOAT, 0, 0}, {4, GL_UNSIGNED_BYTE, 1, 12}}};
    for (size_t l = 0; l < layouts.size(); ++l)
    {
        const auto type = static_cast<VBOType>(l);
        auto vbo = VBO::create(3, type);
        auto vao = VAO::create(type, vbo->getID());
        EXPECT_EQ(static_cast<GLint>(vao->getID()), getInteger(GL_VERTEX_ARRAY_BINDING));
        EXPECT_EQ(static_cast<GLint>(vbo->getID()), getInteger(GL_ARRAY_BUFFER_BINDING));
        // Four is the longest layout. Going through all four indices for the shorter ones too
        // shows that their remaining attributes stay disabled.
        for (GLuint i = 0; i < 4; ++i)
        {
            const bool used = i < layouts[l].size();
            EXPECT_EQ(used, getAttrib(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED) != 0) << l << " " << i;
            if (!used)
            {
                continue;
            }
            const auto& a = layouts[l][i];
            EXPECT_EQ(a.size, getAttrib(i, GL_VERTEX_ATTRIB_ARRAY_SIZE)) << l << " " << i;
            EXPECT_EQ(static_cast<GLint>(a.type), getAttrib(i, GL_VERTEX_ATTRIB_ARRAY_TYPE)) << l << " " << i;
            EXPECT_EQ(a.normalized, getAttrib(i, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED)) << l << " " << i;
            EXPECT_EQ(static_cast<GLint>(OpenGL::getVertexByteCount(type)),
                      getAttrib(i, GL_VERTEX_ATTRIB_ARRAY_STRIDE))
                << l << " " << i;
            EXPECT_EQ(a.offset, getAttribOffset(i)) << l << " " << i;
            EXPECT_EQ(static_cast<GLint>(vbo->getID()), getAttrib(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING));
        }
    }
}

TEST_F(MeshTest, DrawsAPackedMesh)
{
    // A square of radius 1 fills the frame; the shader shows the colour, the
    // texture coordinate and the packed normal, so every attribute must arrive.
    Geom::TriangleMesh mesh;
    Geom::Square(1.F).triangulate(mesh);
    mesh.c = {{1.F, 0.F, 0.F}, {1.F, 0.F, 0.F}, {1.F, 0.F, 0.F}, {1.F, 0.F, 0.F}};
    const std::string vertex = R"(#version 410
layout(location = 0) in vec3 vPos;
layout(location = 1) in vec2 vTexture;
layout(location = 2) in vec4 vNormal;
layout(location = 3) in vec4 vColor;
out vec4 color;
void main()
{
    gl_Position = vec4(vPos.x, vPos.z, 0.0, 1.0);
    color = vec4(vColor.r, vTexture.x, vNormal.y, vColor.a);
}
)";
    const std::string fragment = R"(#version 410
in vec4 color;
out vec4 fColor;
void main() { fColor = color; }
)";
    auto shader = OpenGL::Shader::create(Render::Shader::create(vertex, fragment));
    auto buffer = OpenGL::OffscreenBuffer::create(Image::Size(4, 4), Image::Type::RGBA_U8);
    // Six vertices because the draw uses no indices: the square is two triangles of three vertices
    // each, with the shared corners repeated.
    auto vbo = VBO::create(6, VBOType::Pos3_F32_UV_U16_Normal_U10_Color_U8);
    vbo->copy(VBO::convert(mesh, VBOType::Pos3_F32_UV_U16_Normal_U10_Color_U8));
    auto vao = VAO::create(VBOType::Pos3_F32_UV_U16_Normal_U10_Color_U8, vbo->getID());
    glViewport(0, 0, 4, 4);
    glClearColor(0.F, 0.F, 0.F, 0.F);
    glClear(GL_COLOR_BUFFER_BIT);
    shader->bind();
    vao->bind();
    vao->draw(GL_TRIANGLES, 0, 6);
    const auto pixels = readPixels(4, 4, Image::Type::RGBA_U8);
    for (int x = 0; x < 4; ++x)
    {
        // Only the first row is looked at, since the colour changes with x alone. For x = 0 the
        // pixel centre gives u = 0.5 / 4, or about 32 of 255.
        const uint8_t* p = pixels.data() + x * 4;
        EXPECT_EQ(255, p[0]) << x;
        // u runs from 0 on the left to 1 on the right.
        EXPECT_NEAR((x + .5F) / 4.F * 255.F, p[1], 1.5F) << x;
        // The flat normal (0, 1, 0) arrives as y = 1.
        EXPECT_EQ(255, p[2]) << x;
        // The mesh colours have no alpha, so the full value here is filled in by the conversion to
        // the packed format.
        EXPECT_EQ(255, p[3]) << x;
    }
}

TEST_F(MeshTest, DestructionDeletesTheNames)
{
    GLuint buffer = 0;
    GLuint array = 0;
    {
        auto vbo = VBO::create(1, VBOType::Pos3_F32);
        auto vao = VAO::create(VBOType::Pos3_F32, vbo->getID());
        // The names are copied out because the objects that own them are gone when the block ends.
        buffer = vbo->getID();
        array = vao->getID();
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    EXPECT_FALSE(glIsBuffer(buffer));
    EXPECT_FALSE(glIsVertexArray(array));
}
