// CPU-side geometry: triangle meshes and point lists.
#pragma once

#include <zylCore/BBox.h>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zyl::AV::Geom
{
//! Triangles over 1-based indices into the position, texture coordinate
//! and normal lists; an index of 0 means "none". Colours are indexed by
//! the position index.
class TriangleMesh
{
public:
    TriangleMesh();
    //! A copy keeps the uid; a mesh moved from takes a new one, so that
    //! its end does not let go of what was drawn of the mesh it became.
    TriangleMesh(const TriangleMesh&) = default;
    TriangleMesh(TriangleMesh&&) noexcept;
    TriangleMesh& operator=(const TriangleMesh&);
    TriangleMesh& operator=(TriangleMesh&&) noexcept;
    //! Tells the keepers of copies of the mesh (ReleaseWatch) that it is
    //! gone.
    ~TriangleMesh();

    //! One corner: position, texture coordinate and normal indices.
    //!
    //! Indices of 32 bits keep a triangle at 36 bytes: the meshes that files
    //! hold are far below 4,294,967,295 positions (the 3D renderer draws at
    //! most 50,000,000 vertices at once), and their triangles are most of
    //! what they take.
    struct Vertex
    {
        using Index = uint32_t;

        Vertex() = default;
        constexpr Vertex(Index v, Index t = 0, Index n = 0) : v(v), t(t), n(n) {}

        Index v = 0;
        Index t = 0;
        Index n = 0;

        bool operator==(const Vertex& other) const { return v == other.v && t == other.t && n == other.n; }
    };

    struct Triangle
    {
        Triangle() = default;
        constexpr Triangle(const Vertex& v0, const Vertex& v1, const Vertex& v2) : v0(v0), v1(v1), v2(v2) {}

        Vertex v0;
        Vertex v1;
        Vertex v2;

        bool operator==(const Triangle& other) const
        {
            return v0 == other.v0 && v1 == other.v1 && v2 == other.v2;
        }
    };

    //! A polygon, its corners in order.
    struct Face
    {
        std::vector<Vertex> v;
    };

    std::vector<glm::vec3> v;
    std::vector<glm::vec3> c;
    std::vector<glm::vec2> t;
    std::vector<glm::vec3> n;
    std::vector<Triangle> triangles;
    Core::BBox::tBBox3<float> bbox;
    uint64_t uid = 0;

    //! Empties the lists; the box and the identifier stay.
    void clear();

    //! Recomputes the box from the positions; no positions give the zero box.
    void bboxUpdate();

    //! Ray against one triangle (Moller-Trumbore). On a hit, the point and
    //! the barycentric weights of the three corners are written.
    static bool intersectTriangle(const glm::vec3& origin, const glm::vec3& dir, const glm::vec3& p0,
                                  const glm::vec3& p1, const glm::vec3& p2, glm::vec3& hit,
                                  glm::vec3& barycentric);

    //! The nearest hit of a ray on the mesh; among equal distances the
    //! earlier triangle wins.
    static bool intersect(const glm::vec3& origin, const glm::vec3& dir, const TriangleMesh&, glm::vec3& hit);

    //! As above, also blending the colour, texture coordinate and normal at
    //! the hit where the nearest triangle has them.
    static bool intersect(const glm::vec3& origin, const glm::vec3& dir, const TriangleMesh&, glm::vec3& hit,
                          glm::vec3& color, glm::vec2& textureCoord, glm::vec3& normal);

    //! Appends the fan of a polygon.
    static void faceToTriangles(const Face&, std::vector<Triangle>&);

    //! Flat normals, one per triangle.
    static void calcNormals(TriangleMesh&);

    //! Replaces the mesh's geometry with the twelve triangles of a box.
    static void triangulateBBox(const Core::BBox::tBBox3<float>&, TriangleMesh&);
};

//! Points, drawn separately or as one line strip.
class PointList
{
public:
    PointList();
    //! As a TriangleMesh.
    PointList(const PointList&) = default;
    PointList(PointList&&) noexcept;
    PointList& operator=(const PointList&);
    PointList& operator=(PointList&&) noexcept;
    ~PointList();

    std::vector<glm::vec3> v;
    std::vector<glm::vec3> c;
    uint64_t uid = 0;
};
} // namespace zyl::AV::Geom
