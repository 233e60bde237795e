// Small OpenColorIO configurations of our own, written into a folder for a test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace zyl::Test
{
//! Three colour spaces: "linear" (the reference), "curve" (a 1D lookup
//! table from the reference, which the GPU bakes into a 3D table) and
//! "grey" (a matrix from the reference); two displays, "Screen" with the
//! views "Curve" (look "warm") and "Plain", and "Mono" with "Grey".
inline const char* ocioConfigA = R"(ocio_profile_version: 1

search_path: luts
strictparsing: true
luma: [0.2126, 0.7152, 0.0722]

roles:
  default: linear
  reference: linear
  scene_linear: linear

displays:
  Screen:
    - !<View> {name: Curve, colorspace: curve, looks: warm}
    - !<View> {name: Plain, colorspace: linear}
  Mono:
    - !<View> {name: Grey, colorspace: grey}

active_displays: []
active_views: []

looks:
  - !<Look>
    name: warm
    process_space: linear
    transform: !<MatrixTransform> {matrix: [1.1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.9, 0, 0, 0, 0, 1]}

colorspaces:
  - !<ColorSpace>
    name: linear
    bitdepth: 32f
    allocation: uniform
    allocationvars: [0, 1]

  - !<ColorSpace>
    name: curve
    bitdepth: 32f
    allocation: uniform
    allocationvars: [0, 1]
    from_reference: !<FileTransform> {src: curve.spi1d, interpolation: linear}

  - !<ColorSpace>
    name: grey
    bitdepth: 32f
    allocation: uniform
    allocationvars: [0, 1]
    from_reference: !<MatrixTransform> {matrix: [0.25, 0.5, 0.25, 0, 0.25, 0.5, 0.25, 0, 0.25, 0.5, 0.25, 0, 0, 0, 0, 1]}
)";

//! A bent curve: 0 → 0, 0.25 → 0.5, 0.5 → 0.7, 0.75 → 0.85, 1 → 1.
inline const char* ocioCurveLUT = R"(Version 1
From 0.0 1.0
Length 5
Components 1
{
0.0
0.5
0.7
0.85
1.0
}
)";

//! Two colour spaces and one display "Other" with the view "V" of "b".
inline const char* ocioConfigB = R"(ocio_profile_version: 1

search_path: .
strictparsing: true

roles:
  default: a
  reference: a

displays:
  Other:
    - !<View> {name: V, colorspace: b}

active_displays: []
active_views: []

colorspaces:
  - !<ColorSpace>
    name: a
    bitdepth: 32f
  - !<ColorSpace>
    name: b
    bitdepth: 32f
    from_reference: !<MatrixTransform> {matrix: [0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1]}
)";

inline void writeText(const std::string& fileName, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(fileName).parent_path());
    std::ofstream(fileName, std::ios::binary) << text;
}

//! Writes configuration A as folder/config.ocio with its lookup table and
//! returns the file name.
inline std::string writeOCIOConfigA(const std::string& folder)
{
    writeText(folder + "/luts/curve.spi1d", ocioCurveLUT);
    const std::string out = folder + "/config.ocio";
    writeText(out, ocioConfigA);
    return out;
}

inline std::string writeOCIOConfigB(const std::string& folder)
{
    const std::string out = folder + "/config.ocio";
    writeText(out, ocioConfigB);
    return out;
}
} // namespace zyl::Test
