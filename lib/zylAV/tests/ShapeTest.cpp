/*
 * Builds meshes from the shape classes and checks their counts, corner positions, winding and
 * indices. A shape's triangulate writes into a TriangleMesh passed in, and the checks then follow
 * each triangle's corner indices, which count from 1, back into the position, texture and normal
 * arrays. Each triangle has one normal of its own, so triangle i uses normal i + 1. Shapes other
 * than the cube append to what the mesh holds, while the cube replaces it, so a test that combines
 * them has to triangulate the cube first.
 */
#include <zylAV/Geom/Shape.h>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <functional>
#include <memory>

using namespace zyl::AV::Geom;
using V = TriangleMesh::Vertex;
using T = TriangleMesh::Triangle;

namespace
{
// Indices count from 1, hence the - 1; an index of 0 would wrap round and read outside the array,
// so the corners must be valid.
glm::vec3 centroid(const TriangleMesh& mesh, const T& tr)
{
    return (mesh.v[tr.v0.v - 1] + mesh.v[tr.v1.v - 1] + mesh.v[tr.v2.v - 1]) / 3.F;
}

// Texture indices equal position indices, normals are the triangle's own.
void checkIndices(const TriangleMesh& mesh)
{
    // A fatal failure here leaves only this helper; the calling test goes on with its remaining
    // checks.
    ASSERT_EQ(mesh.triangles.size(), mesh.n.size());
    for (size_t i = 0; i < mesh.triangles.size(); ++i)
    {
        for (const auto* c : {&mesh.triangles[i].v0, &mesh.triangles[i].v1, &mesh.triangles[i].v2})
        {
            ASSERT_GE(c->v, 1U);
            ASSERT_LE(c->v, mesh.v.size());
            // The normal index follows from the triangle's place in the list: all three corners of
            // triangle 0 name normal 1.
            EXPECT_EQ(i + 1, c->n);
        }
    }
    EXPECT_TRUE(mesh.c.empty());
}
} // namespace

// Both ways in, constructor and setter, must raise a low resolution to 3, the fewest corners that
// enclose an area.
TEST(Shape, ResolutionsAreAtLeastThree)
{
    EXPECT_EQ(3U, Circle(1.F, 1).getResolution());
    EXPECT_EQ(3U, Cylinder(1.F, 1.F, 0).getResolution());
    // The two parts of a sphere's resolution are limited separately: {2, 100} becomes {3, 100}.
    EXPECT_EQ((std::pair<size_t, size_t>(3, 100)), Sphere(1.F, {2, 100}).getResolution());
    // Two values below the limit and the limit itself; 4, further down, shows that larger values
    // pass unchanged.
    for (size_t value : {0, 2, 3})
    {
        Circle circle(1.F, 20);
        circle.setResolution(value);
        EXPECT_EQ(3U, circle.getResolution());
        Cylinder cylinder(1.F, 1.F, 20);
        cylinder.setResolution(value);
        EXPECT_EQ(3U, cylinder.getResolution());
        Sphere sphere(1.F, {20, 20});
        sphere.setResolution({value, 7});
        EXPECT_EQ((std::pair<size_t, size_t>(3, 7)), sphere.getResolution());
    }
    Circle circle(1.F, 20);
    circle.setResolution(4);
    EXPECT_EQ(4U, circle.getResolution());
}

struct CountCase
{
    const char* name;
    // A factory rather than a shape, so that the shape is built when the test runs and not while
    // the cases are being registered.
    std::function<std::shared_ptr<IShape>()> make;
    size_t positions;
    size_t textureCoords;
    size_t triangles;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CountCase. Without it a failure would print the bytes of the struct.
inline void PrintTo(const CountCase& value, std::ostream* out)
{
    *out << value.name;
}

class ShapeCounts : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(ShapeCounts, Triangulate)
{
    const auto& c = GetParam();
    TriangleMesh mesh;
    const auto uid = mesh.uid;
    c.make()->triangulate(mesh);
    EXPECT_EQ(c.positions, mesh.v.size());
    EXPECT_EQ(c.textureCoords, mesh.t.size());
    EXPECT_EQ(c.triangles, mesh.triangles.size());
    checkIndices(mesh);
    // Triangulating leaves the bounds at zero even though the shape has an extent, and keeps the
    // mesh's uid.
    EXPECT_EQ(glm::vec3(0.F), mesh.bbox.min);
    EXPECT_EQ(glm::vec3(0.F), mesh.bbox.max);
    EXPECT_EQ(uid, mesh.uid);
}

// A circle of n corners is a fan of n - 2 triangles: 7 give 5. A sphere repeats its seam column,
// so 5 by 4 has 6 * 5 = 30 points and 5 * 4 * 2 = 40 triangles. A cylinder of 4 has 2 * 5 = 10
// points and 8 side triangles; the caps reuse those points and add 2 * (4 - 2) = 4.
INSTANTIATE_TEST_SUITE_P(
    Shape, ShapeCounts,
    ::testing::Values(
        CountCase{"Square", [] { return std::make_shared<Square>(1.F); }, 4, 4, 2},
        CountCase{"Circle7", [] { return std::make_shared<Circle>(1.F, 7); }, 7, 7, 5},
        CountCase{"Cube", [] { return std::make_shared<Cube>(1.F); }, 8, 4, 12},
        CountCase{"Sphere5x4", [] { return std::make_shared<Sphere>(1.F, std::pair<size_t, size_t>(5, 4)); },
                  30, 30, 40},
        CountCase{"Cylinder4", [] { return std::make_shared<Cylinder>(1.F, 2.F, 4); }, 10, 10, 8},
        CountCase{"CylinderCapped4",
                  []
                  {
                      auto out = std::make_shared<Cylinder>(1.F, 2.F, 4);
                      out->setCapped(true);
                      return out;
                  },
                  10, 10, 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Shape, Square)
{
    TriangleMesh mesh;
    // The size is half the edge: .5 puts the corners at -.5 and .5.
    Square(.5F).triangulate(mesh);
    const std::vector<glm::vec3> positions = {
        {-.5F, 0.F, .5F}, {.5F, 0.F, .5F}, {.5F, 0.F, -.5F}, {-.5F, 0.F, -.5F}};
    EXPECT_EQ(positions, mesh.v);
    EXPECT_EQ((std::vector<glm::vec2>{{0.F, 0.F}, {1.F, 0.F}, {1.F, 1.F}, {0.F, 1.F}}), mesh.t);
    EXPECT_EQ(T(V(1, 1, 1), V(2, 2, 1), V(3, 3, 1)), mesh.triangles[0]);
    EXPECT_EQ(T(V(3, 3, 2), V(4, 4, 2), V(1, 1, 2)), mesh.triangles[1]);
    EXPECT_EQ((std::vector<glm::vec3>{{0.F, 1.F, 0.F}, {0.F, 1.F, 0.F}}), mesh.n);
}

TEST(Shape, Circle)
{
    TriangleMesh mesh;
    Circle(2.F, 3).triangulate(mesh);
    ASSERT_EQ(3U, mesh.v.size());
    EXPECT_EQ(glm::vec3(2.F, 0.F, 0.F), mesh.v[0]);
    // Corner 1 lies a third of a turn on: x is 2 * cos(120°) = -1 and z is 2 * sin(120°), about
    // 1.73.
    EXPECT_NEAR(-1.F, mesh.v[1].x, 1e-5F);
    EXPECT_NEAR(2.F * std::sqrt(3.F) / 2.F, mesh.v[1].z, 1e-5F);
    EXPECT_EQ(glm::vec2(1.F, .5F), mesh.t[0]);
    EXPECT_EQ((std::vector<T>{T(V(1, 1, 1), V(2, 2, 1), V(3, 3, 1))}), mesh.triangles);

    // A fresh mesh, as the second circle would otherwise be appended to the first.
    mesh = TriangleMesh();
    Circle(1.F, 12).triangulate(mesh);
    for (const auto& n : mesh.n)
    {
        // The circle faces -y, opposite to the square, whose normals are +y.
        EXPECT_NEAR(-1.F, n.y, 1e-6F);
    }
}

TEST(Shape, CylinderNormalsPointOutward)
{
    Cylinder cylinder(1.F, 3.F, 8);
    cylinder.setCapped(true);
    TriangleMesh mesh;
    cylinder.triangulate(mesh);
    EXPECT_EQ(glm::vec3(1.F, -1.5F, 0.F), mesh.v[0]);
    EXPECT_EQ(glm::vec3(1.F, 1.5F, 0.F), mesh.v[1]);
    EXPECT_EQ(glm::vec2(0.F, 0.F), mesh.t[0]);
    // Eight segments give 9 columns of a bottom and a top point, 18 in all, so index 17 is the top
    // of the seam column.
    EXPECT_EQ(glm::vec2(1.F, 1.F), mesh.t[17]);
    const size_t sides = 2 * 8;
    for (size_t i = 0; i < mesh.triangles.size(); ++i)
    {
        const glm::vec3& n = mesh.n[i];
        if (i < sides)
        {
            glm::vec3 out = centroid(mesh, mesh.triangles[i]);
            // Dropping the height leaves the direction straight out from the axis, which a side
            // normal must share.
            out.y = 0.F;
            EXPECT_GT(glm::dot(n, out), 0.F) << i;
            EXPECT_NEAR(0.F, n.y, 1e-6F) << i;
        }
        else
        {
            // Bottom and top caps alternate.
            EXPECT_NEAR((i - sides) % 2 ? 1.F : -1.F, n.y, 1e-6F) << i;
        }
    }
}

TEST(Shape, SphereNormalsPointOutward)
{
    TriangleMesh mesh;
    Sphere(2.F, {12, 8}).triangulate(mesh);
    size_t degenerate = 0;
    for (size_t i = 0; i < mesh.triangles.size(); ++i)
    {
        const auto& tr = mesh.triangles[i];
        const glm::vec3 e =
            glm::cross(mesh.v[tr.v1.v - 1] - mesh.v[tr.v0.v - 1], mesh.v[tr.v2.v - 1] - mesh.v[tr.v0.v - 1]);
        // At a pole two corners coincide, so the cross product is nearly zero and the triangle has
        // no direction to test.
        if (glm::length(e) < 1e-5F)
        {
            ++degenerate;
            continue;
        }
        // The sphere is centred on the origin, so a triangle's centroid also points outward.
        EXPECT_GT(glm::dot(mesh.n[i], centroid(mesh, tr)), 0.F) << i;
    }
    // One degenerate triangle per cell at each pole.
    EXPECT_EQ(2U * 12U, degenerate);
    for (const auto& n : mesh.n)
    {
        // Includes the degenerate triangles, where normalizing a zero vector would give NaN.
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
    }
    EXPECT_NEAR(2.F, mesh.v[0].y, 1e-6F);
    EXPECT_NEAR(-2.F, mesh.v.back().y, 1e-6F);
}

TEST(Shape, SphereTextureSpan)
{
    for (bool textureSpan : {true, false})
    {
        Sphere sphere(1.F, {4, 4});
        sphere.setUSpan({.25F, .75F});
        sphere.setTextureSpan(textureSpan);
        TriangleMesh mesh;
        sphere.triangulate(mesh);
        float uMin = 10.F;
        float uMax = -10.F;
        for (const auto& t : mesh.t)
        {
            uMin = std::min(uMin, t.x);
            uMax = std::max(uMax, t.x);
        }
        // With the texture span on, the partial sphere stretches the whole texture over itself, u
        // from 0 to 1; off, u keeps the part of the turn covered, .25 to .75.
        EXPECT_FLOAT_EQ(textureSpan ? 0.F : .25F, uMin);
        EXPECT_FLOAT_EQ(textureSpan ? 1.F : .75F, uMax);
        // Row 0 is the +y pole at v = 1.
        EXPECT_FLOAT_EQ(1.F, mesh.t[0].y);
    }
}

TEST(Shape, AppendedShapesNumberTheirCornersAfterTheMeshsOwn)
{
    Cylinder capped(1.F, 2.F, 5);
    capped.setCapped(true);
    const std::vector<std::pair<const char*, std::shared_ptr<IShape>>> shapes = {
        {"Square", std::make_shared<Square>(1.F)},
        {"Circle", std::make_shared<Circle>(1.F, 5)},
        {"Sphere", std::make_shared<Sphere>(1.F, std::make_pair(size_t(4), size_t(3)))},
        {"Cylinder", std::make_shared<Cylinder>(capped)},
    };
    for (const auto& shape : shapes)
    {
        TriangleMesh alone;
        shape.second->triangulate(alone);
        // A cube holds 8 positions but 4 texture coordinates: the two counts differ.
        TriangleMesh mesh;
        // The cube goes first because it would discard a shape already there.
        Cube(3.F).triangulate(mesh);
        const TriangleMesh cube = mesh;
        shape.second->triangulate(mesh);
        ASSERT_EQ(12 + alone.triangles.size(), mesh.triangles.size()) << shape.first;
        for (size_t i = 0; i < mesh.triangles.size(); ++i)
        {
            // The first 12 triangles are the cube's and must be unchanged; the rest are compared
            // with the shape triangulated alone.
            const bool own = i >= 12;
            const T& tr = mesh.triangles[i];
            const T& expected = own ? alone.triangles[i - 12] : cube.triangles[i];
            const auto& v = own ? alone.v : cube.v;
            const auto& t = own ? alone.t : cube.t;
            const auto& n = own ? alone.n : cube.n;
            const size_t j = own ? i - 12 : i;
            for (const auto& c : {std::make_pair(tr.v0, expected.v0), std::make_pair(tr.v1, expected.v1),
                                  std::make_pair(tr.v2, expected.v2)})
            {
                // Compares what the indices lead to, since the numbers shift by different amounts:
                // a corner with position 1 and texture 1 alone becomes position 9 and texture 5
                // after the cube.
                ASSERT_EQ(v[c.second.v - 1], mesh.v[c.first.v - 1]) << shape.first << " " << i;
                ASSERT_EQ(t[c.second.t - 1], mesh.t[c.first.t - 1]) << shape.first << " " << i;
                EXPECT_EQ(i + 1, c.first.n) << shape.first << " " << i;
            }
            EXPECT_EQ(n[j], mesh.n[i]) << shape.first << " " << i;
        }
    }

    TriangleMesh mesh;
    Square(1.F).triangulate(mesh);
    Circle(1.F, 4).triangulate(mesh);
    // The cube replaces whatever the mesh held.
    Cube(1.F).triangulate(mesh);
    // Appending would have given 4 + 4 + 8 = 16 positions.
    EXPECT_EQ(8U, mesh.v.size());
    EXPECT_EQ(12U, mesh.triangles.size());
    EXPECT_EQ(glm::vec3(-1.F, -1.F, 1.F), mesh.v[0]);
}
