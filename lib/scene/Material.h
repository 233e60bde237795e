// Scene materials: how a primitive's surfaces look, independently of the renderer.
#pragma once

#include <zylAV/Image/Color.h>

#include <memory>

namespace zyl
{
namespace Core
{
class Context;
} // namespace Core

namespace AV::Render3D
{
class IMaterial;
} // namespace AV::Render3D

namespace Scene
{
//! Shared by the primitives that use it; turns into a 3D renderer material when the scene is drawn.
class IMaterial : public std::enable_shared_from_this<IMaterial>
{
public:
    virtual ~IMaterial() = 0;

    //! A new render material carrying this material's values; the scene material keeps no
    //! reference to it. Needs what the render material needs of the calling thread (its shader
    //! program comes from the context's shader system).
    virtual std::shared_ptr<AV::Render3D::IMaterial>
    createMaterial(const std::shared_ptr<Core::Context>&) = 0;
};

//! The lit material that every mesh read from a file receives.
class DefaultMaterial : public IMaterial
{
protected:
    DefaultMaterial();

public:
    ~DefaultMaterial() override;

    static std::shared_ptr<DefaultMaterial> create();

    //! The colours are RGB_F32 unless set otherwise.
    const AV::Image::Color& getAmbient() const { return _ambient; }
    const AV::Image::Color& getDiffuse() const { return _diffuse; }
    const AV::Image::Color& getEmission() const { return _emission; }
    const AV::Image::Color& getSpecular() const { return _specular; }
    float getShine() const { return _shine; }
    float getTransparency() const { return _transparency; }
    float getReflectivity() const { return _reflectivity; }
    bool isLightingDisabled() const { return _disableLighting; }

    void setAmbient(const AV::Image::Color& value) { _ambient = value; }
    void setDiffuse(const AV::Image::Color& value) { _diffuse = value; }
    void setEmission(const AV::Image::Color& value) { _emission = value; }
    void setSpecular(const AV::Image::Color& value) { _specular = value; }
    void setShine(float value) { _shine = value; }
    void setTransparency(float value) { _transparency = value; }
    void setReflectivity(float value) { _reflectivity = value; }
    void setDisableLighting(bool value) { _disableLighting = value; }

    //! A zyl::AV::Render3D::DefaultMaterial with these values; its mode stays at its own default.
    std::shared_ptr<AV::Render3D::IMaterial> createMaterial(const std::shared_ptr<Core::Context>&) override;

private:
    AV::Image::Color _ambient = AV::Image::Color(0.F, 0.F, .4F);
    AV::Image::Color _diffuse = AV::Image::Color(.5F, .5F, .5F);
    AV::Image::Color _emission = AV::Image::Color(0.F, 0.F, 0.F);
    AV::Image::Color _specular = AV::Image::Color(1.F, 1.F, 1.F);
    float _shine = 0.F;
    float _transparency = 0.F;
    float _reflectivity = 0.F;
    bool _disableLighting = false;
};
} // namespace Scene
} // namespace zyl
