/*
 * Checks the geometry types on small hand-made data: identifiers, bounding boxes, ray hits, face
 * splitting, normals and box triangulation, then the reporting of ended geometry. Most
 * expectations come from one right triangle in z = 0, whose corners make the barycentric weights
 * readable straight from the hit point. Outputs are often filled with odd values first, so that a
 * value left alone can be told from one written. The last test ties the identifiers to
 * ReleaseWatch, which collects the uid of each watched mesh or list that ends and hands it out
 * once, even while other threads are releasing.
 */
#include <zylAV/Geom/ReleaseWatch.h>
#include <zylAV/Geom/TriangleMesh.h>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

using namespace zyl::AV::Geom;
using V = TriangleMesh::Vertex;
using T = TriangleMesh::Triangle;

namespace
{
// One triangle in the plane z = 0, facing +z.
TriangleMesh unitTriangle()
{
    TriangleMesh mesh;
    mesh.v = {{0.F, 0.F, 0.F}, {1.F, 0.F, 0.F}, {0.F, 1.F, 0.F}};
    // Indices count from 1, and 0 stands for none. The three numbers of a corner select position,
    // texture coordinate and normal; only the positions are filled here, so a test that wants the
    // other attributes must supply those lists itself.
    mesh.triangles = {T(V(1, 1, 1), V(2, 2, 2), V(3, 3, 3))};
    return mesh;
}
} // namespace

TEST(TriangleMesh, NewMeshesAndListsGetFreshIdentifiers)
{
    TriangleMesh a;
    TriangleMesh b;
    PointList p;
    EXPECT_NE(0U, a.uid);
    EXPECT_NE(a.uid, b.uid);
    // Meshes and point lists draw from one range of identifiers, which lets a single ReleaseWatch
    // follow both kinds by uid alone.
    EXPECT_NE(p.uid, a.uid);
    EXPECT_NE(p.uid, b.uid);
}

TEST(TriangleMesh, ClearKeepsBoxAndIdentifier)
{
    TriangleMesh mesh = unitTriangle();
    mesh.bboxUpdate();
    const auto uid = mesh.uid;
    mesh.clear();
    EXPECT_TRUE(mesh.v.empty() && mesh.triangles.empty());
    // The box still describes the positions just removed, so code that refills a cleared mesh has
    // to call bboxUpdate to get a matching one.
    EXPECT_EQ(glm::vec3(1.F, 1.F, 0.F), mesh.bbox.max);
    EXPECT_EQ(uid, mesh.uid);
}

TEST(TriangleMesh, BBoxUpdate)
{
    TriangleMesh mesh;
    // A stale corner shows that an empty position list resets the box to zero instead of keeping
    // the old one.
    mesh.bbox.max = glm::vec3(5.F);
    mesh.bboxUpdate();
    EXPECT_EQ(glm::vec3(0.F), mesh.bbox.min);
    EXPECT_EQ(glm::vec3(0.F), mesh.bbox.max);

    // A single position away from the origin: both corners are that position,
    // not stretched to include the origin.
    mesh.v = {{2.F, 3.F, 4.F}};
    mesh.bboxUpdate();
    EXPECT_EQ(glm::vec3(2.F, 3.F, 4.F), mesh.bbox.min);
    EXPECT_EQ(glm::vec3(2.F, 3.F, 4.F), mesh.bbox.max);

    // The extremes are spread over the positions: the minimum takes x from the second, y from the
    // first and z from the third, so each axis has to be compared on its own.
    mesh.v = {{2.F, -3.F, 4.F}, {-1.F, 5.F, 6.F}, {0.F, 0.F, -7.F}};
    mesh.bboxUpdate();
    EXPECT_EQ(glm::vec3(-1.F, -3.F, -7.F), mesh.bbox.min);
    EXPECT_EQ(glm::vec3(2.F, 5.F, 6.F), mesh.bbox.max);
}

struct RayCase
{
    const char* name;
    glm::vec3 origin;
    glm::vec3 dir;
    bool hit;
    // Compared only when a hit is expected; the misses leave it empty.
    glm::vec3 point;
};

// GoogleTest finds this overload by argument type and prints the case name in messages instead of
// the raw bytes of the struct.
inline void PrintTo(const RayCase& value, std::ostream* out)
{
    *out << value.name;
}

class TriangleRay : public ::testing::TestWithParam<RayCase>
{
};

TEST_P(TriangleRay, Intersects)
{
    const auto& c = GetParam();
    const glm::vec3 untouched(-9.F);
    glm::vec3 hit = untouched;
    glm::vec3 bary = untouched;
    const bool result = TriangleMesh::intersectTriangle(c.origin, c.dir, {0.F, 0.F, 0.F}, {1.F, 0.F, 0.F},
                                                        {0.F, 1.F, 0.F}, hit, bary);
    // A wrong verdict stops the case here, since the checks below differ for hits and misses.
    ASSERT_EQ(c.hit, result);
    if (c.hit)
    {
        EXPECT_NEAR(c.point.x, hit.x, 1e-6F);
        EXPECT_NEAR(c.point.y, hit.y, 1e-6F);
        EXPECT_NEAR(c.point.z, hit.z, 1e-6F);
        // The weights rebuild the hit point from the corners.
        EXPECT_NEAR(1.F, bary.x + bary.y + bary.z, 1e-6F);
        // With corners at the origin, (1, 0, 0) and (0, 1, 0), the second weight equals x and the
        // third equals y. A hit at (.25, .25) has the weights .5, .25 and .25.
        EXPECT_NEAR(hit.x, bary.y, 1e-6F);
        EXPECT_NEAR(hit.y, bary.z, 1e-6F);
    }
    else
    {
        EXPECT_EQ(untouched, hit);
        EXPECT_EQ(untouched, bary);
    }
}

INSTANTIATE_TEST_SUITE_P(
    TriangleMesh, TriangleRay,
    ::testing::Values(
        RayCase{"Inside", {.25F, .25F, 1.F}, {0.F, 0.F, -1.F}, true, {.25F, .25F, 0.F}},
        RayCase{"FromBehindTheFace", {.25F, .25F, -1.F}, {0.F, 0.F, 1.F}, true, {.25F, .25F, 0.F}},
        RayCase{"UnnormalisedDirection", {.25F, .25F, 4.F}, {0.F, 0.F, -8.F}, true, {.25F, .25F, 0.F}},
        RayCase{"OnEdgeUZero", {0.F, .5F, 1.F}, {0.F, 0.F, -1.F}, true, {0.F, .5F, 0.F}},
        RayCase{"OnHypotenuse", {.5F, .5F, 1.F}, {0.F, 0.F, -1.F}, true, {.5F, .5F, 0.F}},
        RayCase{"Outside", {.75F, .75F, 1.F}, {0.F, 0.F, -1.F}, false, {}},
        RayCase{"ParallelToPlane", {.25F, .25F, 1.F}, {1.F, 0.F, 0.F}, false, {}},
        RayCase{"TriangleBehindOrigin", {.25F, .25F, 1.F}, {0.F, 0.F, 1.F}, false, {}},
        RayCase{"OriginOnTheTriangle", {.25F, .25F, 0.F}, {0.F, 0.F, -1.F}, false, {}},
        RayCase{"OriginWithinEpsilon", {.25F, .25F, 5e-8F}, {0.F, 0.F, -1.F}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TriangleMesh, IntersectTakesTheNearestAndTheEarlierOnTies)
{
    TriangleMesh mesh;
    // Triangles 1 and 2 lie in z = 0 on top of each other; triangle 3 in z = 1 is nearer.
    mesh.v = {{0.F, 0.F, 0.F}, {1.F, 0.F, 0.F}, {0.F, 1.F, 0.F},
              {0.F, 0.F, 1.F}, {1.F, 0.F, 1.F}, {0.F, 1.F, 1.F}};
    // Colours have no index of their own in a corner and follow the position index, so red marks
    // the layer z = 0 and blue the layer z = 1.
    mesh.c = {{1.F, 0.F, 0.F}, {1.F, 0.F, 0.F}, {1.F, 0.F, 0.F},
              {0.F, 0.F, 1.F}, {0.F, 0.F, 1.F}, {0.F, 0.F, 1.F}};
    // The two coincident triangles share positions and colours; only the texture coordinate tells
    // which of them was taken.
    mesh.t = {{.1F, .1F}, {.2F, .2F}};
    mesh.triangles = {T(V(1, 1), V(2, 1), V(3, 1)), T(V(1, 2), V(2, 2), V(3, 2))};
    glm::vec3 hit(0.F);
    glm::vec3 color(-1.F);
    glm::vec2 uv(-1.F);
    glm::vec3 normal(-1.F);
    ASSERT_TRUE(TriangleMesh::intersect({.25F, .25F, 5.F}, {0.F, 0.F, -1.F}, mesh, hit, color, uv, normal));
    EXPECT_FLOAT_EQ(.1F, uv.x); // the earlier of two equal hits
    EXPECT_EQ(glm::vec3(1.F, 0.F, 0.F), color);
    EXPECT_EQ(glm::vec3(-1.F), normal); // no normal indices: left untouched

    // Added last, it can win only by distance: from z = 5 it is 4 away, the other two 5.
    mesh.triangles.push_back(T(V(4, 2), V(5, 2), V(6, 2)));
    ASSERT_TRUE(TriangleMesh::intersect({.25F, .25F, 5.F}, {0.F, 0.F, -1.F}, mesh, hit, color, uv, normal));
    EXPECT_FLOAT_EQ(1.F, hit.z);
    EXPECT_EQ(glm::vec3(0.F, 0.F, 1.F), color);
    EXPECT_FLOAT_EQ(.2F, uv.x);

    // Looking from below, the triangles in z = 0 are nearer.
    ASSERT_TRUE(TriangleMesh::intersect({.25F, .25F, -5.F}, {0.F, 0.F, 1.F}, mesh, hit));
    EXPECT_FLOAT_EQ(0.F, hit.z);
}

TEST(TriangleMesh, IntersectBlendsAttributesAtTheHit)
{
    TriangleMesh mesh = unitTriangle();
    // Each corner has one pure channel, so the blended colour is the three weights themselves.
    mesh.c = {{1.F, 0.F, 0.F}, {0.F, 1.F, 0.F}, {0.F, 0.F, 1.F}};
    mesh.t = {{0.F, 0.F}, {1.F, 0.F}, {0.F, 1.F}};
    mesh.n = {{0.F, 0.F, 1.F}, {0.F, 0.F, 1.F}, {1.F, 0.F, 0.F}};
    glm::vec3 hit;
    glm::vec3 color;
    glm::vec2 uv;
    glm::vec3 normal;
    // The hit at x = .25, y = .5 gives the weights 1 - .25 - .5 = .25, then .25 and .5.
    ASSERT_TRUE(TriangleMesh::intersect({.25F, .5F, 1.F}, {0.F, 0.F, -1.F}, mesh, hit, color, uv, normal));
    EXPECT_NEAR(.25F, color.r, 1e-6F);
    EXPECT_NEAR(.25F, color.g, 1e-6F);
    EXPECT_NEAR(.5F, color.b, 1e-6F);
    EXPECT_NEAR(.25F, uv.x, 1e-6F);
    EXPECT_NEAR(.5F, uv.y, 1e-6F);
    // The blend is not normalised again.
    EXPECT_NEAR(.5F, normal.x, 1e-6F);
    // The first two corners add .25 each to z and the third adds .5 to x, giving (.5, 0, .5) with
    // a length of about .71. Callers that need a unit normal must normalise it.
    EXPECT_NEAR(.5F, normal.z, 1e-6F);
}

TEST(TriangleMesh, IntersectWithoutAttributesWritesOnlyThePoint)
{
    TriangleMesh mesh = unitTriangle();
    // Corners with a position index only, and a mesh without colours, leave nothing to blend.
    mesh.triangles = {T(V(1), V(2), V(3))};
    glm::vec3 hit(-1.F);
    glm::vec3 color(-2.F);
    glm::vec2 uv(-3.F);
    glm::vec3 normal(-4.F);
    ASSERT_TRUE(TriangleMesh::intersect({.25F, .25F, 1.F}, {0.F, 0.F, -1.F}, mesh, hit, color, uv, normal));
    EXPECT_EQ(glm::vec3(.25F, .25F, 0.F), hit);
    EXPECT_EQ(glm::vec3(-2.F), color);
    EXPECT_EQ(glm::vec2(-3.F), uv);
    EXPECT_EQ(glm::vec3(-4.F), normal);
}

TEST(TriangleMesh, IntersectMissesLeaveTheOutputAndSkipBrokenTriangles)
{
    TriangleMesh mesh;
    glm::vec3 hit(7.F);
    EXPECT_FALSE(TriangleMesh::intersect({0.F, 0.F, 1.F}, {0.F, 0.F, -1.F}, mesh, hit));
    mesh = unitTriangle();
    // Here x + y = 4, far beyond the hypotenuse where the sum is 1.
    EXPECT_FALSE(TriangleMesh::intersect({2.F, 2.F, 1.F}, {0.F, 0.F, -1.F}, mesh, hit));
    EXPECT_EQ(glm::vec3(7.F), hit);

    // Triangles without positions, or with indices past the list, cannot be hit
    // and are not read.
    mesh.triangles = {T(V(0), V(2), V(3)), T(V(1), V(2), V(99))};
    EXPECT_FALSE(TriangleMesh::intersect({.25F, .25F, 1.F}, {0.F, 0.F, -1.F}, mesh, hit));
}

TEST(TriangleMesh, FaceToTriangles)
{
    for (size_t k = 0; k < 3; ++k)
    {
        TriangleMesh::Face face;
        face.v.resize(k, V(1));
        std::vector<T> out;
        TriangleMesh::faceToTriangles(face, out);
        EXPECT_TRUE(out.empty()) << k;
    }
    TriangleMesh::Face face;
    for (size_t i = 0; i < 5; ++i)
    {
        // The three index kinds are offset by 10, as in (1, 11, 21), so a mixed-up kind or corner
        // would show in the comparison.
        face.v.push_back(V(i + 1, i + 11, i + 21));
    }
    // An entry already in the list shows that triangles are appended and nothing is cleared.
    std::vector<T> out = {T(V(9), V(9), V(9))};
    TriangleMesh::faceToTriangles(face, out);
    // The face becomes a fan around its first corner, so n corners give n - 2 triangles, here 5
    // and 3.
    const std::vector<T> expected = {T(V(9), V(9), V(9)), T(face.v[0], face.v[1], face.v[2]),
                                     T(face.v[0], face.v[2], face.v[3]), T(face.v[0], face.v[3], face.v[4])};
    EXPECT_EQ(expected, out);
}

TEST(TriangleMesh, CalcNormals)
{
    TriangleMesh mesh;
    mesh.v = {{0.F, 0.F, 0.F}, {2.F, 0.F, 0.F}, {0.F, 2.F, 0.F}};
    // Counter-clockwise seen from +z, clockwise, and one without positions.
    mesh.triangles = {T(V(1), V(2), V(3)), T(V(1), V(3), V(2)), T(V(0, 0, 7), V(2), V(3))};
    // One normal more than there are triangles: the surplus is cut off, because normal i belongs
    // to triangle i.
    mesh.n = {{9.F, 9.F, 9.F}, {9.F, 9.F, 9.F}, {8.F, 8.F, 8.F}, {7.F, 7.F, 7.F}};
    TriangleMesh::calcNormals(mesh);
    ASSERT_EQ(3U, mesh.n.size());
    EXPECT_EQ(glm::vec3(0.F, 0.F, 1.F), mesh.n[0]);
    EXPECT_EQ(glm::vec3(0.F, 0.F, -1.F), mesh.n[1]);
    // The triangle with a zero position index is skipped, so both its slot in the list and its own
    // normal indices stay as they were.
    EXPECT_EQ(glm::vec3(8.F), mesh.n[2]);
    // The corners of a computed triangle are all pointed at its normal, index + 1, while their
    // position and texture indices are kept.
    EXPECT_EQ(T(V(1, 0, 1), V(2, 0, 1), V(3, 0, 1)), mesh.triangles[0]);
    EXPECT_EQ(2U, mesh.triangles[1].v2.n);
    EXPECT_EQ(7U, mesh.triangles[2].v0.n);

    // Fewer normals than triangles: the existing ones stay, new ones are zero
    // until computed, and a triangle without area gets the zero normal.
    mesh.v.push_back({1.F, 0.F, 0.F});
    // Position 4 is the midpoint of 1 and 2, so the three lie in line and their cross product is
    // zero, which has no direction to normalise.
    mesh.triangles = {T(V(0), V(0), V(0)), T(V(1), V(2), V(4))};
    mesh.n = {{5.F, 5.F, 5.F}};
    TriangleMesh::calcNormals(mesh);
    ASSERT_EQ(2U, mesh.n.size());
    EXPECT_EQ(glm::vec3(5.F), mesh.n[0]);
    EXPECT_EQ(glm::vec3(0.F), mesh.n[1]);
    EXPECT_EQ(2U, mesh.triangles[1].v0.n);
}

TEST(TriangleMesh, TriangulateBBox)
{
    TriangleMesh mesh;
    // Leftovers larger than the result show that the old contents are replaced, not added to.
    mesh.v.resize(20);
    mesh.c.resize(20);
    mesh.triangles.resize(30);
    mesh.bbox.min = glm::vec3(-100.F);
    // The sides measure 3, 4 and 5, so swapped axes cannot go unnoticed.
    const zyl::Core::BBox::tBBox3<float> box({1.F, 2.F, 3.F}, {4.F, 6.F, 8.F});
    TriangleMesh::triangulateBBox(box, mesh);

    const std::vector<glm::vec3> positions = {{1.F, 2.F, 8.F}, {4.F, 2.F, 8.F}, {4.F, 2.F, 3.F},
                                              {1.F, 2.F, 3.F}, {1.F, 6.F, 8.F}, {4.F, 6.F, 8.F},
                                              {4.F, 6.F, 3.F}, {1.F, 6.F, 3.F}};
    EXPECT_EQ(positions, mesh.v);
    EXPECT_TRUE(mesh.c.empty());
    EXPECT_EQ((std::vector<glm::vec2>{{0.F, 1.F}, {1.F, 1.F}, {1.F, 0.F}, {0.F, 0.F}}), mesh.t);
    // Six sides of two triangles each, with one normal per triangle, while the eight positions and
    // four texture coordinates are shared.
    ASSERT_EQ(12U, mesh.triangles.size());
    ASSERT_EQ(12U, mesh.n.size());
    // The side at the lowest y: both halves share the diagonal from corner 1 to corner 3, and
    // their winding makes the normal point to -y.
    EXPECT_EQ(T(V(1, 1, 1), V(4, 4, 1), V(3, 3, 1)), mesh.triangles[0]);
    EXPECT_EQ(T(V(3, 3, 2), V(2, 2, 2), V(1, 1, 2)), mesh.triangles[1]);
    EXPECT_EQ(T(V(2, 1, 11), V(3, 4, 11), V(7, 3, 11)), mesh.triangles[10]);
    EXPECT_EQ(T(V(7, 3, 12), V(6, 2, 12), V(2, 1, 12)), mesh.triangles[11]);
    EXPECT_EQ(glm::vec3(-100.F), mesh.bbox.min); // not recomputed

    // Every side faces away from the box's centre.
    const glm::vec3 centre = (box.min + box.max) * .5F;
    for (size_t i = 0; i < 12; ++i)
    {
        const auto& tr = mesh.triangles[i];
        // The indices count from 1, hence the - 1 for the vector.
        const glm::vec3 mid = (mesh.v[tr.v0.v - 1] + mesh.v[tr.v1.v - 1] + mesh.v[tr.v2.v - 1]) / 3.F;
        EXPECT_GT(glm::dot(mesh.n[i], mid - centre), 0.F) << i;
        EXPECT_NEAR(1.F, glm::length(mesh.n[i]), 1e-6F);
    }
}

TEST(ReleaseWatch, SeesEveryWatchedGeometryEndOnceFromAnyThread)
{
    // Scenes are loaded and dropped on other threads than the renderer's.
    ReleaseWatch watch;
    std::vector<std::unique_ptr<TriangleMesh>> meshes(400);
    std::set<uint64_t> watched;
    for (auto& i : meshes)
    {
        i = std::make_unique<TriangleMesh>();
        watch.watch(i->uid);
        watched.insert(i->uid);
    }
    PointList list;
    watch.watch(list.uid);
    // Moving hands the uid on: the end of the mesh moved from releases nothing watched.
    TriangleMesh moved(std::move(*meshes[0]));
    meshes[0].reset();
    EXPECT_TRUE(watch.takeReleased().empty());
    std::vector<std::thread> threads;
    // Thread t ends the meshes 1 + t, 5 + t and so on. The slots do not overlap, so the vector
    // needs no lock, and together they cover 1 to 399.
    for (size_t t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&meshes, t]
            {
                for (size_t i = 1 + t; i < meshes.size(); i += 4)
                {
                    meshes[i].reset();
                }
            });
    }
    std::vector<uint64_t> released;
    // Takes while the threads are still releasing, so that both sides meet inside the watch. The
    // rounds may be over before the threads are, which is why one more take follows the joins.
    for (int i = 0; i < 100; ++i)
    {
        const auto some = watch.takeReleased();
        released.insert(released.end(), some.begin(), some.end());
    }
    for (auto& i : threads)
    {
        i.join();
    }
    const auto rest = watch.takeReleased();
    released.insert(released.end(), rest.begin(), rest.end());
    EXPECT_EQ(meshes.size() - 1, released.size());
    // A set drops duplicates, so equal sizes mean that no uid was handed out twice.
    EXPECT_EQ(released.size(), std::set<uint64_t>(released.begin(), released.end()).size());
    EXPECT_EQ(0u, std::count(released.begin(), released.end(), moved.uid));
    // Assigning over a geometry ends the one it held, so the uid taken over from the first mesh is
    // released here, and the list's on the next line.
    moved = TriangleMesh();
    list = PointList();
    EXPECT_EQ(2u, watch.takeReleased().size());
}
