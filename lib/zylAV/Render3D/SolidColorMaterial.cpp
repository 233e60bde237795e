/*
 * Paints primitives in one flat colour: create() hands the shader pair to the base and has the
 * uniform locations cached once, and primitiveBind() fills them for each primitive.
 */
#include <zylAV/Render3D/SolidColorMaterial.h>

#include <zylAV/OpenGL/Shader.h>

namespace zyl::AV::Render3D
{
SolidColorMaterial::SolidColorMaterial() {}

SolidColorMaterial::~SolidColorMaterial() {}

void SolidColorMaterial::_init(const std::shared_ptr<Core::Context>& context)
{
    IMaterial::_init("zylAVRender3DSolidColorVertex.glsl", "zylAVRender3DSolidColorFragment.glsl", context);
    // Must name the uniforms that primitiveBind() sets later, "color" among them, spelt as in the
    // shaders.
    _cacheLocations({"transform.m", "transform.mvp", "color"});
}

std::shared_ptr<SolidColorMaterial> SolidColorMaterial::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<SolidColorMaterial>(new SolidColorMaterial);
    out->_init(context);
    return out;
}

void SolidColorMaterial::primitiveBind(const PrimitiveBindData& data)
{
    _setTransforms(data);
    _shader->setUniform(_getLocation("color"), data.color);
}
} // namespace zyl::AV::Render3D
