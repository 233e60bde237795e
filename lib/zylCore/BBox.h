// Axis-aligned bounding boxes over glm vectors: the minimum corner, then the
// maximum corner.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace zyl::Core::BBox
{
// A default box has both corners at zero. That is a point at the origin, not a mark for "no box",
// so growing it would keep the origin inside.
template <typename T> struct tBBox2
{
    tBBox2() = default;
    // Stores the corners as given, without sorting them; the caller passes the smaller components
    // first.
    tBBox2(const glm::vec<2, T>& min, const glm::vec<2, T>& max) : min(min), max(max) {}

    glm::vec<2, T> min = glm::vec<2, T>(0);
    glm::vec<2, T> max = glm::vec<2, T>(0);

    bool operator==(const tBBox2& other) const { return min == other.min && max == other.max; }
    bool operator!=(const tBBox2& other) const { return !(*this == other); }
};

template <typename T> struct tBBox3
{
    tBBox3() = default;
    tBBox3(const glm::vec<3, T>& min, const glm::vec<3, T>& max) : min(min), max(max) {}

    glm::vec<3, T> min = glm::vec<3, T>(0);
    glm::vec<3, T> max = glm::vec<3, T>(0);

    // Exact comparison, without tolerance for rounding in floating-point boxes.
    bool operator==(const tBBox3& other) const { return min == other.min && max == other.max; }
    bool operator!=(const tBBox3& other) const { return !(*this == other); }
};
} // namespace zyl::Core::BBox
