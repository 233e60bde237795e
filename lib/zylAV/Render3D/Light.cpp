/*
 * Defines the lights' destructors, including the pure virtual one that the others call.
 */
#include <zylAV/Render3D/Light.h>

namespace zyl::AV::Render3D
{
ILight::~ILight() {}

HemisphereLight::~HemisphereLight() {}

DirectionalLight::~DirectionalLight() {}

PointLight::~PointLight() {}

SpotLight::~SpotLight() {}
} // namespace zyl::AV::Render3D
