// Rendered glyphs and lines of broken text.
#pragma once

#include <zylAV/Font/Info.h>

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zyl::AV
{
namespace Image
{
class Data;
} // namespace Image

namespace Font
{
//! One rendered glyph, shared by the cache and every result that holds it;
//! never changed after the font system returns it, so any thread may read it.
class Glyph
{
public:
    static std::shared_ptr<Glyph> create();

    GlyphInfo info;
    //! RGB_U8 sub-pixel coverage, row 0 at the top; empty when the glyph
    //! has no image (a character the font lacks, a font that is not loaded).
    std::shared_ptr<Image::Data> imageData;
    //! The bitmap's left bearing (x) and top bearing (y, upwards from the
    //! baseline) in pixels.
    glm::vec2 offset = glm::vec2(0.F, 0.F);
    //! In whole pixels.
    uint16_t advance = 0;
    //! The hinting deltas of the side bearings, in 1/64 pixel.
    int32_t lsbDelta = 0;
    int32_t rsbDelta = 0;
};

//! The pixel that hinting moves a glyph by against the glyph before it: -1
//! when the previous right delta exceeds this left delta by more than half
//! a pixel, +1 when it falls short by as much, else 0.
inline int getHintingCorrection(int32_t previousRsbDelta, int32_t lsbDelta)
{
    const int32_t d = previousRsbDelta - lsbDelta;
    return d > 32 ? -1 : (d < -31 ? 1 : 0);
}

//! One line of broken text.
class TextLine
{
public:
    //! UTF-8.
    std::string text;
    //! The width without the blank or line break that ends the line, and the
    //! line height.
    glm::vec2 size = glm::vec2(0.F, 0.F);
    //! One per character, in order; an entry is empty where FreeType failed.
    std::vector<std::shared_ptr<Glyph>> glyphs;
};
} // namespace Font
} // namespace zyl::AV
