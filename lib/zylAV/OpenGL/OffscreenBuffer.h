// Framebuffer objects with a colour texture of one pixel type, an optional
// depth texture and optional multisampling.
#pragma once

#include <zylAV/OpenGL/GL.h>

#include <zylAV/Image/Info.h>

#include <zylCore/Enum.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace zyl
{
namespace AV::OpenGL
{
enum class OffscreenDepthType
{
    None,
    _24,
    _32,

    Count,
    First = None
};

enum class OffscreenSampling
{
    None,
    _2,
    _4,
    _8,
    _16,

    Count,
    First = None
};

//! The depth attachment's storage; 0 for None.
GLenum getInternalFormat(OffscreenDepthType);
GLenum getGLFormat(OffscreenDepthType);
GLenum getGLType(OffscreenDepthType);

//! Carries its key untranslated.
class OffscreenBufferError : public std::runtime_error
{
public:
    explicit OffscreenBufferError(const std::string&);
};

//! A framebuffer whose size and types never change; it belongs to the
//! context current when it was made. An LA colour type is stored as RGBA of
//! the same data type, so that the drawing's alpha is kept (readPixels).
class OffscreenBuffer : public std::enable_shared_from_this<OffscreenBuffer>
{
    OffscreenBuffer(const OffscreenBuffer&) = delete;
    OffscreenBuffer& operator=(const OffscreenBuffer&) = delete;

protected:
    void _init(const Image::Size&, Image::Type colorType, OffscreenDepthType, OffscreenSampling);
    OffscreenBuffer();

public:
    ~OffscreenBuffer();

    //! Makes a complete framebuffer and leaves it bound. A colour type of
    //! None makes no colour attachment. Throws OffscreenBufferError.
    static std::shared_ptr<OffscreenBuffer> create(const Image::Size&, Image::Type colorType,
                                                   OffscreenDepthType = OffscreenDepthType::None,
                                                   OffscreenSampling = OffscreenSampling::None);

    const Image::Size& getSize() const { return _size; }
    Image::Type getColorType() const { return _colorType; }
    OffscreenDepthType getDepthType() const { return _depthType; }
    OffscreenSampling getSampling() const { return _sampling; }
    GLuint getID() const { return _id; }
    GLuint getColorID() const { return _colorID; }
    GLuint getDepthID() const { return _depthID; }

    void bind();

private:
    Image::Size _size;
    Image::Type _colorType = Image::Type::None;
    OffscreenDepthType _depthType = OffscreenDepthType::None;
    OffscreenSampling _sampling = OffscreenSampling::None;
    GLuint _id = 0;
    GLuint _colorID = 0;
    GLuint _depthID = 0;
};

//! Binds a buffer for its scope. Ending it releases the buffer only: the
//! framebuffer stays bound and no earlier binding comes back.
class OffscreenBufferBinding
{
public:
    explicit OffscreenBufferBinding(const std::shared_ptr<OffscreenBuffer>&);
    ~OffscreenBufferBinding();

private:
    std::shared_ptr<OffscreenBuffer> _buffer;
};

//! The order in which a read-back stores the rows: OpenGL's own, the bottom row
//! of the framebuffer first, or the top row first, as an image without mirroring
//! holds a drawing.
enum class RowOrder
{
    BottomFirst,
    TopFirst
};

//! Reads the pixels of the bound framebuffer, from its origin and of the info's
//! size, into memory of the info's type, row alignment and byte order; the info's
//! mirror flags play no part. The buffers store U32 channels as floats, and
//! drivers turn a float of full scale into an unsigned integer that wraps to 0, so
//! those are read as floats and scaled here, to the nearest integer of the full
//! scale 4294967295 and clamped to it. An LA buffer holds what is drawn into it as
//! RGBA, of which LA takes the red (its luminance) and the alpha.
void readPixels(const Image::Info&, uint8_t* data, RowOrder = RowOrder::BottomFirst);
} // namespace AV::OpenGL

ZYL_ENUM_DECLARE(AV::OpenGL::OffscreenDepthType);
ZYL_ENUM_DECLARE(AV::OpenGL::OffscreenSampling);
} // namespace zyl
