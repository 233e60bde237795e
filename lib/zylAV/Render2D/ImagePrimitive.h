// What the renderer's image drawing keeps: image primitives and the exposure
// numbers handed to the shader.
#pragma once

#include <zylAV/Render2D/ImageOptions.h>
#include <zylAV/Render2D/RenderPrivate.h>

#include <memory>

namespace zyl::AV::Render2D
{
//! The exposure uniforms: the gain, the defog offset, the knee start and
//! the knee's curve factor.
struct ExposureValues
{
    float v = 0.F;
    float d = 0.F;
    float k = 0.F;
    float f = 0.F;
};

//! f makes the knee from 2^kneeLow reach 2^3.5 at 2^kneeHigh.
ExposureValues getExposureValues(const ImageExposure&);

class ImagePrimitive : public Primitive
{
public:
    void bind(const PrimitiveData&, const std::shared_ptr<OpenGL::Shader>&) override;
    const Program* getProgram() const override;

    static constexpr bool readsTextures = true;

    ColorMode colorMode = ColorMode::Textured;
    int imageChannels = 4;
    size_t colorSpace = 0;
    //! The conversion's program and tables; held while the frame draws.
    std::shared_ptr<ColorSpaceData> colorSpaceData;
    glm::mat4 colorMatrix = glm::mat4(1.F);
    bool colorMatrixEnabled = false;
    bool colorInvert = false;
    ImageLevels levels;
    bool levelsEnabled = false;
    ExposureValues exposure;
    bool exposureEnabled = false;
    float softClip = 0.F;
    ImageChannel imageChannel = ImageChannel::None;
    ImageCache cache = ImageCache::Atlas;
    uint8_t atlasTextureIndex = 0;
    GLuint texture = 0;
};
} // namespace zyl::AV::Render2D
