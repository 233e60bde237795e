// Pills, discs, shadows, textures and polylines.
#include <zylAV/Render2D/RenderPrivate.h>

#include <zylAV/OpenGL/Shader.h>

#include <glm/common.hpp>

#include <algorithm>
#include <cmath>

namespace zyl::AV::Render2D
{
namespace
{
using Box = Core::BBox::tBBox2<float>;

//! The shadow strength, 1 inside and 0 at the outer edge.
const uint16_t inner = 65535;
const uint16_t outer = 0;

//! The point at an angle in degrees; y grows downwards, so 90 points down.
glm::vec2 getPoint(const glm::vec2& center, float radius, float degrees)
{
    // A full turn is 360 degrees, so 90 becomes about 1.5708 radians: the cosine is near 0, the
    // sine is 1, and the point lies one radius below the centre.
    const float radians = degrees / 360.F * 6.2831855F;
    return glm::vec2(center.x + std::cos(radians) * radius, center.y + std::sin(radians) * radius);
}

//! The position and the shadow strength of one vertex.
void writeVertexU(uint8_t* p, float x, float y, uint16_t u)
{
    writeVertex(p, x, y);
    // u follows the two 4-byte floats, so it starts at byte 8 of the 12-byte vertex. The shadow
    // strength travels in u alone; v is not set here.
    std::memcpy(p + 8, &u, 2);
}

//! Writes a fan of triangles (centre, P(i), P(i + 1)) around the centre,
//! from the start angle across the sweep; each vertex is written by the
//! given function.
template <typename F>
uint8_t* writeFan(uint8_t* v, const glm::vec2& center, float radius, float start, float sweep, size_t facets,
                  const F& write)
{
    // With no facets the loop writes nothing and the pointer comes back unchanged, which agrees
    // with the callers' vertex counts.
    for (size_t i = 0; i < facets; ++i)
    {
        // The angle is worked out from the index, not summed up, so the end of one triangle and
        // the start of the next come from the same expression and leave no gap. Start 90, sweep
        // 180 and 4 facets give rim points at 90, 135, 180, 225 and 270 degrees.
        const glm::vec2 a =
            getPoint(center, radius, static_cast<float>(i) / static_cast<float>(facets) * sweep + start);
        const glm::vec2 b =
            getPoint(center, radius, static_cast<float>(i + 1) / static_cast<float>(facets) * sweep + start);
        // The flag tells the writer which vertex is the centre; the corner shadows pick the
        // strength by it, while flat shapes ignore it.
        write(v, center, true);
        write(v + vertexByteCount, a, false);
        write(v + vertexByteCount * 2, b, false);
        v += vertexByteCount * 3;
    }
    return v;
}

class ShadowPrimitive : public Primitive
{
public:
    // Replaces the plain colour mode, so that the shader takes the strength stored in each
    // vertex's u into account.
    void bind(const PrimitiveData& data, const std::shared_ptr<OpenGL::Shader>& shader) override
    {
        shader->setUniform(data.colorMode, static_cast<int>(ColorMode::ShadowRamp));
        shader->setUniform(data.color, color);
    }
};

class TexturePrimitive : public Primitive
{
public:
    // Hides the base class's constant. addPrimitive reads it through the type it is given, so each
    // primitive class that samples a texture has to declare it itself; without it useTextures
    // would not be called for this one.
    static constexpr bool readsTextures = true;

    void bind(const PrimitiveData& data, const std::shared_ptr<OpenGL::Shader>& shader) override
    {
        shader->setUniform(data.colorMode, static_cast<int>(ColorMode::Textured));
        shader->setUniform(data.color, color);
        // Images share the textured mode: their display options stay in
        // the program and must not reach a plain texture.
        shader->setUniform(data.imageChannels, 0);
        shader->setUniform(data.colorSpace, 0);
        shader->setUniform(data.colorMatrixEnabled, 0);
        shader->setUniform(data.colorInvert, 0);
        shader->setUniform(data.levelsEnabled, 0);
        shader->setUniform(data.exposureEnabled, 0);
        shader->setUniform(data.softClip, 0.F);
        shader->setUniform(data.imageChannel, 0);
        // The first unit after the atlas textures.
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + data.textureAtlasCount));
        glBindTexture(target, id);
        // The sampler takes the plain unit number, not the GL_TEXTURE0 based one: with 4 atlas
        // textures the active unit is GL_TEXTURE4 and the value set is 4.
        shader->setUniform(data.textureSampler, static_cast<int>(data.textureAtlasCount));
    }

    // Borrowed from the caller and bound only when the recorded primitives are drawn, so the
    // texture must still exist then. It is not deleted here.
    GLuint id = 0;
    GLenum target = GL_TEXTURE_2D;
};
} // namespace

void Render::drawPill(const Box& box, size_t facets)
{
    // Tested before anything is recorded, so a culled shape leaves neither a primitive nor
    // vertices behind.
    if (isCulled(box, _currentClipRect))
    {
        return;
    }
    auto& p = *_p;
    // Must come before the vertices are reserved: the primitive takes its first vertex from the
    // current end of the frame's data.
    auto primitive = p.addPrimitive<Primitive>(*this);
    // Six vertices for the box and three per facet for each of the two ends: 8 facets make 54. The
    // count must match what is written below.
    primitive->vaoCount = 6 + 6 * facets;
    uint8_t* v = p.updateVBODataSize(primitive->vaoCount);
    // Expects a box at least as wide as it is high, so that xl does not pass xr. A box from (0, 0)
    // to (100, 20) gives r = 10, a middle part from x = 10 to 90 and end centres at y = 10.
    const float r = (box.max.y - box.min.y) * .5F;
    const float xl = box.min.x + r;
    const float xr = box.max.x - r;
    const float cy = box.min.y + r;
    v = writeRect(v, Box({xl, box.min.y}, {xr, box.max.y}));
    const auto write = [](uint8_t* out, const glm::vec2& point, bool) { writeVertex(out, point.x, point.y); };
    // The left end runs from the bottom (90) through the left (180) to the top (270); the right
    // end carries on from the top through the right to the bottom.
    v = writeFan(v, glm::vec2(xl, cy), r, 90.F, 180.F, facets, write);
    writeFan(v, glm::vec2(xr, cy), r, 270.F, 180.F, facets, write);
}

void Render::drawCircle(const glm::vec2& center, float radius, size_t facets)
{
    // The square around the disc stands in for it when culling, so a disc may be recorded although
    // only a corner of its square reaches the clip rectangle.
    const Box extent({center.x - radius, center.y - radius},
                     {center.x - radius + 2.F * radius, center.y - radius + 2.F * radius});
    if (isCulled(extent, _currentClipRect))
    {
        return;
    }
    auto& p = *_p;
    auto primitive = p.addPrimitive<Primitive>(*this);
    primitive->vaoCount = 3 * facets;
    uint8_t* v = p.updateVBODataSize(primitive->vaoCount);
    writeFan(v, center, radius, 0.F, 360.F, facets,
             [](uint8_t* out, const glm::vec2& point, bool) { writeVertex(out, point.x, point.y); });
}

void Render::drawShadow(const Box& box, Side side)
{
    if (isCulled(box, _currentClipRect))
    {
        return;
    }
    // The strength at the top-left, top-right, bottom-left and bottom-right
    // corners.
    uint16_t u[4] = {0, 0, 0, 0};
    // The named side keeps strength 0 and the opposite one gets full strength: Left sets the two
    // right corners, indices 1 and 3, and the shader's input is interpolated between them.
    switch (side)
    {
    case Side::Left:
        u[1] = u[3] = inner;
        break;
    case Side::Top:
        u[2] = u[3] = inner;
        break;
    case Side::Right:
        u[0] = u[2] = inner;
        break;
    case Side::Bottom:
        u[0] = u[1] = inner;
        break;
    default:
        break;
    }
    auto& p = *_p;
    auto primitive = p.addPrimitive<ShadowPrimitive>(*this);
    // In a strip the order top-left, top-right, bottom-left, bottom-right makes two triangles that
    // share a diagonal and cover the box.
    primitive->mode = GL_TRIANGLE_STRIP;
    primitive->vaoCount = 4;
    uint8_t* v = p.updateVBODataSize(4);
    writeVertexU(v, box.min.x, box.min.y, u[0]);
    writeVertexU(v + vertexByteCount, box.max.x, box.min.y, u[1]);
    writeVertexU(v + vertexByteCount * 2, box.min.x, box.max.y, u[2]);
    writeVertexU(v + vertexByteCount * 3, box.max.x, box.max.y, u[3]);
}

void Render::drawShadow(const Box& box, float radius, size_t facets)
{
    if (isCulled(box, _currentClipRect))
    {
        return;
    }
    auto& p = *_p;
    auto primitive = p.addPrimitive<ShadowPrimitive>(*this);
    // Five quads of 6 vertices, then four corner fans of 3 per facet: 8 facets make 30 + 96 = 126.
    primitive->vaoCount = 30 + 12 * facets;
    uint8_t* v = p.updateVBODataSize(primitive->vaoCount);
    const float x0 = box.min.x;
    const float y0 = box.min.y;
    const float x1 = box.max.x;
    const float y1 = box.max.y;
    // The radius should be at most half the shorter side, or the inner box turns inside out. A 100
    // by 60 box at the origin with radius 10 has its inner box from (10, 10) to (90, 50).
    const float ix0 = x0 + radius;
    const float iy0 = y0 + radius;
    const float ix1 = x1 - radius;
    const float iy1 = y1 - radius;
    struct Vertex
    {
        float x;
        float y;
        uint16_t u;
    };
    // Each strip is at full strength along the edge it shares with the centre and at 0 along the
    // box's edge, so the strengths meet without a step.
    const Vertex quads[30] = {// The centre.
                              {ix0, iy0, inner},
                              {ix1, iy0, inner},
                              {ix1, iy1, inner},
                              {ix1, iy1, inner},
                              {ix0, iy1, inner},
                              {ix0, iy0, inner},
                              // The right, left, top and bottom strips.
                              {ix1, iy0, inner},
                              {x1, iy0, outer},
                              {x1, iy1, outer},
                              {x1, iy1, outer},
                              {ix1, iy1, inner},
                              {ix1, iy0, inner},
                              {x0, iy0, outer},
                              {ix0, iy0, inner},
                              {ix0, iy1, inner},
                              {ix0, iy1, inner},
                              {x0, iy1, outer},
                              {x0, iy0, outer},
                              {ix0, y0, outer},
                              {ix1, y0, outer},
                              {ix1, iy0, inner},
                              {ix1, iy0, inner},
                              {ix0, iy0, inner},
                              {ix0, y0, outer},
                              {ix0, iy1, inner},
                              {ix1, iy1, inner},
                              {ix1, y1, outer},
                              {ix1, y1, outer},
                              {ix0, y1, outer},
                              {ix0, iy1, inner}};
    for (const auto& vertex : quads)
    {
        writeVertexU(v, vertex.x, vertex.y, vertex.u);
        v += vertexByteCount;
    }
    const auto write = [](uint8_t* out, const glm::vec2& point, bool center)
    { writeVertexU(out, point.x, point.y, center ? inner : outer); };
    // Each quarter turn starts and ends on the edges of the neighbouring strips: 180 to 270
    // degrees goes from the left to the top, and so fills the top-left corner.
    v = writeFan(v, glm::vec2(ix0, iy0), radius, 180.F, 90.F, facets, write);
    v = writeFan(v, glm::vec2(ix1, iy0), radius, 270.F, 90.F, facets, write);
    v = writeFan(v, glm::vec2(ix1, iy1), radius, 0.F, 90.F, facets, write);
    writeFan(v, glm::vec2(ix0, iy1), radius, 90.F, 90.F, facets, write);
}

void Render::drawTexture(const Box& box, unsigned int id, unsigned int target)
{
    if (isCulled(box, _currentClipRect))
    {
        return;
    }
    auto& p = *_p;
    auto primitive = p.addPrimitive<TexturePrimitive>(*this);
    primitive->id = id;
    primitive->target = target;
    primitive->mode = GL_TRIANGLE_STRIP;
    primitive->vaoCount = 4;
    uint8_t* v = p.updateVBODataSize(4);
    // Normalised, 65535 stands for 1, so the top edge of the box samples v = 1 and the bottom edge
    // v = 0.
    writeVertex(v, box.min.x, box.min.y, 0, 65535);
    writeVertex(v + vertexByteCount, box.max.x, box.min.y, 65535, 65535);
    writeVertex(v + vertexByteCount * 2, box.min.x, box.max.y, 0, 0);
    writeVertex(v + vertexByteCount * 3, box.max.x, box.max.y, 65535, 0);
}

void Render::drawPolyline(const std::vector<glm::vec2>& points)
{
    const size_t n = points.size();
    // Fewer than two points make no segment and so no normal.
    if (n < 2)
    {
        return;
    }
    // Every point gets a pair across the line, along the normal of the
    // segment that ends there (the first point along the first segment's),
    // so that even two points cover an area. A segment of no length takes
    // the normal of the nearest one before it, else after it.
    std::vector<glm::vec2> normals(n, glm::vec2(0.F, 0.F));
    // n means that no segment with a length has been found yet.
    size_t first = n;
    for (size_t i = 1; i < n; ++i)
    {
        const glm::vec2 d = points[i] - points[i - 1];
        const float length = std::sqrt(d.x * d.x + d.y * d.y);
        if (length > 0.F)
        {
            // The direction turned by a quarter and scaled to length 1: a segment from (0, 0) to
            // (10, 0) gives (0, 1). The test above keeps the division away from zero.
            normals[i] = glm::vec2(-d.y, d.x) / length;
            first = std::min(first, i);
        }
        else
        {
            normals[i] = normals[i - 1];
        }
    }
    // Also fills the first point, which no segment ends at. For points A, A, B the first usable
    // normal is at index 2 and is copied to 0 and 1. If all points coincide, first stays n, the
    // normals stay zero and the strip has no area.
    for (size_t i = 0; i < first && first < n; ++i)
    {
        normals[i] = normals[first];
    }
    const glm::mat3& m = getCurrentTransform();
    std::vector<glm::vec2> strip;
    strip.reserve(2 * n);
    for (size_t i = 0; i < n; ++i)
    {
        // The offset is added before the transform, so a scale widens the line too. A line width
        // of 2 along (0, 0) to (10, 0) gives y = -2 and y = 2 at each end.
        for (const glm::vec2& point :
             {points[i] - normals[i] * _lineWidth, points[i] + normals[i] * _lineWidth})
        {
            // glm matrices are indexed by column first, so m[2] holds the translation.
            strip.emplace_back(m[0][0] * point.x + m[1][0] * point.y + m[2][0],
                               m[0][1] * point.x + m[1][1] * point.y + m[2][1]);
        }
    }
    // Built from the transformed points, since the clip rectangle is compared without applying the
    // transform to it. At least two points mean at least four entries, so strip[0] exists.
    Box extent(strip[0], strip[0]);
    for (const auto& point : strip)
    {
        extent.min = glm::min(extent.min, point);
        extent.max = glm::max(extent.max, point);
    }
    if (isCulled(extent, _currentClipRect))
    {
        return;
    }
    auto& p = *_p;
    auto primitive = p.addPrimitive<Primitive>(*this);
    primitive->mode = GL_TRIANGLE_STRIP;
    primitive->vaoCount = strip.size();
    uint8_t* v = p.updateVBODataSize(strip.size());
    for (const auto& point : strip)
    {
        writeVertex(v, point.x, point.y);
        v += vertexByteCount;
    }
}
} // namespace zyl::AV::Render2D
