#include <zylAV/Render3D/Light.h>

namespace zyl
{
    namespace AV
    {
        namespace Render3D
        {
            ILight::~ILight() {}

            HemisphereLight::~HemisphereLight() {}

            DirectionalLight::~DirectionalLight() {}

            PointLight::~PointLight() {}

            SpotLight::~SpotLight() {}
        } // namespace Render3D
    }     // namespace AV
} // namespace zyl
