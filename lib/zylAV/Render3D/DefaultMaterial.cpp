/*
 * Fills the uniforms of the default 3D shader program in two stages. Once per batch, bind sorts
 * the frame's lights by kind into the shader's light arrays and sends the stored material values;
 * once per primitive, primitiveBind sends the matrices. Initialisation must come first, since it
 * fetches the program and caches the locations that both stages look up. Fixed uniform names use
 * that cache, while the names of array elements are built for each light.
 */
#include <zylAV/Render3D/DefaultMaterial.h>

#include <zylAV/OpenGL/Shader.h>
#include <zylAV/Render3D/Light.h>

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include <cmath>
#include <string>

namespace zyl
{
namespace AV::Render3D
{
namespace
{
// Limits each kind separately, so the indices sent run from 0 to 15. The shader's arrays must hold
// at least this many elements.
const size_t lightsMax = 16;

// Each component divided by the length, so that a zero vector gives
// non-finite values rather than a made-up direction.
glm::vec3 toUnit(const glm::vec3& value)
{
    // For (0, 3, 4) the length is 5 and the result (0, 0.6, 0.8).
    const float length = std::sqrt(value.x * value.x + value.y * value.y + value.z * value.z);
    return glm::vec3(value.x / length, value.y / length, value.z / length);
}

// Builds the name of one array element's member: "pointLights", 2 and "position" give
// "pointLights[2].position".
std::string indexed(const char* array, size_t index, const char* member)
{
    return std::string(array) + "[" + std::to_string(index) + "]." + member;
}
} // namespace

DefaultMaterial::DefaultMaterial() {}

DefaultMaterial::~DefaultMaterial() {}

void DefaultMaterial::_init(const std::shared_ptr<Core::Context>& context)
{
    // Must come before the caching, which asks the program obtained here for its uniforms.
    IMaterial::_init("zylAVRender3DDefaultVertex.glsl", "zylAVRender3DDefaultFragment.glsl", context);
    // Every name that bind, primitiveBind and _setTransforms pass to _getLocation has to be listed
    // here. One left out yields -1, and its value is then dropped without an error.
    _cacheLocations({"transform.m",
                     "transform.mvp",
                     "transform.normals",
                     "hemisphereLight.intensity",
                     "hemisphereLight.up",
                     "hemisphereLight.topColor",
                     "hemisphereLight.bottomColor",
                     "hemisphereLightEnabled",
                     "directionalLightsCount",
                     "pointLightsCount",
                     "spotLightsCount",
                     "defaultMaterial.mode",
                     "defaultMaterial.ambient",
                     "defaultMaterial.diffuse",
                     "defaultMaterial.emission",
                     "defaultMaterial.specular",
                     "defaultMaterial.shine",
                     "defaultMaterial.transparency",
                     "defaultMaterial.reflectivity",
                     "defaultMaterial.disableLighting"});
}

std::shared_ptr<DefaultMaterial> DefaultMaterial::create(const std::shared_ptr<Core::Context>& context)
{
    // The constructor is protected, which keeps std::make_shared from calling it.
    auto out = std::shared_ptr<DefaultMaterial>(new DefaultMaterial);
    out->_init(context);
    return out;
}

// The renderer records the material object, not its values. A change made before the frame is
// drawn therefore also reaches primitives recorded earlier with it; two looks in one batch need
// two materials. The same holds for the other setters.
void DefaultMaterial::setMode(DefaultMaterialMode value)
{
    _mode = value;
}

void DefaultMaterial::setAmbient(const Image::Color& value)
{
    _ambient = value;
}

void DefaultMaterial::setDiffuse(const Image::Color& value)
{
    _diffuse = value;
}

void DefaultMaterial::setEmission(const Image::Color& value)
{
    _emission = value;
}

void DefaultMaterial::setSpecular(const Image::Color& value)
{
    _specular = value;
}

void DefaultMaterial::setShine(float value)
{
    _shine = value;
}

void DefaultMaterial::setTransparency(float value)
{
    _transparency = value;
}

void DefaultMaterial::setReflectivity(float value)
{
    _reflectivity = value;
}

void DefaultMaterial::setDisableLighting(bool value)
{
    _disableLighting = value;
}

// Counts the lights of each kind while sending them, so null or surplus lights leave no gaps in
// the arrays: with 17 point lights, the first 16 are sent and the count is 16. A light of a type
// not tested for here is ignored.
void DefaultMaterial::bind(const BindData& data)
{
    auto& shader = *_shader;
    size_t directional = 0;
    size_t point = 0;
    size_t spot = 0;
    bool hemisphere = false;
    for (const auto& light : data.lights)
    {
        if (!light)
        {
            continue;
        }
        if (auto h = dynamic_cast<const HemisphereLight*>(light.get()))
        {
            // There is a single slot for this kind, so each further hemisphere light overwrites
            // the one before and the last in the list wins.
            shader.setUniform(_getLocation("hemisphereLight.intensity"), h->intensity);
            shader.setUniform(_getLocation("hemisphereLight.up"), h->up);
            shader.setUniformF(_getLocation("hemisphereLight.topColor"), h->topColor);
            shader.setUniformF(_getLocation("hemisphereLight.bottomColor"), h->bottomColor);
            shader.setUniform(_getLocation("hemisphereLightEnabled"), 1);
            hemisphere = true;
        }
        else if (auto d = dynamic_cast<const DirectionalLight*>(light.get()))
        {
            if (directional < lightsMax)
            {
                shader.setUniform(indexed("directionalLights", directional, "intensity"), d->intensity);
                shader.setUniform(indexed("directionalLights", directional, "direction"),
                                  toUnit(d->direction));
                ++directional;
            }
        }
        else if (auto p = dynamic_cast<const PointLight*>(light.get()))
        {
            if (point < lightsMax)
            {
                shader.setUniform(indexed("pointLights", point, "intensity"), p->intensity);
                shader.setUniform(indexed("pointLights", point, "position"), p->position);
                ++point;
            }
        }
        else if (auto s = dynamic_cast<const SpotLight*>(light.get()))
        {
            if (spot < lightsMax)
            {
                shader.setUniform(indexed("spotLights", spot, "intensity"), s->intensity);
                shader.setUniform(indexed("spotLights", spot, "coneAngle"), s->coneAngle);
                shader.setUniform(indexed("spotLights", spot, "direction"), toUnit(s->direction));
                shader.setUniform(indexed("spotLights", spot, "position"), s->position);
                ++spot;
            }
        }
    }
    if (!hemisphere)
    {
        // The program keeps its uniforms between binds and is shared by materials, so without this
        // a hemisphere light from an earlier bind would stay on.
        shader.setUniform(_getLocation("hemisphereLightEnabled"), 0);
    }
    // Elements beyond these counts may still hold lights from earlier binds; the counts tell the
    // shader how many are current.
    shader.setUniform(_getLocation("directionalLightsCount"), static_cast<int>(directional));
    shader.setUniform(_getLocation("pointLightsCount"), static_cast<int>(point));
    shader.setUniform(_getLocation("spotLightsCount"), static_cast<int>(spot));

    // Sent as the enumerator's number, from 0 for Default to 3 for UVs, so reordering the enum
    // changes what the shader receives.
    shader.setUniform(_getLocation("defaultMaterial.mode"), static_cast<int>(_mode));
    shader.setUniform(_getLocation("defaultMaterial.ambient"), _ambient);
    shader.setUniform(_getLocation("defaultMaterial.diffuse"), _diffuse);
    shader.setUniform(_getLocation("defaultMaterial.emission"), _emission);
    shader.setUniform(_getLocation("defaultMaterial.specular"), _specular);
    shader.setUniform(_getLocation("defaultMaterial.shine"), _shine);
    shader.setUniform(_getLocation("defaultMaterial.transparency"), _transparency);
    shader.setUniform(_getLocation("defaultMaterial.reflectivity"), _reflectivity);
    shader.setUniform(_getLocation("defaultMaterial.disableLighting"), _disableLighting ? 1 : 0);
}

// Normals need the inverse transpose to stay perpendicular under uneven scaling. With x scaled by
// 2, the tangent (1, -1, 0) becomes (2, -1, 0) and the normal (1, 1, 0) becomes (0.5, 1, 0), whose
// dot product is still 0. The 3x3 part leaves out translation.
void DefaultMaterial::primitiveBind(const PrimitiveBindData& data)
{
    _setTransforms(data);
    // glm's inverse is the adjugate over the determinant, so a singular
    // model matrix gives non-finite values.
    _shader->setUniform(_getLocation("transform.normals"),
                        glm::transpose(glm::inverse(glm::mat3(data.model))));
}
} // namespace AV::Render3D

// One key per mode, in the order of the enumerators.
ZYL_ENUM_IMPLEMENT(AV::Render3D::DefaultMaterialMode, "default_material_mode_default",
                   "default_material_mode_unlit", "default_material_mode_normals",
                   "default_material_mode_uvs");
} // namespace zyl
