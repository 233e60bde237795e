/*
 * Holds what the 3D materials share: fetching a program from the shader system, caching its
 * uniform locations and sending the model matrices. A derived material runs _init first, then
 * _cacheLocations, and only then sets uniforms through _getLocation.
 */
#include <zylAV/Render3D/IMaterial.h>

#include <zylAV/OpenGL/Shader.h>
#include <zylAV/Render/ShaderSystem.h>

#include <zylCore/Context.h>
#include <zylCore/Core.h>

namespace zyl::AV::Render3D
{
IMaterial::IMaterial() {}

// Pure virtual in the class, but still defined because derived destructors call it.
IMaterial::~IMaterial()
{
    _shader.reset();
}

void IMaterial::_init(const std::string& vertexFileName, const std::string& fragmentFileName,
                      const std::shared_ptr<Core::Context>& context)
{
    auto shaderSystem = context->getSystemT<Render::ShaderSystem>();
    ZYL_ASSERT(shaderSystem);
    _shader = shaderSystem->getShader(vertexFileName, fragmentFileName);
    // Empty only once the context has gone, which the caller's reference
    // rules out.
    ZYL_ASSERT(_shader);
}

void IMaterial::bind(const BindData&) {}

void IMaterial::primitiveBind(const PrimitiveBindData&) {}

void IMaterial::_cacheLocations(const std::vector<std::string>& names)
{
    const GLuint program = _shader->getProgram();
    for (const auto& name : names)
    {
        _locations[name] = glGetUniformLocation(program, name.c_str());
    }
}

GLint IMaterial::_getLocation(const std::string& name) const
{
    const auto i = _locations.find(name);
    return i != _locations.end() ? i->second : -1;
}

void IMaterial::_setTransforms(const PrimitiveBindData& data)
{
    _shader->setUniform(_getLocation("transform.m"), data.model);
    // Read from right to left: the model matrix applies first, then the camera.
    _shader->setUniform(_getLocation("transform.mvp"), data.camera * data.model);
}
} // namespace zyl::AV::Render3D
