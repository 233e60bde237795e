// Vertex layouts, vertex buffers and vertex arrays.
#pragma once

#include <zylAV/OpenGL/GL.h>

#include <zylCore/Enum.h>
#include <zylCore/Range.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zyl
{
namespace AV
{
namespace Geom
{
class PointList;
class TriangleMesh;
} // namespace Geom

namespace OpenGL
{
//! Packed vertex layouts; the vertices of a buffer follow one another
//! with no gap.
enum class VBOType
{
    Pos2_F32_UV_U16,
    Pos3_F32,
    Pos3_F32_UV_U16_Normal_U10,
    Pos3_F32_UV_U16_Normal_U10_Color_U8,
    Pos3_F32_UV_F32_Normal_F32_Color_F32,
    Pos3_F32_U8,

    Count,
    First = Pos2_F32_UV_U16
};

//! The bytes of one vertex of a layout.
size_t getVertexByteCount(VBOType);

//! An OpenGL vertex buffer for a number of vertices of one layout.
class VBO : public std::enable_shared_from_this<VBO>
{
    VBO(const VBO&) = delete;
    VBO& operator=(const VBO&) = delete;

protected:
    void _init(size_t size, VBOType);
    VBO();

public:
    ~VBO();

    //! Allocates the buffer (GL_DYNAMIC_DRAW) and leaves it bound.
    static std::shared_ptr<VBO> create(size_t size, VBOType);

    size_t getSize() const { return _size; }
    VBOType getType() const { return _type; }
    GLuint getID() const { return _vbo; }

    void copy(const std::vector<uint8_t>&);
    void copy(const std::vector<uint8_t>&, size_t offset);
    void copy(const std::vector<uint8_t>&, size_t offset, size_t size);

    //! Packs the points of a list: positions only, or positions and
    //! colours; other layouts give zeros.
    static std::vector<uint8_t> convert(const Geom::PointList&, VBOType);

    //! Packs every triangle of a mesh, one vertex per corner.
    static std::vector<uint8_t> convert(const Geom::TriangleMesh&, VBOType);

    //! Packs the triangles min ... max (both included). The range is cut
    //! to the triangles that exist.
    static std::vector<uint8_t> convert(const Geom::TriangleMesh&, VBOType,
                                        const Core::Range::Range<size_t>&);

private:
    size_t _size = 0;
    VBOType _type = VBOType::First;
    GLuint _vbo = 0;
};

//! An OpenGL vertex array that declares a layout over a buffer; it does
//! not own the buffer.
class VAO : public std::enable_shared_from_this<VAO>
{
    VAO(const VAO&) = delete;
    VAO& operator=(const VAO&) = delete;

protected:
    void _init(VBOType, GLuint vbo);
    VAO();

public:
    ~VAO();

    //! Declares the attributes and leaves the array and the buffer bound.
    static std::shared_ptr<VAO> create(VBOType, GLuint vbo);

    GLuint getID() const { return _vao; }

    void bind();

    //! Draws from the bound array with the current program.
    void draw(GLenum mode, size_t first, size_t count);

private:
    GLuint _vao = 0;
};
} // namespace OpenGL
} // namespace AV

ZYL_ENUM_DECLARE(AV::OpenGL::VBOType);
} // namespace zyl
