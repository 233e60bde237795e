// How images are shown by the 2D renderer.
#pragma once

#include <zylAV/Image/Info.h>
#include <zylAV/OCIO/Convert.h>
#include <zylAV/Render2D/AlphaBlend.h>

#include <zylCore/Enum.h>
#include <zylCore/JSON.h>

#include <glm/mat4x4.hpp>

namespace zyl
{
namespace AV::Render2D
{
//! The channel shown; None shows them all.
enum class ImageChannel
{
    None,
    Red,
    Green,
    Blue,
    Alpha,

    Count,
    First = None
};

//! Where the pixels of an image live on the GPU: packed into the
//! renderer's texture atlas, or in a texture of their own (also an
//! image that asks for the atlas but is larger than its textures).
enum class ImageCache
{
    Atlas,
    Dynamic,

    Count,
    First = Atlas
};

enum class ImageFilter
{
    Nearest,
    Linear,

    Count,
    First = Nearest
};

//! The OpenGL filter (a GLenum, kept out of this header): GL_NEAREST or
//! GL_LINEAR; 0 for any other value.
unsigned int toGL(ImageFilter);

//! The texture filters of images in their own textures.
struct ImageFilterOptions
{
    ImageFilterOptions() = default;
    ImageFilterOptions(ImageFilter min, ImageFilter mag) : min(min), mag(mag) {}

    ImageFilter min = ImageFilter::Linear;
    ImageFilter mag = ImageFilter::Nearest;

    bool operator==(const ImageFilterOptions& other) const { return min == other.min && mag == other.mag; }
    bool operator!=(const ImageFilterOptions& other) const { return !(*this == other); }
};

//! Factors of 1 leave the colour as it is.
struct ImageColor
{
    float brightness = 1.F;
    float contrast = 1.F;
    float saturation = 1.F;
    bool invert = false;
};

struct ImageLevels
{
    float inLow = 0.F;
    float inHigh = 1.F;
    float gamma = 1.F;
    float outLow = 0.F;
    float outHigh = 1.F;
};

//! In stops; the knee compresses values between 2^kneeLow and 2^kneeHigh.
struct ImageExposure
{
    float exposure = 0.F;
    float defog = 0.F;
    float kneeLow = 0.F;
    float kneeHigh = 5.F;
};

struct ImageOptions
{
    ImageChannel channel = ImageChannel::None;
    AlphaBlend alphaBlend = AlphaBlend::Straight;
    Image::Mirror mirror;
    //! From the input colour space to the output one, or through a display
    //! and one of its views (`OCIO::Convert(input, display, view)`), in the
    //! library's current configuration; no conversion unless the input and
    //! the output, or the display and the view, are set. An image drawn
    //! through a conversion keeps its range and precision up to it: one of
    //! more than 8 bits a channel is drawn from a texture of its own
    //! whatever the cache says.
    OCIO::Convert colorSpace;
    ImageColor color;
    bool colorEnabled = false;
    ImageLevels levels;
    bool levelsEnabled = false;
    float softClip = 0.F;
    ImageExposure exposure;
    bool exposureEnabled = false;
    ImageCache cache = ImageCache::Atlas;
};

//! Colour matrices, applied to row vectors (r, g, b, 1).
glm::mat4 brightnessMatrix(float r, float g, float b);
//! Scales about 0.5.
glm::mat4 contrastMatrix(float r, float g, float b);
//! Blends towards the luminance; 0 gives grey.
glm::mat4 saturationMatrix(float r, float g, float b);
//! Brightness, then contrast, then saturation.
glm::mat4 colorMatrix(const ImageColor&);
} // namespace AV::Render2D

ZYL_ENUM_DECLARE(AV::Render2D::ImageChannel);
ZYL_ENUM_DECLARE(AV::Render2D::ImageCache);
ZYL_ENUM_DECLARE_JSON(AV::Render2D::ImageFilter);

picojson::value toJSON(const AV::Render2D::ImageFilterOptions&);

//! Reads the members "Min" and "Mag" that are present. Throws
//! std::invalid_argument "error_cannot_parse_the_value" for a value that is not
//! an object or an unknown label, and the JSON library's std::runtime_error for
//! a member that is not a string.
void fromJSON(const picojson::value&, AV::Render2D::ImageFilterOptions&);
} // namespace zyl
