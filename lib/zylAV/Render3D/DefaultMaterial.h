// The lit 3D material.
#pragma once

#include <zylAV/Render3D/IMaterial.h>

#include <zylCore/Enum.h>

namespace zyl
{
namespace AV::Render3D
{
//! What the default material shows: lit surfaces, the diffuse colour
//! alone, the normals or the texture coordinates as colours.
enum class DefaultMaterialMode
{
    Default,
    Unlit,
    Normals,
    UVs,

    Count,
    First = Default
};

//! Lit by one hemisphere light and up to 16 directional, 16 point and
//! 16 spot lights; further lights of a kind are ignored. The setters
//! only store their value, which the next bind sends.
class DefaultMaterial : public IMaterial
{
protected:
    void _init(const std::shared_ptr<Core::Context>&);
    DefaultMaterial();

public:
    ~DefaultMaterial() override;

    //! Lets the shader system's errors out.
    static std::shared_ptr<DefaultMaterial> create(const std::shared_ptr<Core::Context>&);

    void setMode(DefaultMaterialMode);
    //! Colours of any type; they are sent as RGBA_F32.
    void setAmbient(const Image::Color&);
    void setDiffuse(const Image::Color&);
    void setEmission(const Image::Color&);
    void setSpecular(const Image::Color&);
    void setShine(float);
    void setTransparency(float);
    void setReflectivity(float);
    void setDisableLighting(bool);

    //! The lights, then every material value.
    void bind(const BindData&) override;

    //! The transforms and the normal matrix; the primitive's colour is
    //! not used.
    void primitiveBind(const PrimitiveBindData&) override;

private:
    DefaultMaterialMode _mode = DefaultMaterialMode::Default;
    Image::Color _ambient = Image::Color(0.F, 0.F, .4F);
    Image::Color _diffuse = Image::Color(.5F, .5F, .5F);
    Image::Color _emission = Image::Color(0.F, 0.F, 0.F);
    Image::Color _specular = Image::Color(1.F, 1.F, 1.F);
    float _shine = 0.F;
    float _transparency = 0.F;
    float _reflectivity = 0.F;
    bool _disableLighting = false;
};
} // namespace AV::Render3D

ZYL_ENUM_DECLARE(AV::Render3D::DefaultMaterialMode);
} // namespace zyl
