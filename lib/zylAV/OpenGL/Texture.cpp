#include <zylAV/OpenGL/Texture.h>

#include <zylAV/Image/Data.h>

#include <array>

namespace zyl::AV::OpenGL
{
namespace
{
bool isStorable(const Image::Info& info)
{
    return info.size.w > 0 && info.size.h > 0 && info.type != Image::Type::None;
}
} // namespace

Texture::Texture() {}

Texture::~Texture()
{
    if (_id)
    {
        glDeleteTextures(1, &_id);
        _id = 0;
    }
}

void Texture::_init(const Image::Info& info, GLenum minFilter, GLenum magFilter)
{
    _info = info;
    _minFilter = minFilter;
    _magFilter = magFilter;
    if (isStorable(_info))
    {
        _allocate();
    }
}

std::shared_ptr<Texture> Texture::create(const Image::Info& info, GLenum minFilter, GLenum magFilter)
{
    auto out = std::shared_ptr<Texture>(new Texture);
    out->_init(info, minFilter, magFilter);
    return out;
}

void Texture::set(const Image::Info& info)
{
    if (info == _info)
    {
        return;
    }
    _info = info;
    if (!isStorable(_info))
    {
        return;
    }
    if (_id)
    {
        glDeleteTextures(1, &_id);
        _id = 0;
    }
    _allocate();
}

void Texture::copy(const Image::Data& data)
{
    copy(data, 0, 0);
}

void Texture::copy(const Image::Data& data, uint16_t x, uint16_t y)
{
    const auto& info = data.getInfo();
    glBindTexture(GL_TEXTURE_2D, _id);
    const bool rowAlignment = isRowAlignment(info.layout.alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, rowAlignment ? info.layout.alignment : 1);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, info.layout.endian != Core::Memory::Endian::LSB);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    const GLenum format = Image::getGLFormat(info.type);
    const GLenum type = Image::getGLType(info.type);
    if (rowAlignment)
    {
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, info.size.w, info.size.h, format, type, data.getData());
    }
    else
    {
        // OpenGL would read rows of another alignment at the wrong stride.
        // A stride of whole pixels is a row length; any other takes one
        // upload per row. Other uploads expect the row length of 0 back.
        const size_t pixelBytes = Image::getByteCount(info.type);
        const size_t stride = data.getScanlineByteCount();
        if (pixelBytes > 0 && 0 == stride % pixelBytes)
        {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / pixelBytes));
            glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, info.size.w, info.size.h, format, type, data.getData());
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        else
        {
            for (uint16_t row = 0; row < info.size.h; ++row)
            {
                glTexSubImage2D(GL_TEXTURE_2D, 0, x, y + row, info.size.w, 1, format, type,
                                data.getData(row));
            }
        }
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void Texture::bind()
{
    glBindTexture(GL_TEXTURE_2D, _id);
}

GLenum Texture::getInternalFormat(Image::Type value)
{
    // The U32 types are stored as 32-bit floats: they are uploaded and read
    // back as normalised GL_UNSIGNED_INT with non-integer formats, which an
    // integer internal format refuses, and a float format keeps more of
    // their precision than any normalised fixed-point one and renders.
    const std::array<GLenum, static_cast<size_t>(Image::Type::Count)> data = {
        0,         GL_R8,    GL_R16,    GL_R32F,    GL_R16F,    GL_R32F,   GL_RG8,    GL_RG16,
        GL_RG32F,  GL_RG16F, GL_RG32F,  GL_RGB8,    GL_RGB10,   GL_RGB16,  GL_RGB32F, GL_RGB16F,
        GL_RGB32F, GL_RGBA8, GL_RGBA16, GL_RGBA32F, GL_RGBA16F, GL_RGBA32F};
    return data[static_cast<size_t>(value)];
}

void Texture::_allocate()
{
    glGenTextures(1, &_id);
    glBindTexture(GL_TEXTURE_2D, _id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(_minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(_magFilter));
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(getInternalFormat(_info.type)), _info.size.w,
                 _info.size.h, 0, Image::getGLFormat(_info.type), Image::getGLType(_info.type), nullptr);
}
} // namespace zyl::AV::OpenGL
