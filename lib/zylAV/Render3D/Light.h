// The lights of a 3D frame, as the materials read them.
#pragma once

#include <zylAV/Image/Color.h>

#include <glm/vec3.hpp>

#include <memory>

namespace zyl::AV::Render3D
{
//! Materials tell the kinds apart by their dynamic type.
class ILight : public std::enable_shared_from_this<ILight>
{
public:
    virtual ~ILight() = 0;

    float intensity = 1.F;
};

//! Light from all around, blending from the bottom colour to the top
//! colour as a surface faces the up direction.
class HemisphereLight : public ILight
{
public:
    ~HemisphereLight() override;

    glm::vec3 up = glm::vec3(0.F, 1.F, 0.F);
    Image::Color topColor = Image::Color(1.F, 1.F, 1.F);
    Image::Color bottomColor = Image::Color(0.F, 0.F, 0.F);
};

//! Parallel light travelling along its direction.
class DirectionalLight : public ILight
{
public:
    ~DirectionalLight() override;

    glm::vec3 direction = glm::vec3(0.F, 0.F, -1.F);
};

//! Light from one position in every direction.
class PointLight : public ILight
{
public:
    ~PointLight() override;

    glm::vec3 position = glm::vec3(0.F);
};

//! Light from one position along its direction, within the cone whose
//! half angle (in degrees) is coneAngle.
class SpotLight : public ILight
{
public:
    ~SpotLight() override;

    float coneAngle = 45.F;
    glm::vec3 direction = glm::vec3(0.F, 0.F, -1.F);
    glm::vec3 position = glm::vec3(0.F);
};
} // namespace zyl::AV::Render3D
