// Small OpenColorIO configurations of our own, written into a folder for a test.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace zyl::Test
{
//! Three colour spaces: "linear" (the reference), "curve" (a 1D lookup
//! table from the reference, which the GPU samples as a 1D texture) and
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

//! A studio-like configuration of OpenColorIO 2: the ACES spaces through the
//! library's built-in transforms; a show look-up (the sRGB curve, then a
//! .spi1d table), a camera log decoded by a .spi1d table, a film print in a
//! 3D .cube and in a .spi3d, a grade in CLF and one in a .cc; two displays
//! whose "Film" view is shared and shows the display's own colour space, an
//! "sRGB" display with a view through the look "Warm" and one through a view
//! transform of its own.
inline const char* ocioStudioConfig = R"(ocio_profile_version: 2

search_path: luts
strictparsing: true
luma: [0.2126, 0.7152, 0.0722]

roles:
  default: ACES2065-1
  reference: ACES2065-1
  scene_linear: ACEScg

file_rules:
  - !<Rule> {name: Default, colorspace: default}

shared_views:
  - !<View> {name: Film, view_transform: ACES SDR-video, display_colorspace: <USE_DISPLAY_NAME>}

displays:
  sRGB:
    - !<View> {name: Graded, view_transform: ACES SDR-video, display_colorspace: sRGB, looks: Warm}
    - !<View> {name: Untonemapped, view_transform: Un-tone-mapped, display_colorspace: sRGB}
    - !<Views> [Film]
  Rec.1886:
    - !<Views> [Film]

active_displays: []
active_views: []

looks:
  - !<Look>
    name: Warm
    process_space: ACEScg
    transform: !<CDLTransform> {slope: [1.1, 1, 0.85], offset: [0.01, 0, -0.01], power: [1, 1, 1.1]}

view_transforms:
  - !<ViewTransform>
    name: ACES SDR-video
    from_scene_reference: !<BuiltinTransform> {style: "ACES-OUTPUT - ACES2065-1_to_CIE-XYZ-D65 - SDR-VIDEO_1.0"}
  - !<ViewTransform>
    name: Un-tone-mapped
    from_scene_reference: !<BuiltinTransform> {style: "UTILITY - ACES-AP0_to_CIE-XYZ-D65_BFD"}

display_colorspaces:
  - !<ColorSpace>
    name: sRGB
    from_display_reference: !<GroupTransform>
      children:
        - !<MatrixTransform> {matrix: [3.2409699, -1.5373832, -0.4986108, 0, -0.9692436, 1.8759675, 0.0415551, 0, 0.0556301, -0.2039770, 1.0569715, 0, 0, 0, 0, 1]}
        - !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055, direction: inverse}
  - !<ColorSpace>
    name: Rec.1886
    from_display_reference: !<GroupTransform>
      children:
        - !<MatrixTransform> {matrix: [3.2409699, -1.5373832, -0.4986108, 0, -0.9692436, 1.8759675, 0.0415551, 0, 0.0556301, -0.2039770, 1.0569715, 0, 0, 0, 0, 1]}
        - !<ExponentTransform> {value: 2.4, style: mirror, direction: inverse}

colorspaces:
  - !<ColorSpace>
    name: ACES2065-1
  - !<ColorSpace>
    name: ACEScg
    to_scene_reference: !<BuiltinTransform> {style: ACEScg_to_ACES2065-1}
  - !<ColorSpace>
    name: ACEScc
    to_scene_reference: !<BuiltinTransform> {style: ACEScc_to_ACES2065-1}
  - !<ColorSpace>
    name: ACEScct
    to_scene_reference: !<BuiltinTransform> {style: ACEScct_to_ACES2065-1}
  - !<ColorSpace>
    name: Show
    from_scene_reference: !<GroupTransform>
      children:
        - !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055, direction: inverse}
        - !<FileTransform> {src: show.spi1d, interpolation: linear}
  - !<ColorSpace>
    name: Camera Log
    to_scene_reference: !<FileTransform> {src: camlog.spi1d, interpolation: linear}
  - !<ColorSpace>
    name: Film Print
    from_scene_reference: !<FileTransform> {src: print.cube, interpolation: tetrahedral}
  - !<ColorSpace>
    name: Print SPI3D
    from_scene_reference: !<FileTransform> {src: print.spi3d, interpolation: linear}
  - !<ColorSpace>
    name: Grade CLF
    from_scene_reference: !<FileTransform> {src: grade.clf}
  - !<ColorSpace>
    name: Grade CC
    from_scene_reference: !<FileTransform> {src: grade.cc}
)";

//! A .spi1d table of n entries over [from, to] of the curve.
inline std::string ocioSpi1D(size_t n, float from, float to, const std::function<float(float)>& curve)
{
    std::stringstream ss;
    ss.precision(9);
    ss << "Version 1\nFrom " << from << " " << to << "\nLength " << n << "\nComponents 1\n{\n";
    for (size_t i = 0; i < n; ++i)
    {
        ss << curve(from + (to - from) * static_cast<float>(i) / static_cast<float>(n - 1)) << "\n";
    }
    ss << "}\n";
    return ss.str();
}

//! A 3D table of edge n in the .cube form, or the .spi3d one: each channel
//! bends and takes a share of the others.
inline std::string ocioPrint3D(size_t n, bool spi3d)
{
    std::stringstream ss;
    ss.precision(7);
    ss << (spi3d ? "SPILUT 1.0\n3 3\n" + std::to_string(n) + " " + std::to_string(n) + " " + std::to_string(n)
                 : "LUT_3D_SIZE " + std::to_string(n))
       << "\n";
    const float scale = 1.F / static_cast<float>(n - 1);
    // The .cube form runs red fastest; the .spi3d form names each point.
    for (size_t b = 0; b < n; ++b)
    {
        for (size_t g = 0; g < n; ++g)
        {
            for (size_t r = 0; r < n; ++r)
            {
                if (spi3d)
                {
                    ss << r << " " << g << " " << b << " ";
                }
                const float rgb[3] = {r * scale, g * scale, b * scale};
                for (int c = 0; c < 3; ++c)
                {
                    const float mix = .8F * rgb[c] + .1F * rgb[(c + 1) % 3] + .1F * rgb[(c + 2) % 3];
                    ss << (c ? " " : "") << std::pow(mix, .7F + .15F * static_cast<float>(c));
                }
                ss << "\n";
            }
        }
    }
    return ss.str();
}

inline const char* ocioGradeCLF = R"(<?xml version="1.0" encoding="UTF-8"?>
<ProcessList id="grade" compCLFversion="3">
  <Matrix inBitDepth="32f" outBitDepth="32f">
    <Array dim="3 3">1.1 0.05 -0.05 0.02 0.95 0.03 -0.04 0.06 0.9</Array>
  </Matrix>
  <LUT1D inBitDepth="32f" outBitDepth="32f" interpolation="linear">
    <Array dim="9 1">0 0.2 0.38 0.52 0.64 0.74 0.83 0.92 1</Array>
  </LUT1D>
</ProcessList>
)";

inline const char* ocioGradeCC = R"(<ColorCorrection id="grade">
  <SOPNode>
    <Slope>1.2 1.0 0.8</Slope>
    <Offset>0.02 -0.01 0.03</Offset>
    <Power>0.9 1.1 1.0</Power>
  </SOPNode>
  <SatNode>
    <Saturation>0.8</Saturation>
  </SatNode>
</ColorCorrection>
)";

//! Writes the studio configuration as folder/config.ocio with its tables and
//! returns the file name.
inline std::string writeOCIOStudioConfig(const std::string& folder)
{
    writeText(folder + "/luts/show.spi1d",
              ocioSpi1D(1024, 0.F, 1.F, [](float x) { return std::pow(x, 1.3F) * .95F + .02F; }));
    writeText(folder + "/luts/camlog.spi1d",
              ocioSpi1D(1024, 0.F, 1.F, [](float x) { return std::pow(2.F, 10.F * (x - .6F)) - .005F; }));
    writeText(folder + "/luts/print.cube", ocioPrint3D(17, false));
    writeText(folder + "/luts/print.spi3d", ocioPrint3D(9, true));
    writeText(folder + "/luts/grade.clf", ocioGradeCLF);
    writeText(folder + "/luts/grade.cc", ocioGradeCC);
    const std::string out = folder + "/config.ocio";
    writeText(out, ocioStudioConfig);
    return out;
}
} // namespace zyl::Test
