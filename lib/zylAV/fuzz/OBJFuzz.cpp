// The OBJ reader on the text of one file. Besides not crashing, the text must read the same in one
// part as in several parallel parts, and every index left in the mesh must lie inside its list.
#include "FuzzUtil.h"

#include <scene/OBJ.h>

#include <zylAV/Geom/TriangleMesh.h>

#include <cstring>

using namespace zyl::AV;

namespace
{
// Bytes, not values: the numbers of a hostile file may well be NaN.
template <typename T> bool same(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || 0 == std::memcmp(a.data(), b.data(), a.size() * sizeof(T)));
}

bool inRange(const Geom::TriangleMesh::Vertex& corner, const Geom::TriangleMesh& mesh)
{
    return corner.v > 0 && corner.v <= mesh.v.size() && corner.t <= mesh.t.size() &&
           corner.n <= mesh.n.size();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return zyl::Fuzz::run(
        [=]
        {
            const char* text = reinterpret_cast<const char*>(data);
            Geom::TriangleMesh one;
            zyl::Scene::IO::OBJ::parse(text, size, one, 1);
            Geom::TriangleMesh four;
            zyl::Scene::IO::OBJ::parse(text, size, four, 4);
            if (!same(one.v, four.v) || !same(one.c, four.c) || !same(one.t, four.t) ||
                !same(one.n, four.n) || !(one.triangles == four.triangles))
            {
                std::abort();
            }
            for (const auto& t : four.triangles)
            {
                if (!inRange(t.v0, four) || !inRange(t.v1, four) || !inRange(t.v2, four))
                {
                    std::abort();
                }
            }
        });
}
