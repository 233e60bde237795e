/*
 * Holds the values of a lit material and copies them into a new render material on request.
 */
#include <scene/Material.h>

#include <zylAV/Render3D/DefaultMaterial.h>

namespace zyl::Scene
{
IMaterial::~IMaterial() {}

DefaultMaterial::DefaultMaterial() {}

DefaultMaterial::~DefaultMaterial() {}

std::shared_ptr<DefaultMaterial> DefaultMaterial::create()
{
    return std::shared_ptr<DefaultMaterial>(new DefaultMaterial);
}

std::shared_ptr<AV::Render3D::IMaterial>
DefaultMaterial::createMaterial(const std::shared_ptr<Core::Context>& context)
{
    // The render class shares its name with this one; unqualified, the call would mean the scene
    // material's own create(), which takes no context.
    auto out = AV::Render3D::DefaultMaterial::create(context);
    out->setAmbient(_ambient);
    out->setDiffuse(_diffuse);
    out->setEmission(_emission);
    out->setSpecular(_specular);
    out->setShine(_shine);
    out->setTransparency(_transparency);
    out->setReflectivity(_reflectivity);
    out->setDisableLighting(_disableLighting);
    return out;
}
} // namespace zyl::Scene
