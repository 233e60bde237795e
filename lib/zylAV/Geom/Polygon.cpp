#include <zylAV/Geom/Polygon.h>

#include <glm/vec2.hpp>

#include <cmath>
#include <cstdint>

namespace zyl::AV::Geom
{
namespace
{
// The corners of a fan of count triangles: the first corner of the first triangle, the second
// corner of every triangle, and the third corner of the last.
struct FanCorners
{
    const TriangleMesh::Triangle* fan = nullptr;
    size_t count = 0;

    size_t size() const { return count + 2; }

    const TriangleMesh::Vertex& operator[](size_t i) const
    {
        return 0 == i ? fan[0].v0 : i <= count ? fan[i - 1].v1 : fan[count - 1].v2;
    }
};

// The polygon seen along the axis of its normal (Newell's) that is longest, in the two other
// coordinates, one of them turned so that the outline runs counter-clockwise.
struct Projection
{
    int u = 0;
    int v = 1;
    float sign = 1.F;

    glm::vec2 operator()(const glm::vec3& p) const { return glm::vec2(p[u], sign * p[v]); }
};

bool project(const std::vector<glm::vec3>& positions, const FanCorners& corners, Projection& out)
{
    double n[3] = {0.0, 0.0, 0.0};
    const size_t size = corners.size();
    for (size_t i = 0; i < size; ++i)
    {
        const glm::vec3& a = positions[corners[i].v - 1];
        const glm::vec3& b = positions[corners[(i + 1) % size].v - 1];
        n[0] += (double(a.y) - b.y) * (double(a.z) + b.z);
        n[1] += (double(a.z) - b.z) * (double(a.x) + b.x);
        n[2] += (double(a.x) - b.x) * (double(a.y) + b.y);
    }
    int axis = 0;
    for (int i = 1; i < 3; ++i)
    {
        if (std::abs(n[i]) > std::abs(n[axis]))
        {
            axis = i;
        }
    }
    if (!(std::abs(n[axis]) > 0.0) || !std::isfinite(n[axis]))
    {
        return false;
    }
    const int next[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    out.u = next[axis][0];
    out.v = next[axis][1];
    out.sign = n[axis] > 0.0 ? 1.F : -1.F;
    return true;
}

double turn(const glm::vec2& a, const glm::vec2& b, const glm::vec2& c)
{
    return (double(b.x) - a.x) * (double(c.y) - b.y) - (double(b.y) - a.y) * (double(c.x) - b.x);
}

bool isConvex(const std::vector<glm::vec3>& positions, const FanCorners& corners,
              const Projection& projection)
{
    const size_t size = corners.size();
    for (size_t i = 0; i < size; ++i)
    {
        const glm::vec2 a = projection(positions[corners[(i + size - 1) % size].v - 1]);
        const glm::vec2 b = projection(positions[corners[i].v - 1]);
        const glm::vec2 c = projection(positions[corners[(i + 1) % size].v - 1]);
        if (turn(a, b, c) < 0.0)
        {
            return false;
        }
    }
    return true;
}

// Inside or on the edges of the counter-clockwise triangle a, b, c.
bool isInside(const glm::vec2& p, const glm::vec2& a, const glm::vec2& b, const glm::vec2& c)
{
    return turn(a, b, p) >= 0.0 && turn(b, c, p) >= 0.0 && turn(c, a, p) >= 0.0;
}
} // namespace

bool splitPolygonFan(const std::vector<glm::vec3>& positions, TriangleMesh::Triangle* fan, size_t count)
{
    const FanCorners fanCorners{fan, count};
    Projection projection;
    if (count < 2 || !project(positions, fanCorners, projection) ||
        isConvex(positions, fanCorners, projection))
    {
        return true;
    }

    const size_t size = fanCorners.size();
    std::vector<TriangleMesh::Vertex> corners(size);
    std::vector<glm::vec2> points(size);
    std::vector<uint32_t> next(size);
    std::vector<uint32_t> previous(size);
    for (size_t i = 0; i < size; ++i)
    {
        corners[i] = fanCorners[i];
        points[i] = projection(positions[corners[i].v - 1]);
        next[i] = static_cast<uint32_t>((i + 1) % size);
        previous[i] = static_cast<uint32_t>((i + size - 1) % size);
    }

    // A polygon whose ears are hard to find (many reflex corners, or none to be found in one
    // that crosses itself) would take quadratic time; a hostile file is not allowed that.
    size_t budget = 64 * size + 65536;
    bool out = true;
    size_t written = 0;
    size_t remaining = size;
    uint32_t i = 0;
    size_t stalled = 0;
    while (remaining > 3 && out)
    {
        const uint32_t a = previous[i];
        const uint32_t c = next[i];
        bool ear = turn(points[a], points[i], points[c]) > 0.0;
        for (uint32_t j = next[c]; ear && j != a; j = next[j])
        {
            if (0 == budget--)
            {
                out = false;
                break;
            }
            const glm::vec2& p = points[j];
            // A corner that repeats one of the ear's (where a hole is joined to the outline) does
            // not stop it.
            if (p != points[a] && p != points[i] && p != points[c] &&
                isInside(p, points[a], points[i], points[c]))
            {
                ear = false;
            }
        }
        if (!out)
        {
            break;
        }
        if (ear || stalled >= remaining)
        {
            fan[written++] = TriangleMesh::Triangle(corners[a], corners[i], corners[c]);
            next[a] = c;
            previous[c] = a;
            --remaining;
            i = a;
            stalled = 0;
        }
        else
        {
            i = c;
            ++stalled;
            if (0 == budget--)
            {
                out = false;
            }
        }
    }
    for (uint32_t j = next[i]; next[j] != i; j = next[j])
    {
        fan[written++] = TriangleMesh::Triangle(corners[i], corners[j], corners[next[j]]);
    }
    return out;
}
} // namespace zyl::AV::Geom
