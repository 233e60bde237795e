// Conversion of whole images between pixel types, sizes and layouts on the GPU.
#pragma once

#include <memory>

namespace zyl
{
namespace Core
{
class ResourceSystem;
} // namespace Core

namespace AV::Image
{
class Data;
class Info;

//! Draws the source as one textured square into an offscreen buffer of
//! the target's size and type and reads it back into the target's
//! memory, in the OpenGL context current on the calling thread. When
//! the sizes match every pixel is taken from its own texel, so nothing
//! changes that the new type does not force; a real resize filters
//! linearly. The rows and columns follow the mirror flags of the source
//! and of the target, the rows are padded to the target's alignment and
//! the words are in the target's byte order.
//!
//! A converter belongs to one thread and its context: create, process
//! and destroy it there, with that context current.
class Convert : public std::enable_shared_from_this<Convert>
{
    Convert(const Convert&) = delete;
    Convert& operator=(const Convert&) = delete;

protected:
    void _init(const std::shared_ptr<Core::ResourceSystem>&);
    Convert();

public:
    ~Convert();

    //! Compiles the shaders of the resource Shaders folder. Throws
    //! Render::ShaderError when a file cannot be read and
    //! OpenGL::ShaderError when a shader does not build.
    static std::shared_ptr<Convert> create(const std::shared_ptr<Core::ResourceSystem>&);

    //! Converts the source into the target, which must have been made
    //! from the target info (std::invalid_argument when it is too small
    //! for it). Leaves the target framebuffer, the source texture, the
    //! program and the vertex array bound. Throws
    //! OpenGL::OffscreenBufferError when the target buffer cannot be made.
    void process(const Data& source, const Info& targetInfo, Data& target);

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace AV::Image
} // namespace zyl
