// The calls into the OpenColorIO library whose form depends on its version.
// Everything else of this code uses the library's interface as it stands; what
// one version names or shapes differently is adapted here, and only here.
#pragma once

#include <zylAV/OCIO/Convert.h>

#include <OpenColorIO/OpenColorIO.h>

#include <string>
#include <vector>

namespace zyl::AV::OCIO::Library
{
//! The colour space that a view of a display shows: for a view shared
//! among displays that stands for the display's own colour space, the
//! display's name.
std::string getDisplayColorSpaceName(const OCIO_NAMESPACE::Config&, const char* display, const char* view);

//! The looks text of a view of a display.
std::string getDisplayLooks(const OCIO_NAMESPACE::Config&, const char* display, const char* view);

//! Forgets the files and processors that the library keeps, so that a
//! configuration loaded next reads its files as they stand.
void clearCaches();

//! The processor of the conversion in the library's current
//! configuration. Throws what the library throws.
OCIO_NAMESPACE::ConstProcessorRcPtr getProcessor(const Convert&);

//! A lookup table of a conversion's shader, as the library computed it.
struct GpuTexture
{
    //! The sampler that the shader text declares.
    std::string sampler;
    //! 1, 2 or 3 dimensions; a 3D table is edge³ in width.
    int dimensions = 1;
    unsigned width = 0;
    unsigned height = 1;
    //! 1 (red) or 3 (RGB) floats a texel, red fastest, then green, blue.
    int channels = 1;
    //! Whether the texture is sampled with linear interpolation.
    bool linear = true;
    std::vector<float> values;
};

//! A uniform of a conversion's shader with the value that the library
//! gives it.
struct GpuUniform
{
    std::string name;
    enum class Type
    {
        Float,
        Vec3,
        Int
    };
    Type type = Type::Float;
    //! Floats of a Float or Vec3 uniform (several for an array).
    std::vector<float> floats;
    //! Values of an Int uniform (several for an array).
    std::vector<int> ints;
};

//! A conversion as GLSL 4 text that defines `vec4 functionName(vec4)`,
//! with the lookup tables and uniforms that the text declares. Every
//! name that the text declares at file scope begins with the function's
//! name.
struct GpuShader
{
    std::string text;
    std::vector<GpuTexture> textures;
    std::vector<GpuUniform> uniforms;
};

//! The library's own shader of the processor: analytic steps where it has
//! them, its own 1D, 2D and 3D tables where it needs them. Throws what the
//! library throws.
GpuShader getGpuShader(const OCIO_NAMESPACE::ConstProcessorRcPtr&, const std::string& functionName);
} // namespace zyl::AV::OCIO::Library
