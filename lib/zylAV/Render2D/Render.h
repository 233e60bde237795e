// The immediate-mode 2D renderer.
#pragma once

#include <zylAV/Image/Color.h>
#include <zylAV/Image/Info.h>
#include <zylAV/Render2D/ImageOptions.h>
#include <zylAV/Render2D/Side.h>

#include <zylCore/BBox.h>
#include <zylCore/ISystem.h>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace zyl::AV
{
namespace Font
{
class Glyph;
} // namespace Font

namespace Image
{
class Image;
} // namespace Image

namespace Render2D
{
//! Draw calls between beginFrame and endFrame record vertices and
//! primitives in memory; endFrame uploads the vertices once and draws
//! the primitives in call order into the bound framebuffer. Coordinates
//! are pixels with the origin at the top-left corner and y downwards.
//!
//! Main thread only, with the OpenGL context that was current at
//! creation.
class Render : public Core::ISystem
{
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

protected:
    void _init(const std::shared_ptr<Core::Context>&);
    //! With atlas textures of at most the given size, which a test fills
    //! in a few draws.
    void _init(const std::shared_ptr<Core::Context>&, uint16_t textureAtlasSizeMax);
    Render();

public:
    ~Render() override;

    //! Needs the GLFW system's context to be current.
    static std::shared_ptr<Render> create(const std::shared_ptr<Core::Context>&);

    //! Starts a frame; the clip rectangle becomes the whole frame.
    void beginFrame(const Image::Size&);

    //! Draws the frame into the bound framebuffer, after clearing it.
    //! Throws the shader errors when the program cannot be built; the
    //! frame's primitives are then kept.
    void endFrame();

    void pushTransform(const glm::mat3&);
    void popTransform();
    //! The last pushed transform, else the identity.
    const glm::mat3& getCurrentTransform() const;

    //! Draw calls cull against and clip to the current clip rectangle.
    void pushClipRect(const Core::BBox::tBBox2<float>&);
    //! Restores the rectangle that was current before the matching push.
    void popClipRect();
    const Core::BBox::tBBox2<float>& getCurrentClipRect() const { return _currentClipRect; }

    //! Converted to RGBA_F32 when it has another type.
    inline void setFillColor(const Image::Color&);
    void setColorMult(float);
    void setAlphaMult(float);
    const float* getFinalColor() const { return _finalColor; }

    void setLineWidth(float);
    float getLineWidth() const { return _lineWidth; }

    //! A box with half-disc ends of half its height, each end of the
    //! given number of triangles.
    void drawPill(const Core::BBox::tBBox2<float>&, size_t facets);
    void drawCircle(const glm::vec2& center, float radius, size_t facets);
    //! A shadow that fades in across the box towards the given side.
    void drawShadow(const Core::BBox::tBBox2<float>&, Side);
    //! A shadow at full strength inside the box shrunk by the radius,
    //! fading to nothing at the box's edge, with rounded corners.
    void drawShadow(const Core::BBox::tBBox2<float>&, float radius, size_t facets);
    //! An OpenGL texture name and target; the texture's first row is shown
    //! at the bottom, as suits textures that OpenGL rendered.
    void drawTexture(const Core::BBox::tBBox2<float>&, unsigned int id, unsigned int target);
    //! A strip twice the line width wide along the points, in the current
    //! transform.
    void drawPolyline(const std::vector<glm::vec2>&);
    //! Glyphs of the font system with the pen starting at the position on
    //! the baseline; LCD text when it is enabled.
    void drawText(const std::vector<std::shared_ptr<Font::Glyph>>&, const glm::vec2& pos);

    //! Any number of boxes become one primitive, drawn in the current
    //! colour.
    void drawRects(const std::vector<Core::BBox::tBBox2<float>>&);
    void drawRect(const Core::BBox::tBBox2<float>&);

    //! Whether text is drawn with LCD filtering.
    void setLCDText(bool);

    float getTextureAtlasPercentage() const;
    size_t getDynamicTextureCount() const;
    //! The vertex count of the frame's vertex buffer; 0 before the
    //! first frame.
    size_t getVBOSize() const;

    //! Draws an image with its top-left corner at the position, through
    //! the current transform, tinted by the current colour.
    void drawImage(const std::shared_ptr<Image::Image>&, const glm::vec2& pos,
                   const ImageOptions& = ImageOptions());
    //! The image's first channel shapes a fill in the current colour.
    void drawFilledImage(const std::shared_ptr<Image::Image>&, const glm::vec2& pos,
                         const ImageOptions& = ImageOptions());

    const ImageFilterOptions& getImageFilterOptions() const;
    //! The filters of images in their own textures; a change discards
    //! those textures, which are uploaded again when next drawn.
    void setImageFilterOptions(const ImageFilterOptions&);

private:
    void _updateImageFilter();
    void _updateFinalColor();
    void _logStatistics();

    Image::Size _viewport;
    std::list<glm::mat3> _transforms;
    glm::mat3 _identity = glm::mat3(1.F);
    std::list<Core::BBox::tBBox2<float>> _clipRects;
    Core::BBox::tBBox2<float> _currentClipRect;
    float _fillColor[4] = {1.F, 1.F, 1.F, 1.F};
    float _colorMult = 1.F;
    float _alphaMult = 1.F;
    float _finalColor[4] = {1.F, 1.F, 1.F, 1.F};
    float _lineWidth = 1.F;

    struct Private;
    std::unique_ptr<Private> _p;
};

inline void Render::setFillColor(const Image::Color& value)
{
    const Image::Color color =
        Image::Type::RGBA_F32 == value.getType() ? value : value.convert(Image::Type::RGBA_F32);
    std::memcpy(_fillColor, color.getData(), sizeof(_fillColor));
    _updateFinalColor();
}
} // namespace Render2D
} // namespace zyl::AV
