// The base of the 3D materials and the records that the renderer hands them.
#pragma once

#include <zylAV/OpenGL/GL.h>

#include <zylAV/Image/Color.h>

#include <glm/mat4x4.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zyl
{
namespace Core
{
class Context;
} // namespace Core

namespace AV
{
namespace OpenGL
{
class Shader;
} // namespace OpenGL

namespace Render3D
{
class ILight;

//! What a material needs once per batch: the frame's lights in the order
//! they were added.
struct BindData
{
    std::vector<std::shared_ptr<ILight>> lights;
};

//! What a material needs once per primitive.
struct PrimitiveBindData
{
    glm::mat4 model = glm::mat4(1.F);
    //! Projection × view.
    glm::mat4 camera = glm::mat4(1.F);
    Image::Color color;
};

//! A program with which the renderer draws a batch of primitives, and
//! the uniforms it sets. The programs come from the shader system, which
//! shares one program among all materials of a kind, so every bind
//! writes all of its uniforms again.
//!
//! Used on the thread whose OpenGL context holds the program.
class IMaterial : public std::enable_shared_from_this<IMaterial>
{
    IMaterial(const IMaterial&) = delete;
    IMaterial& operator=(const IMaterial&) = delete;

protected:
    //! Takes the program of the two shader files from the context's
    //! shader system, letting its errors out.
    void _init(const std::string& vertexFileName, const std::string& fragmentFileName,
               const std::shared_ptr<Core::Context>&);
    IMaterial();

public:
    virtual ~IMaterial() = 0;

    //! Called after the program is bound, once per batch.
    virtual void bind(const BindData&);

    //! Called after bind, once per primitive before it is drawn.
    virtual void primitiveBind(const PrimitiveBindData&);

    //! Empty until _init has run.
    const std::shared_ptr<OpenGL::Shader>& getShader() const { return _shader; }

protected:
    //! Looks the names up in the program, in order; a name the program
    //! does not use gets -1, whose writes OpenGL ignores.
    void _cacheLocations(const std::vector<std::string>&);

    //! The cached location of a name, -1 for one not cached.
    GLint _getLocation(const std::string&) const;

    //! "transform.m" and "transform.mvp".
    void _setTransforms(const PrimitiveBindData&);

    std::shared_ptr<OpenGL::Shader> _shader;

private:
    std::map<std::string, GLint> _locations;
};
} // namespace Render3D
} // namespace AV
} // namespace zyl
