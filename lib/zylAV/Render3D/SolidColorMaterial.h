// A 3D material that fills every primitive with its own flat colour.
#pragma once

#include <zylAV/Render3D/IMaterial.h>

namespace zyl::AV::Render3D
{
class SolidColorMaterial : public IMaterial
{
protected:
    void _init(const std::shared_ptr<Core::Context>&);
    SolidColorMaterial();

public:
    ~SolidColorMaterial() override;

    //! Lets the shader system's errors out.
    static std::shared_ptr<SolidColorMaterial> create(const std::shared_ptr<Core::Context>&);

    //! The transforms and the primitive's colour.
    void primitiveBind(const PrimitiveBindData&) override;
};
} // namespace zyl::AV::Render3D
