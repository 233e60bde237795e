// Splitting polygons into triangles by their shape.
#pragma once

#include <zylAV/Geom/TriangleMesh.h>

#include <cstddef>
#include <vector>

namespace zyl::AV::Geom
{
//! Splits a polygon again by its shape, in place: the triangles are the
//! fan from its first corner, as TriangleMesh::faceToTriangles appends it
//! (count triangles for count + 2 corners), and become count triangles
//! that keep the polygon's outline, concave or not. Ears are clipped in
//! the plane that fits the polygon best, and every triangle keeps the
//! polygon's winding. The corners' position indices must name positions
//! that exist.
//!
//! A convex polygon, and one without area, keeps its fan. A polygon that
//! crosses itself has no ear at some point; a corner is then cut off all
//! the same, so that the count of triangles never changes. The work grows
//! with the square of the corners only up to a bound that is linear in
//! them: past it, what is left is fanned, and the function returns false.
bool splitPolygonFan(const std::vector<glm::vec3>& positions, TriangleMesh::Triangle* fan, size_t count);
} // namespace zyl::AV::Geom
