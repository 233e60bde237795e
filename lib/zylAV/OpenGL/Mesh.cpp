/*
 * Packs triangle meshes and point lists into bytes of a fixed vertex layout, uploads them to
 * OpenGL buffers and describes the layout to vertex arrays. Data runs from convert, through
 * packCorner and Writer for triangles, to VBO::copy; a VAO then ties the buffer to shader
 * attributes, and bind comes before draw. The writes in convert and packCorner, the strides in
 * getVertexByteCount and the offsets in getAttributes describe the same layouts and must change
 * together. The convert functions make no OpenGL calls; creating, copying, drawing and destroying
 * need a current context.
 */
#include <zylAV/OpenGL/Mesh.h>

#include <zylAV/Geom/TriangleMesh.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zyl
{
namespace AV::OpenGL
{
namespace
{
// Truncates toward zero and clamps; the clamp is done on the float so
// that NaN or a huge value never reaches an undefined conversion.
int toInt(float value, int min, int max)
{
    if (std::isnan(value))
    {
        // NaN becomes 0, or the nearest limit when 0 lies outside min ... max.
        return std::clamp(0, min, max);
    }
    if (value <= static_cast<float>(min))
    {
        return min;
    }
    if (value >= static_cast<float>(max))
    {
        return max;
    }
    return static_cast<int>(value);
}

// Maps 0 ... 1 to 0 ... 65535, so 0.5 gives 32767. Coordinates outside 0 ... 1 stick at the ends,
// so a texture that repeats needs a layout with float coordinates.
uint16_t toU16(float value)
{
    return static_cast<uint16_t>(toInt(value * 65535.F, 0, 65535));
}

uint8_t toU8(float value)
{
    return static_cast<uint8_t>(toInt(value * 255.F, 0, 255));
}

// The GL_INT_2_10_10_10_REV word: x, y, z as 10-bit two's complement
// in bits 0-9, 10-19 and 20-29; bits 30-31 stay 0.
uint32_t packNormal(const glm::vec3& n)
{
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i)
    {
        // The mask keeps the low 10 bits, so a negative component cannot spill into its
        // neighbours: -1 gives -511, stored as 0x201. The normal (0, 0, 1) packs to 0x1FF00000.
        const uint32_t bits = static_cast<uint32_t>(toInt(n[i] * 511.F, -512, 511)) & 0x3FFU;
        out |= bits << (10 * i);
    }
    return out;
}

// Writes values in the host's byte order, the order OpenGL reads.
class Writer
{
public:
    explicit Writer(uint8_t* p) : _p(p) {}

    // The argument's type decides how many bytes are written, which is why callers spell out
    // uint16_t(0) or uint32_t(0): a plain 0 would write an int and shift every later field.
    template <typename T> void put(T value)
    {
        // A copy rather than a cast pointer, since the destination need not be aligned for T.
        std::memcpy(_p, &value, sizeof(T));
        _p += sizeof(T);
    }

    void put(const glm::vec2& value)
    {
        put(value.x);
        put(value.y);
    }

    void put(const glm::vec3& value)
    {
        put(value.x);
        put(value.y);
        put(value.z);
    }

    void putColorU8(const glm::vec3& value)
    {
        put(toU8(value.x));
        put(toU8(value.y));
        put(toU8(value.z));
        // Opaque alpha, which also fills the colour to four bytes.
        put(uint8_t(255));
    }

private:
    uint8_t* _p = nullptr;
};

// An entry of a list by its 1-based index; 0 and indices past the end
// mean "none".
template <typename T> const T* get(const std::vector<T>& values, size_t index)
{
    // The pointer refers into the list, so it holds only while the list is unchanged.
    return index > 0 && index <= values.size() ? &values[index - 1] : nullptr;
}

// Writes one corner at the writer's position. A missing attribute still gets a default value, so
// the fields after it keep their offsets.
void packCorner(const Geom::TriangleMesh& mesh, const Geom::TriangleMesh::Vertex& corner, VBOType type,
                Writer& w)
{
    const glm::vec3* v = get(mesh.v, corner.v);
    const glm::vec2* t = get(mesh.t, corner.t);
    const glm::vec3* n = get(mesh.n, corner.n);
    // Colours run parallel to positions and share the position's index; a corner without a valid
    // position therefore has no colour either.
    const glm::vec3* c = v ? get(mesh.c, corner.v) : nullptr;
    const glm::vec3 zero3(0.F);
    const glm::vec2 zero2(0.F);
    switch (type)
    {
    case VBOType::Pos3_F32_UV_U16_Normal_U10:
    case VBOType::Pos3_F32_UV_U16_Normal_U10_Color_U8:
        w.put(v ? *v : zero3);
        w.put(t ? toU16(t->x) : uint16_t(0));
        w.put(t ? toU16(t->y) : uint16_t(0));
        w.put(n ? packNormal(*n) : uint32_t(0));
        if (VBOType::Pos3_F32_UV_U16_Normal_U10_Color_U8 == type)
        {
            w.putColorU8(c ? *c : zero3);
        }
        break;
    case VBOType::Pos3_F32_UV_F32_Normal_F32_Color_F32:
        w.put(v ? *v : zero3);
        w.put(t ? *t : zero2);
        w.put(n ? *n : zero3);
        w.put(c ? *c : glm::vec3(1.F));
        break;
    // Nothing is written, so the vertex keeps the zeros that convert filled the output with.
    default:
        break;
    }
}

// One glVertexAttribPointer call: the component count and type, whether integers are scaled to the
// unit range, and the byte offset within a vertex.
struct Attribute
{
    GLint size;
    GLenum type;
    GLboolean normalized;
    size_t offset;
};

// The position in the list is the attribute's index in the shader, so reordering entries breaks
// shaders. Offsets add up the preceding fields: position 12 bytes, two 16-bit coordinates 4,
// packed normal 4, which puts the colour at 20.
std::vector<Attribute> getAttributes(VBOType type)
{
    switch (type)
    {
    case VBOType::Pos2_F32_UV_U16:
        return {{2, GL_FLOAT, GL_FALSE, 0}, {2, GL_UNSIGNED_SHORT, GL_TRUE, 8}};
    case VBOType::Pos3_F32:
        return {{3, GL_FLOAT, GL_FALSE, 0}};
    case VBOType::Pos3_F32_UV_U16_Normal_U10:
        return {{3, GL_FLOAT, GL_FALSE, 0},
                {2, GL_UNSIGNED_SHORT, GL_TRUE, 12},
                {4, GL_INT_2_10_10_10_REV, GL_TRUE, 16}};
    case VBOType::Pos3_F32_UV_U16_Normal_U10_Color_U8:
        return {{3, GL_FLOAT, GL_FALSE, 0},
                {2, GL_UNSIGNED_SHORT, GL_TRUE, 12},
                {4, GL_INT_2_10_10_10_REV, GL_TRUE, 16},
                {4, GL_UNSIGNED_BYTE, GL_TRUE, 20}};
    case VBOType::Pos3_F32_UV_F32_Normal_F32_Color_F32:
        return {{3, GL_FLOAT, GL_FALSE, 0},
                {2, GL_FLOAT, GL_FALSE, 12},
                {3, GL_FLOAT, GL_FALSE, 20},
                {3, GL_FLOAT, GL_FALSE, 32}};
    case VBOType::Pos3_F32_U8:
        return {{3, GL_FLOAT, GL_FALSE, 0}, {4, GL_UNSIGNED_BYTE, GL_TRUE, 12}};
    default:
        return {};
    }
}
} // namespace

size_t getVertexByteCount(VBOType type)
{
    // In the order of VBOType, one entry per layout; Count itself is not a valid argument. The 44
    // is 12 + 8 + 12 + 12 bytes of floats.
    const std::array<size_t, static_cast<size_t>(VBOType::Count)> data = {12, 12, 20, 24, 44, 16};
    return data[static_cast<size_t>(type)];
}

VBO::VBO() {}

VBO::~VBO()
{
    if (_vbo)
    {
        glDeleteBuffers(1, &_vbo);
        _vbo = 0;
    }
}

void VBO::_init(size_t size, VBOType type)
{
    _size = size;
    _type = type;
    glGenBuffers(1, &_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    // The size counts vertices, not bytes: 100 vertices of a 20-byte layout take 2000 bytes. The
    // null pointer reserves storage whose contents are undefined until copy fills them.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size * getVertexByteCount(type)), nullptr,
                 GL_DYNAMIC_DRAW);
}

std::shared_ptr<VBO> VBO::create(size_t size, VBOType type)
{
    // The constructor is protected, so std::make_shared cannot reach it.
    auto out = std::shared_ptr<VBO>(new VBO);
    out->_init(size, type);
    return out;
}

void VBO::copy(const std::vector<uint8_t>& data)
{
    copy(data, 0, data.size());
}

void VBO::copy(const std::vector<uint8_t>& data, size_t offset)
{
    copy(data, offset, data.size());
}

// The offset and size are in bytes. The offset applies to the buffer alone; reading starts at the
// beginning of the vector. The buffer stays bound afterwards.
void VBO::copy(const std::vector<uint8_t>& data, size_t offset, size_t size)
{
    // Never read past the vector; OpenGL itself refuses a write past the
    // buffer's end.
    size = std::min(size, data.size());
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                    data.data());
}

std::vector<uint8_t> VBO::convert(const Geom::PointList& points, VBOType type)
{
    const size_t stride = getVertexByteCount(type);
    std::vector<uint8_t> out(points.v.size() * stride, 0);
    if (VBOType::Pos3_F32 != type && VBOType::Pos3_F32_U8 != type)
    {
        return out;
    }
    for (size_t i = 0; i < points.v.size(); ++i)
    {
        Writer w(out.data() + i * stride);
        w.put(points.v[i]);
        if (VBOType::Pos3_F32_U8 == type)
        {
            // Points beyond the end of the colour list become opaque black.
            w.putColorU8(i < points.c.size() ? points.c[i] : glm::vec3(0.F));
        }
    }
    return out;
}

std::vector<uint8_t> VBO::convert(const Geom::TriangleMesh& mesh, VBOType type)
{
    // Without this test, size() - 1 would wrap around to a huge index.
    if (mesh.triangles.empty())
    {
        return {};
    }
    return convert(mesh, type, Core::Range::Range<size_t>(0, mesh.triangles.size() - 1));
}

std::vector<uint8_t> VBO::convert(const Geom::TriangleMesh& mesh, VBOType type,
                                  const Core::Range::Range<size_t>& range)
{
    if (range.min > range.max || range.min >= mesh.triangles.size())
    {
        return {};
    }
    const size_t max = std::min(range.max, mesh.triangles.size() - 1);
    const size_t stride = getVertexByteCount(type);
    // Both ends count: triangles 2 ... 4 of a 20-byte layout give 3 * 3 * 20 = 180 bytes.
    std::vector<uint8_t> out((max - range.min + 1) * 3 * stride, 0);
    uint8_t* p = out.data();
    for (size_t i = range.min; i <= max; ++i)
    {
        const auto& triangle = mesh.triangles[i];
        for (const auto* corner : {&triangle.v0, &triangle.v1, &triangle.v2})
        {
            Writer w(p);
            packCorner(mesh, *corner, type, w);
            // Steps by the stride rather than by what was written, so each corner starts at its
            // own vertex in every layout.
            p += stride;
        }
    }
    return out;
}

VAO::VAO() {}

VAO::~VAO()
{
    if (_vao)
    {
        glDeleteVertexArrays(1, &_vao);
        _vao = 0;
    }
}

void VAO::_init(VBOType type, GLuint vbo)
{
    glGenVertexArrays(1, &_vao);
    glBindVertexArray(_vao);
    // glVertexAttribPointer records the buffer bound at the time of the call in the bound array,
    // so both must be bound before the loop.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const GLsizei stride = static_cast<GLsizei>(getVertexByteCount(type));
    GLuint index = 0;
    for (const auto& a : getAttributes(type))
    {
        // With a buffer bound, OpenGL reads this pointer argument as a byte offset into it.
        glVertexAttribPointer(index, a.size, a.type, a.normalized, stride,
                              reinterpret_cast<const void*>(a.offset));
        glEnableVertexAttribArray(index);
        ++index;
    }
}

std::shared_ptr<VAO> VAO::create(VBOType type, GLuint vbo)
{
    auto out = std::shared_ptr<VAO>(new VAO);
    out->_init(type, vbo);
    return out;
}

void VAO::bind()
{
    glBindVertexArray(_vao);
}

// Both first and count are in vertices, so a range of mesh triangles is multiplied by 3 first.
void VAO::draw(GLenum mode, size_t first, size_t count)
{
    glDrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(count));
}
} // namespace AV::OpenGL

// The names follow the order of VBOType's values, without one for Count.
ZYL_ENUM_IMPLEMENT(AV::OpenGL::VBOType, "vbo_type_pos2_f32_uv_u16", "vbo_type_pos3_f32",
                   "vbo_type_pos3_f32_uv_u16_normal_u10", "vbo_type_pos3_f32_uv_u16_normal_u10_color_u8",
                   "vbo_type_pos3_f32_uv_f32_normal_f32_color_f32", "vbo_type_pos3_f32_u8");
} // namespace zyl
