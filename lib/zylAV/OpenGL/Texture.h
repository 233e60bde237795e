// Two-dimensional OpenGL textures described by image information.
#pragma once

#include <zylAV/OpenGL/GL.h>

#include <zylAV/Image/Info.h>

#include <memory>

namespace zyl::AV
{
namespace Image
{
class Data;
} // namespace Image

namespace OpenGL
{
//! A texture of one pixel type and size; a texture of no size or of type
//! None has no OpenGL texture. It belongs to the context current when it
//! was made.
class Texture : public std::enable_shared_from_this<Texture>
{
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

protected:
    void _init(const Image::Info&, GLenum minFilter, GLenum magFilter);
    Texture();

public:
    ~Texture();

    //! Allocates the storage (contents undefined) and leaves it bound.
    static std::shared_ptr<Texture> create(const Image::Info&, GLenum minFilter = GL_LINEAR,
                                           GLenum magFilter = GL_LINEAR);

    const Image::Info& getInfo() const { return _info; }
    GLuint getID() const { return _id; }

    //! Adopts a new description; new storage is made only when the size,
    //! type or layout changes to something that can be stored.
    void set(const Image::Info&);

    //! Uploads a whole image with its first stored row at texel row y;
    //! the unpack alignment and byte swapping are left in force.
    void copy(const Image::Data&);
    void copy(const Image::Data&, uint16_t x, uint16_t y);

    //! Binds to GL_TEXTURE_2D on the active unit.
    void bind();

    //! The internal format that stores a pixel type.
    static GLenum getInternalFormat(Image::Type);

private:
    void _allocate();

    Image::Info _info;
    GLenum _minFilter = GL_LINEAR;
    GLenum _magFilter = GL_LINEAR;
    GLuint _id = 0;
};
} // namespace OpenGL
} // namespace zyl::AV
