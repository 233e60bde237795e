/*
 * Holds the work on CPU geometry: picking with a ray, fans from polygons, flat normals, boxes, and
 * the identity of meshes and point lists. Picking tests each triangle that has valid positions,
 * keeps the nearest hit and blends the corner values by its barycentric weights. Indices are
 * 1-based throughout, so they are checked against 0 and the list size before 1 is subtracted. The
 * box is not kept up to date as positions change; bboxUpdate recomputes it. Assignment and
 * destruction report the uid that ends to ReleaseWatch, while a move carries the uid over and
 * gives the source a fresh one.
 */
#include <zylAV/Geom/TriangleMesh.h>

#include <zylAV/Geom/ReleaseWatch.h>

#include <zylCore/Core.h>

#include <glm/geometric.hpp>

namespace zyl::AV::Geom
{
namespace
{
// Bounds both the determinant and the ray parameter in intersectTriangle.
const float epsilon = 1e-7F;

// A triangle whose three positions exist; others cannot be picked.
bool hasPositions(const TriangleMesh::Triangle& triangle, size_t size)
{
    for (const auto* i : {&triangle.v0, &triangle.v1, &triangle.v2})
    {
        // The size itself is a valid index, as counting starts at 1; 0 would wrap to a huge number
        // once 1 is subtracted.
        if (0 == i->v || i->v > size)
        {
            return false;
        }
    }
    return true;
}

// Weighted sum of three list entries. There is no range check here, so callers test the indices
// with inRange first. Weights (.5, .25, .25) take half of the first corner's value and a quarter
// of each other one.
template <typename T>
T blend(const std::vector<T>& values, size_t i0, size_t i1, size_t i2, const glm::vec3& weights)
{
    return weights.x * values[i0 - 1] + weights.y * values[i1 - 1] + weights.z * values[i2 - 1];
}

// All three indices name an entry of the list.
bool inRange(size_t i0, size_t i1, size_t i2, size_t size)
{
    return i0 > 0 && i1 > 0 && i2 > 0 && i0 <= size && i1 <= size && i2 <= size;
}

// Returns the index of the nearest hit triangle, or triangles.size().
size_t nearest(const glm::vec3& origin, const glm::vec3& dir, const TriangleMesh& mesh, glm::vec3& hit,
               glm::vec3& barycentric)
{
    // The size doubles as "nothing hit yet", so an empty mesh and a miss look the same to callers,
    // and distance is not read before the first hit has set it.
    size_t out = mesh.triangles.size();
    float distance = 0.F;
    for (size_t i = 0; i < mesh.triangles.size(); ++i)
    {
        const auto& triangle = mesh.triangles[i];
        if (!hasPositions(triangle, mesh.v.size()))
        {
            continue;
        }
        glm::vec3 h;
        glm::vec3 b;
        if (TriangleMesh::intersectTriangle(origin, dir, mesh.v[triangle.v0.v - 1], mesh.v[triangle.v1.v - 1],
                                            mesh.v[triangle.v2.v - 1], h, b))
        {
            const float d = glm::length(h - origin);
            // The strict comparison keeps the earlier triangle when two are equally far, for
            // example at a shared edge.
            if (out == mesh.triangles.size() || d < distance)
            {
                out = i;
                distance = d;
                hit = h;
                barycentric = b;
            }
        }
    }
    return out;
}
} // namespace

TriangleMesh::TriangleMesh() : uid(Core::createUID()) {}

// The box has no storage to steal and is copied. The uid moves along with the lists.
TriangleMesh::TriangleMesh(TriangleMesh&& other) noexcept
    : v(std::move(other.v)), c(std::move(other.c)), t(std::move(other.t)), n(std::move(other.n)),
      triangles(std::move(other.triangles)), bbox(other.bbox), uid(other.uid)
{
    // Without a new uid both objects would share one, and the destructor of the emptied mesh would
    // release it while the new owner still uses it.
    other.uid = Core::createUID();
}

TriangleMesh& TriangleMesh::operator=(const TriangleMesh& other)
{
    // Assigning a mesh to itself must do nothing; otherwise it would release a uid that it goes on
    // using.
    if (this != &other)
    {
        // Must come before uid is overwritten, since the old value is what the keepers of copies
        // know this mesh by.
        ReleaseWatch::release(uid);
        v = other.v;
        c = other.c;
        t = other.t;
        n = other.n;
        triangles = other.triangles;
        bbox = other.bbox;
        uid = other.uid;
    }
    return *this;
}

TriangleMesh& TriangleMesh::operator=(TriangleMesh&& other) noexcept
{
    if (this != &other)
    {
        ReleaseWatch::release(uid);
        v = std::move(other.v);
        c = std::move(other.c);
        t = std::move(other.t);
        n = std::move(other.n);
        triangles = std::move(other.triangles);
        bbox = other.bbox;
        uid = other.uid;
        // As in the move constructor: the source must not end with the uid it has given away.
        other.uid = Core::createUID();
    }
    return *this;
}

TriangleMesh::~TriangleMesh()
{
    ReleaseWatch::release(uid);
}

void TriangleMesh::clear()
{
    v.clear();
    c.clear();
    t.clear();
    n.clear();
    triangles.clear();
}

void TriangleMesh::bboxUpdate()
{
    bbox.min = bbox.max = glm::vec3(0.F);
    if (v.empty())
    {
        return;
    }
    // Starts from a real point, not from zero, so that the origin is not drawn into the box: x
    // values 5 and 7 give 5 to 7, not 0 to 7.
    bbox.min = bbox.max = v[0];
    for (const auto& p : v)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (p[i] < bbox.min[i])
            {
                bbox.min[i] = p[i];
            }
            if (p[i] > bbox.max[i])
            {
                bbox.max[i] = p[i];
            }
        }
    }
}

bool TriangleMesh::intersectTriangle(const glm::vec3& origin, const glm::vec3& dir, const glm::vec3& p0,
                                     const glm::vec3& p1, const glm::vec3& p2, glm::vec3& hit,
                                     glm::vec3& barycentric)
{
    const glm::vec3 e1 = p1 - p0;
    const glm::vec3 e2 = p2 - p0;
    const glm::vec3 pvec = glm::cross(dir, e2);
    const float det = glm::dot(e1, pvec);
    // A determinant near zero means that the ray runs along the triangle's plane or the triangle
    // has no area, and dividing by it would be useless. Negative values beyond the bound pass, so
    // triangles are hit from behind as well.
    if (det > -epsilon && det < epsilon)
    {
        return false;
    }
    const float inv = 1.F / det;
    const glm::vec3 s = origin - p0;
    const float u = glm::dot(s, pvec) * inv;
    // u is the weight of p1. Outside 0 to 1 the point cannot be in the triangle, which saves the
    // second cross product.
    if (u < 0.F || u > 1.F)
    {
        return false;
    }
    const glm::vec3 qvec = glm::cross(s, e1);
    const float w = glm::dot(dir, qvec) * inv;
    // w is the weight of p2. A sum above 1 would make the weight of p0 negative, which puts the
    // point beyond the edge from p1 to p2.
    if (w < 0.F || u + w > 1.F)
    {
        return false;
    }
    const float t = glm::dot(e2, qvec) * inv;
    // t counts in lengths of dir, which need not be normalised. Hits behind the origin or
    // practically on it are dropped.
    if (t <= epsilon)
    {
        return false;
    }
    hit = origin + dir * t;
    // In the order p0, p1, p2, and adding up to 1: u = .25 and w = .5 give (.25, .25, .5).
    barycentric = glm::vec3(1.F - u - w, u, w);
    return true;
}

bool TriangleMesh::intersect(const glm::vec3& origin, const glm::vec3& dir, const TriangleMesh& mesh,
                             glm::vec3& hit)
{
    glm::vec3 h;
    glm::vec3 b;
    // Works on local values, so hit stays as the caller left it when nothing is struck.
    if (nearest(origin, dir, mesh, h, b) == mesh.triangles.size())
    {
        return false;
    }
    hit = h;
    return true;
}

bool TriangleMesh::intersect(const glm::vec3& origin, const glm::vec3& dir, const TriangleMesh& mesh,
                             glm::vec3& hit, glm::vec3& color, glm::vec2& textureCoord, glm::vec3& normal)
{
    glm::vec3 h;
    glm::vec3 b;
    const size_t i = nearest(origin, dir, mesh, h, b);
    if (i == mesh.triangles.size())
    {
        return false;
    }
    hit = h;
    const auto& tr = mesh.triangles[i];
    // Each list is tested on its own. Where one is missing or too short for this triangle, the
    // caller's value stays, so callers should set defaults beforehand.
    if (inRange(tr.v0.v, tr.v1.v, tr.v2.v, mesh.c.size()))
    {
        color = blend(mesh.c, tr.v0.v, tr.v1.v, tr.v2.v, b);
    }
    if (inRange(tr.v0.t, tr.v1.t, tr.v2.t, mesh.t.size()))
    {
        textureCoord = blend(mesh.t, tr.v0.t, tr.v1.t, tr.v2.t, b);
    }
    if (inRange(tr.v0.n, tr.v1.n, tr.v2.n, mesh.n.size()))
    {
        normal = blend(mesh.n, tr.v0.n, tr.v1.n, tr.v2.n, b);
    }
    return true;
}

void TriangleMesh::faceToTriangles(const Face& face, std::vector<Triangle>& out)
{
    // Five corners give (0, 1, 2), (0, 2, 3) and (0, 3, 4). Fewer than three give nothing; writing
    // i + 1 on the left avoids size() - 1, which would wrap for an empty face.
    for (size_t i = 1; i + 1 < face.v.size(); ++i)
    {
        out.push_back(Triangle(face.v[0], face.v[i], face.v[i + 1]));
    }
}

void TriangleMesh::calcNormals(TriangleMesh& mesh)
{
    // One slot per triangle, including those skipped below, so that slot i still belongs to
    // triangle i.
    mesh.n.resize(mesh.triangles.size(), glm::vec3(0.F));
    for (size_t i = 0; i < mesh.triangles.size(); ++i)
    {
        auto& tr = mesh.triangles[i];
        if (!hasPositions(tr, mesh.v.size()))
        {
            continue;
        }
        const glm::vec3& p0 = mesh.v[tr.v0.v - 1];
        // The direction follows the winding: seen from the side the normal points to, the corners
        // run anticlockwise.
        const glm::vec3 cross = glm::cross(mesh.v[tr.v1.v - 1] - p0, mesh.v[tr.v2.v - 1] - p0);
        const float length = glm::length(cross);
        // A triangle without area (at the poles of a sphere) has no
        // direction: it gets the zero normal instead of NaNs.
        mesh.n[i] = length > 0.F ? cross / length : glm::vec3(0.F);
        // All three corners share the triangle's normal. The index is 1-based, so triangle 0
        // refers to entry 1.
        tr.v0.n = tr.v1.n = tr.v2.n = static_cast<Vertex::Index>(i + 1);
    }
}

void TriangleMesh::triangulateBBox(const Core::BBox::tBBox3<float>& box, TriangleMesh& mesh)
{
    // Clearing lets the fixed numbers below start at 1. It leaves the mesh's own box alone, so box
    // may even refer to that one.
    mesh.clear();
    const glm::vec3& a = box.min;
    const glm::vec3& b = box.max;
    // Corners 1 to 4 go round the side at the lower y, and corner k + 4 lies straight above corner
    // k.
    mesh.v = {{a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, a.y, a.z}, {a.x, a.y, a.z},
              {a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z}};
    mesh.t = {{0.F, 1.F}, {1.F, 1.F}, {1.F, 0.F}, {0.F, 0.F}};
    // Two triangles per side; the first takes the texture corners
    // (1, 4, 3), the second (3, 2, 1).
    const Vertex::Index sides[6][6] = {{1, 4, 3, 3, 2, 1}, {5, 6, 7, 7, 8, 5}, {1, 2, 6, 6, 5, 1},
                                       {3, 4, 8, 8, 7, 3}, {1, 5, 8, 8, 4, 1}, {2, 3, 7, 7, 6, 2}};
    for (const auto& s : sides)
    {
        mesh.triangles.push_back(Triangle({s[0], 1}, {s[1], 4}, {s[2], 3}));
        mesh.triangles.push_back(Triangle({s[3], 3}, {s[4], 2}, {s[5], 1}));
    }
    calcNormals(mesh);
}

PointList::PointList() : uid(Core::createUID()) {}

// The same uid rules as for TriangleMesh: the new list takes over the identity and the source gets
// another.
PointList::PointList(PointList&& other) noexcept
    : v(std::move(other.v)), c(std::move(other.c)), uid(other.uid)
{
    other.uid = Core::createUID();
}

PointList& PointList::operator=(const PointList& other)
{
    if (this != &other)
    {
        // Reports the uid that this list gives up, before it is replaced.
        ReleaseWatch::release(uid);
        v = other.v;
        c = other.c;
        uid = other.uid;
    }
    return *this;
}

PointList& PointList::operator=(PointList&& other) noexcept
{
    if (this != &other)
    {
        ReleaseWatch::release(uid);
        v = std::move(other.v);
        c = std::move(other.c);
        uid = other.uid;
        other.uid = Core::createUID();
    }
    return *this;
}

PointList::~PointList()
{
    ReleaseWatch::release(uid);
}
} // namespace zyl::AV::Geom
