/*
 * Compares the buffers that VBO::convert makes from triangle meshes and point lists, byte for
 * byte, with buffers written out by hand. The expected side is chained together with the Bytes
 * helper in the field order of the layout under test, so a wrong value, field order, padding or
 * length makes the comparison fail. One shared mesh with gaps in its indices feeds the main layout
 * tests, while small meshes built in place cover normals, triangle ranges and indices out of
 * bounds. The remaining tests check the stride of each layout and the text form of the enum.
 */
#include <zylAV/OpenGL/Mesh.h>

#include <zylAV/Geom/TriangleMesh.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace zyl;
using namespace zyl::AV;
using OpenGL::VBO;
using OpenGL::VBOType;
using V = Geom::TriangleMesh::Vertex;
using T = Geom::TriangleMesh::Triangle;

namespace
{
// The expected bytes of a vertex, built field by field in the host's order.
class Bytes
{
public:
    Bytes& f32(float v) { return put(v); }
    Bytes& f32(const glm::vec3& v) { return f32(v.x).f32(v.y).f32(v.z); }
    Bytes& u16(uint16_t v) { return put(v); }
    Bytes& u32(uint32_t v) { return put(v); }
    Bytes& u8(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        data.insert(data.end(), {r, g, b, a});
        return *this;
    }
    Bytes& zeros(size_t n)
    {
        data.insert(data.end(), n, 0);
        return *this;
    }

    std::vector<uint8_t> data;

private:
    // Copies the value's own bytes with memcpy, so the expectation follows the byte order of the
    // machine that runs the test, and appends them without padding.
    template <typename U> Bytes& put(U v)
    {
        uint8_t b[sizeof(U)];
        std::memcpy(b, &v, sizeof(U));
        data.insert(data.end(), b, b + sizeof(U));
        return *this;
    }
};

// One triangle whose first corner has everything, the second no texture
// coordinate or normal, and the third no position.
Geom::TriangleMesh fixture()
{
    Geom::TriangleMesh mesh;
    mesh.v = {{1.F, 2.F, 3.F}, {-4.F, 5.5F, 6.F}};
    mesh.c = {{1.2F, .5F, -.1F}, {0.F, 1.F, .25F}};
    mesh.t = {{.5F, 1.F}};
    mesh.n = {{0.F, 0.F, -1.F}, {1.F, 0.F, 0.F}};
    // V takes position, texture coordinate and normal indices that count from 1, with 0 for none:
    // V(0, 1, 2) has no position but uses t[0] and n[1]. Colours have no index of their own and
    // follow the position index.
    mesh.triangles = {T(V(1, 1, 1), V(2, 0, 0), V(0, 1, 2))};
    return mesh;
}

const uint32_t normalMinusZ = 0x201U << 20; // -511 in ten bits, in bits 20-29
const uint32_t normalPlusX = 0x1FFU;        // 511 in bits 0-9
} // namespace

TEST(VBO, Strides)
{
    // One entry for each layout in enum order; the loop runs up to Count, so a new layout needs
    // its entry here. 20 is 12 bytes of position, 4 of texture coordinate and 4 of normal, 24 adds
    // 4 colour bytes, and 44 is 12 + 8 + 12 + 12.
    const size_t strides[] = {12, 12, 20, 24, 44, 16};
    for (size_t i = 0; i < static_cast<size_t>(VBOType::Count); ++i)
    {
        EXPECT_EQ(strides[i], OpenGL::getVertexByteCount(static_cast<VBOType>(i)));
    }
}

TEST(VBO, PacksNormalUVColorU10)
{
    const auto mesh = fixture();
    Bytes e;
    // Texture coordinates scale by 65535 and drop the fraction: .5 gives 32767.5, stored as 32767.
    e.f32({1.F, 2.F, 3.F}).u16(32767).u16(65535).u32(normalMinusZ);
    e.f32({-4.F, 5.5F, 6.F}).u16(0).u16(0).u32(0);
    e.f32(glm::vec3(0.F)).u16(32767).u16(65535).u32(normalPlusX);
    EXPECT_EQ(e.data, VBO::convert(mesh, VBOType::Pos3_F32_UV_U16_Normal_U10));

    Bytes c;
    // Colours are clamped to [0, 1], scaled by 255 and truncated: 1.2 gives 255, .5 gives 127 and
    // -.1 gives 0. Alpha is 255 throughout, even for the last corner, which has no position and so
    // gets black.
    c.f32({1.F, 2.F, 3.F}).u16(32767).u16(65535).u32(normalMinusZ).u8(255, 127, 0, 255);
    c.f32({-4.F, 5.5F, 6.F}).u16(0).u16(0).u32(0).u8(0, 255, 63, 255);
    c.f32(glm::vec3(0.F)).u16(32767).u16(65535).u32(normalPlusX).u8(0, 0, 0, 255);
    EXPECT_EQ(c.data, VBO::convert(mesh, VBOType::Pos3_F32_UV_U16_Normal_U10_Color_U8));
}

TEST(VBO, PacksFloats)
{
    const auto mesh = fixture();
    Bytes e;
    // The float layout stores colours as they are, so 1.2 and -.1 pass through unclamped.
    e.f32({1.F, 2.F, 3.F}).f32(.5F).f32(1.F).f32({0.F, 0.F, -1.F}).f32({1.2F, .5F, -.1F});
    e.f32({-4.F, 5.5F, 6.F}).f32(0.F).f32(0.F).f32(glm::vec3(0.F)).f32({0.F, 1.F, .25F});
    // Without a position there is no colour to look up, and this layout then expects white, not
    // the black of the byte layout.
    e.f32(glm::vec3(0.F)).f32(.5F).f32(1.F).f32({1.F, 0.F, 0.F}).f32(glm::vec3(1.F));
    EXPECT_EQ(e.data, VBO::convert(mesh, VBOType::Pos3_F32_UV_F32_Normal_F32_Color_F32));
}

TEST(VBO, PacksNormalsAsTenBitTwosComplement)
{
    struct Case
    {
        glm::vec3 n;
        uint32_t word;
    };
    // Each component is scaled by 511 and kept in ten bits, x lowest. For (4, -4, .5) the products
    // 2044 and -2044 clamp to 511 and -512 (0x200), and 255.5 becomes 255. For -.5, -255.5 becomes
    // -255, which is 0x301 in ten bits.
    const Case cases[] = {{{0.F, 0.F, -1.F}, normalMinusZ},
                          {{1.F, 0.F, 0.F}, normalPlusX},
                          {{0.F, -1.F, 0.F}, 0x201U << 10},
                          // Out-of-range components clamp to 511 and -512; the
                          // product is truncated toward zero.
                          {{4.F, -4.F, .5F}, 0x1FFU | (0x200U << 10) | (255U << 20)},
                          {{-.5F, 0.F, 0.F}, 0x3FFU & static_cast<uint32_t>(-255)}};
    for (const auto& c : cases)
    {
        Geom::TriangleMesh mesh;
        mesh.v = {glm::vec3(0.F)};
        mesh.n = {c.n};
        mesh.triangles = {T(V(1, 0, 1), V(1, 0, 1), V(1, 0, 1))};
        const auto bytes = VBO::convert(mesh, VBOType::Pos3_F32_UV_U16_Normal_U10);
        uint32_t word = 0;
        // The normal follows 12 bytes of position and 4 of texture coordinate. All three corners
        // are alike, so the first vertex is enough.
        std::memcpy(&word, bytes.data() + 16, 4);
        EXPECT_EQ(c.word, word) << c.n.x << " " << c.n.y << " " << c.n.z;
    }
}

TEST(VBO, PacksPointLists)
{
    Geom::PointList points;
    points.v = {{1.F, 2.F, 3.F}, {4.F, 5.F, 6.F}};
    points.c = {{1.2F, .5F, -.1F}, {0.F, 1.F, .5F}};
    Bytes e;
    e.f32({1.F, 2.F, 3.F}).u8(255, 127, 0, 255).f32({4.F, 5.F, 6.F}).u8(0, 255, 127, 255);
    EXPECT_EQ(e.data, VBO::convert(points, VBOType::Pos3_F32_U8));

    Bytes p;
    p.f32({1.F, 2.F, 3.F}).f32({4.F, 5.F, 6.F});
    EXPECT_EQ(p.data, VBO::convert(points, VBOType::Pos3_F32));

    // A layout that point lists cannot fill still gives a buffer of full size: 2 points of 20
    // bytes, all zero.
    EXPECT_EQ(std::vector<uint8_t>(40, 0), VBO::convert(points, VBOType::Pos3_F32_UV_U16_Normal_U10));
}

TEST(VBO, LayoutsWithoutAMeshFormGiveZeros)
{
    const auto mesh = fixture();
    EXPECT_EQ(std::vector<uint8_t>(3 * 12, 0), VBO::convert(mesh, VBOType::Pos3_F32));
    EXPECT_EQ(std::vector<uint8_t>(3 * 12, 0), VBO::convert(mesh, VBOType::Pos2_F32_UV_U16));
    EXPECT_EQ(std::vector<uint8_t>(3 * 16, 0), VBO::convert(mesh, VBOType::Pos3_F32_U8));
}

TEST(VBO, PacksARangeOfTriangles)
{
    Geom::TriangleMesh mesh;
    for (size_t i = 0; i < 5; ++i)
    {
        // Vertex i lies at (i, i, i), so the first float of a triangle tells which one was packed.
        mesh.v.push_back(glm::vec3(static_cast<float>(i)));
        mesh.triangles.push_back(T(V(i + 1), V(i + 1), V(i + 1)));
    }
    // Both ends of the range are included: {2, 3} gives two triangles, the first with x = 2 and
    // the second, 3 * 44 bytes on, with x = 3.
    const auto bytes = VBO::convert(mesh, VBOType::Pos3_F32_UV_F32_Normal_F32_Color_F32, {2, 3});
    ASSERT_EQ(2U * 3U * 44U, bytes.size());
    float x = 0.F;
    std::memcpy(&x, bytes.data(), 4);
    EXPECT_EQ(2.F, x);
    std::memcpy(&x, bytes.data() + 3 * 44, 4);
    EXPECT_EQ(3.F, x);
    EXPECT_EQ(5U * 3U * 44U, VBO::convert(mesh, VBOType::Pos3_F32_UV_F32_Normal_F32_Color_F32).size());

    // Ranges past the list are cut to the triangles that exist.
    EXPECT_EQ(2U * 3U * 20U, VBO::convert(mesh, VBOType::Pos3_F32_UV_U16_Normal_U10, {3, 100}).size());
    // With five triangles the last index is 4, so a range from 5 holds nothing; neither does one
    // whose end lies before its start.
    EXPECT_TRUE(VBO::convert(mesh, VBOType::Pos3_F32_UV_U16_Normal_U10, {5, 5}).empty());
    EXPECT_TRUE(VBO::convert(mesh, VBOType::Pos3_F32_UV_U16_Normal_U10, {3, 2}).empty());
    EXPECT_TRUE(VBO::convert(Geom::TriangleMesh(), VBOType::Pos3_F32_UV_U16_Normal_U10).empty());
}

TEST(VBO, IndicesPastTheirListsCountAsNone)
{
    Geom::TriangleMesh mesh;
    mesh.v = {{1.F, 1.F, 1.F}};
    // Index 9 exceeds every list and must act like 0: the first corner falls back to the origin,
    // the second keeps its valid position. The mesh has no colours, hence white everywhere.
    mesh.triangles = {T(V(9, 9, 9), V(1, 9, 9), V(1))};
    Bytes e;
    e.f32(glm::vec3(0.F)).f32(0.F).f32(0.F).f32(glm::vec3(0.F)).f32(glm::vec3(1.F));
    e.f32(glm::vec3(1.F)).f32(0.F).f32(0.F).f32(glm::vec3(0.F)).f32(glm::vec3(1.F));
    e.f32(glm::vec3(1.F)).f32(0.F).f32(0.F).f32(glm::vec3(0.F)).f32(glm::vec3(1.F));
    EXPECT_EQ(e.data, VBO::convert(mesh, VBOType::Pos3_F32_UV_F32_Normal_F32_Color_F32));
}

TEST(VBO, Labels)
{
    std::stringstream ss;
    ss << VBOType::Pos3_F32_U8;
    EXPECT_EQ("vbo_type_pos3_f32_u8", ss.str());
    for (size_t i = 0; i < static_cast<size_t>(VBOType::Count); ++i)
    {
        std::stringstream s;
        s << static_cast<VBOType>(i);
        // Count is not among the values tested, so a read that stores nothing cannot pass by
        // chance.
        VBOType value = VBOType::Count;
        s >> value;
        EXPECT_EQ(static_cast<VBOType>(i), value);
    }
    // Labels are case-sensitive. The value starts as a different layout from the one spelled here,
    // so the last check shows that a failed read leaves it untouched.
    std::stringstream bad("VBO_TYPE_POS3_F32");
    VBOType value = VBOType::Pos3_F32_U8;
    EXPECT_THROW(bad >> value, std::invalid_argument);
    EXPECT_EQ(VBOType::Pos3_F32_U8, value);
}
