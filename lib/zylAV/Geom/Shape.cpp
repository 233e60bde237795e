/*
 * Turns shape parameters into corners and triangles. Square, Circle, Sphere and Cylinder first
 * record how long the mesh's lists are, then append positions and texture coordinates in matching
 * pairs, and last add triangles through addTriangle, which shifts the shape's own 1-based numbers
 * past the older entries. The cube instead hands a box to TriangleMesh::triangulateBBox. Every
 * path ends in TriangleMesh::calcNormals, which works on the whole mesh, so normals of triangles
 * that were there before are written anew too.
 */
#include <zylAV/Geom/Shape.h>

#include <algorithm>
#include <cmath>

namespace zyl::AV::Geom
{
namespace
{
const float pi = 3.14159274F;
const float twoPi = 6.28318548F;
// Three points are the fewest that enclose an area. The setters raise smaller values to this,
// which also keeps fraction() from dividing by zero.
const size_t resolutionMin = 3;

float fraction(size_t i, size_t n)
{
    return static_cast<float>(i) / static_cast<float>(n);
}

float lerp(const std::pair<float, float>& span, float t)
{
    return span.first + t * (span.second - span.first);
}

//! The positions and texture coordinates that a mesh held before a shape
//! was added to it; the shape's corners are numbered after them.
struct Base
{
    // Must be built before the shape appends anything, since the sizes at this moment are the
    // offsets. With 8 positions and no texture coordinates in the mesh, corner 1 becomes position
    // 9 and texture coordinate 1.
    explicit Base(const TriangleMesh& mesh) : v(mesh.v.size()), t(mesh.t.size()) {}

    //! A corner of the shape's own 1-based number, whose texture
    //! coordinate is the one added with its position.
    TriangleMesh::Vertex operator()(size_t i) const { return TriangleMesh::Vertex(v + i, t + i); }

    size_t v;
    size_t t;
};

void addTriangle(TriangleMesh& mesh, const Base& base, size_t a, size_t b, size_t c)
{
    mesh.triangles.push_back(TriangleMesh::Triangle(base(a), base(b), base(c)));
}
} // namespace

// The destructor is pure virtual but still needs a body, because the destructors of the derived
// shapes call it.
IShape::~IShape() {}

Square::Square(float radius) : _radius(radius) {}

void Square::setRadius(float value)
{
    _radius = value;
}

void Square::triangulate(TriangleMesh& mesh) const
{
    const Base base(mesh);
    const float r = _radius;
    // The radius is half the side: .5 gives a square of side 1. The corners run so that the normal
    // of both triangles points to +y.
    mesh.v.insert(mesh.v.end(), {{-r, 0.F, r}, {r, 0.F, r}, {r, 0.F, -r}, {-r, 0.F, -r}});
    mesh.t.insert(mesh.t.end(), {{0.F, 0.F}, {1.F, 0.F}, {1.F, 1.F}, {0.F, 1.F}});
    addTriangle(mesh, base, 1, 2, 3);
    addTriangle(mesh, base, 3, 4, 1);
    TriangleMesh::calcNormals(mesh);
}

Circle::Circle(float radius, size_t resolution) : _radius(radius)
{
    setResolution(resolution);
}

void Circle::setRadius(float value)
{
    _radius = value;
}

void Circle::setResolution(size_t value)
{
    // A request of 1 becomes 3; there is no upper limit.
    _resolution = std::max(value, resolutionMin);
}

void Circle::triangulate(TriangleMesh& mesh) const
{
    const Base base(mesh);
    const size_t n = _resolution;
    for (size_t i = 0; i < n; ++i)
    {
        // i stops at n - 1, so the angle never reaches the full turn and the first point is not
        // repeated.
        const float a = fraction(i, n) * twoPi;
        const float cos = std::cos(a);
        const float sin = std::sin(a);
        mesh.v.push_back(glm::vec3(_radius * cos, 0.F, _radius * sin));
        // Cosine and sine run from -1 to 1; adding 1 and halving moves them to the texture's 0 to
        // 1, with the circle's centre at (.5, .5).
        mesh.t.push_back(glm::vec2((cos + 1.F) * .5F, (sin + 1.F) * .5F));
    }
    // The fan from corner 1 gives n - 2 triangles: n = 4 makes (1, 2, 3) and (1, 3, 4).
    for (size_t i = 1; i + 1 < n; ++i)
    {
        addTriangle(mesh, base, 1, i + 1, i + 2);
    }
    TriangleMesh::calcNormals(mesh);
}

Cube::Cube(float radius) : _radius(radius) {}

void Cube::setRadius(float value)
{
    _radius = value;
}

void Cube::triangulate(TriangleMesh& mesh) const
{
    // No Base here: triangulateBBox clears the mesh first, so its corners are numbered from 1. The
    // radius is half the edge.
    TriangleMesh::triangulateBBox(Core::BBox::tBBox3<float>(glm::vec3(-_radius), glm::vec3(_radius)), mesh);
}

Sphere::Sphere(float radius, const std::pair<size_t, size_t>& resolution) : _radius(radius)
{
    setResolution(resolution);
}

void Sphere::setRadius(float value)
{
    _radius = value;
}

void Sphere::setResolution(const std::pair<size_t, size_t>& value)
{
    _resolution = {std::max(value.first, resolutionMin), std::max(value.second, resolutionMin)};
}

void Sphere::setUSpan(const std::pair<float, float>& value)
{
    _uSpan = value;
}

void Sphere::setVSpan(const std::pair<float, float>& value)
{
    _vSpan = value;
}

void Sphere::setTextureSpan(bool value)
{
    _textureSpan = value;
}

void Sphere::triangulate(TriangleMesh& mesh) const
{
    const Base base(mesh);
    const size_t nu = _resolution.first;
    const size_t nv = _resolution.second;
    // Both loops include their last step, giving (nv + 1) * (nu + 1) corners: 121 for 10 by 10. On
    // a full turn the last column lies on the first, but has its own texture coordinate, so that
    // the texture can end at 1 there instead of running back to 0.
    for (size_t i = 0; i <= nv; ++i)
    {
        const float vt = fraction(i, nv);
        const float vA = lerp(_vSpan, vt);
        const float phi = pi * vA;
        for (size_t j = 0; j <= nu; ++j)
        {
            const float ut = fraction(j, nu);
            const float uA = lerp(_uSpan, ut);
            const float theta = twoPi * uA;
            mesh.v.push_back(glm::vec3(_radius * std::sin(phi) * std::cos(theta), _radius * std::cos(phi),
                                       _radius * std::sin(phi) * std::sin(theta)));
            // With the texture span on, the texture covers the patch whatever part of the sphere
            // it is; otherwise the patch gets only its share. For a u span of 0 to .5, the last
            // column has u = 1 in the first case and .5 in the second. v is flipped so that it
            // falls from the +y pole downwards.
            mesh.t.push_back(_textureSpan ? glm::vec2(ut, 1.F - vt) : glm::vec2(uA, 1.F - vA));
        }
    }
    // Row i, column j to a 1-based corner number, in the order the corners were pushed. With nu =
    // 10, a row holds 11 corners, so idx(1, 0) is 12.
    const auto idx = [nu](size_t i, size_t j) { return i * (nu + 1) + j + 1; };
    for (size_t i = 1; i <= nv; ++i)
    {
        for (size_t j = 0; j < nu; ++j)
        {
            addTriangle(mesh, base, idx(i, j + 1), idx(i, j), idx(i - 1, j));
            // In the first row of a full v span, two of these corners meet at the pole. The
            // triangle has no area, and calcNormals gives it a zero normal.
            addTriangle(mesh, base, idx(i - 1, j), idx(i - 1, j + 1), idx(i, j + 1));
        }
    }
    TriangleMesh::calcNormals(mesh);
}

Cylinder::Cylinder(float radius, float length, size_t resolution) : _radius(radius), _length(length)
{
    setResolution(resolution);
}

void Cylinder::setRadius(float value)
{
    _radius = value;
}

void Cylinder::setLength(float value)
{
    _length = value;
}

void Cylinder::setCapped(bool value)
{
    _capped = value;
}

void Cylinder::setResolution(size_t value)
{
    _resolution = std::max(value, resolutionMin);
}

void Cylinder::setSpan(const std::pair<float, float>& value)
{
    _span = value;
}

void Cylinder::triangulate(TriangleMesh& mesh) const
{
    const Base base(mesh);
    const size_t n = _resolution;
    const float half = .5F * _length;
    for (size_t i = 0; i <= n; ++i)
    {
        const float ti = fraction(i, n);
        const float a = lerp(_span, ti);
        const float theta = twoPi * a;
        const float u = _textureSpan ? ti : a;
        const float x = _radius * std::cos(theta);
        const float z = _radius * std::sin(theta);
        // The corners go in as pairs, bottom then top, so step i owns the numbers 2 * i + 1 and 2
        // * i + 2. The triangles below rely on this order.
        mesh.v.push_back(glm::vec3(x, -half, z));
        mesh.t.push_back(glm::vec2(u, 0.F));
        mesh.v.push_back(glm::vec3(x, half, z));
        mesh.t.push_back(glm::vec2(u, 1.F));
    }
    for (size_t i = 0; i < n; ++i)
    {
        addTriangle(mesh, base, 2 * i + 1, 2 * i + 2, 2 * i + 4);
        addTriangle(mesh, base, 2 * i + 4, 2 * i + 3, 2 * i + 1);
    }
    if (_capped)
    {
        for (size_t i = 1; i + 1 < n; ++i)
        {
            addTriangle(mesh, base, 1, 2 * i + 1, 2 * i + 3);
            // The top fan takes its rim corners in the opposite order to the bottom one, so that
            // both caps face outwards.
            addTriangle(mesh, base, 2, 2 * i + 4, 2 * i + 2);
        }
    }
    TriangleMesh::calcNormals(mesh);
}
} // namespace zyl::AV::Geom
