// The calls into the OpenColorIO library whose form depends on its version.
// Everything else of this code uses the library's interface as it stands; what
// one version names or shapes differently is adapted here, and only here.
#pragma once

#include <zylAV/OCIO/Convert.h>

#include <OpenColorIO/OpenColorIO.h>

#include <cstddef>
#include <string>

namespace zyl::AV::OCIO::Library
{
//! The colour space that a view of a display shows.
std::string getDisplayColorSpaceName(const OCIO_NAMESPACE::Config&, const char* display, const char* view);

//! The looks text of a view of a display.
std::string getDisplayLooks(const OCIO_NAMESPACE::Config&, const char* display, const char* view);

//! The conversion between two colour spaces of the library's
//! current configuration as GLSL 1.3 text that defines
//! `vec4 functionName(vec4 color, sampler3D lut)`, and its lookup
//! table: edgeLength³ RGB triplets written to lut, with the blue
//! index running fastest, as a 3D texture holds them. Names
//! declared at file scope by the text begin with the function's
//! name, so that the functions of several conversions can share a
//! shader. Throws what the library throws, and std::runtime_error
//! for a conversion that needs more than one 3D lookup table.
std::string getGpuShader(const Convert&, const std::string& functionName, size_t edgeLength, float* lut);
} // namespace zyl::AV::OCIO::Library
