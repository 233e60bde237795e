// Runs of glyphs drawn from the texture atlas.
#include <zylAV/Render2D/RenderPrivate.h>

#include <zylAV/Font/Glyph.h>
#include <zylAV/Image/Data.h>
#include <zylAV/OpenGL/Shader.h>
#include <zylAV/OpenGL/TextureAtlas.h>

namespace zyl::AV::Render2D
{
namespace
{
//! Glyphs whose images lie in one atlas texture.
class TextPrimitive : public Primitive
{
public:
    static constexpr bool readsTextures = true;

    // Sends the values that differ between runs of text: the colour and the atlas texture. Runs
    // before the primitive's vertices are drawn.
    void bind(const PrimitiveData& data, const std::shared_ptr<OpenGL::Shader>& shader) override
    {
        // LCD text gets the colour mode of each of its passes at the
        // end of the frame.
        if (!lcd)
        {
            shader->setUniform(data.colorMode, static_cast<int>(ColorMode::Mask));
        }
        shader->setUniform(data.color, color);
        // The texture's index in the atlas doubles as the number of the texture unit that the
        // shader samples.
        shader->setUniform(data.textureSampler, static_cast<int>(textureIndex));
    }

    uint8_t textureIndex = 0;
};

// Turns a texture coordinate from 0 to 1 into 16 bits, dropping the fraction: 0.5 gives 32767 and
// 1 gives 65535. The value must stay in that range, since a float that does not fit has no defined
// conversion to an integer.
uint16_t toUnit(float value)
{
    return static_cast<uint16_t>(65535.F * value);
}
} // namespace

// Walks the glyphs with x as the pen position relative to pos and adds two triangles for each
// glyph that has an image, is not culled and has a place in the atlas. Neighbours in the same
// atlas texture share one primitive; a change of texture starts another.
void Render::drawText(const std::vector<std::shared_ptr<Font::Glyph>>& glyphs, const glm::vec2& pos)
{
    auto& p = *_p;
    float x = 0.F;
    int32_t rsbDelta = 0;
    TextPrimitive* primitive = nullptr;
    for (const auto& glyph : glyphs)
    {
        if (!glyph)
        {
            continue;
        }
        // The correction belongs to the gap between two glyphs, so it is worked out from the
        // previous glyph's rsbDelta before that is replaced by this one's.
        x += static_cast<float>(Font::getHintingCorrection(rsbDelta, glyph->lsbDelta));
        rsbDelta = glyph->rsbDelta;

        const auto& data = glyph->imageData;
        if (data && data->getWidth() > 0 && data->getHeight() > 0 && data->getType() != Image::Type::None)
        {
            const float x0 = pos.x + x + glyph->offset.x;
            const float x1 = x0 + static_cast<float>(data->getWidth());
            // A positive offset moves the image towards smaller y: with pos.y 100, offset.y 12 and
            // a height of 16, it spans 88 to 104.
            const float y0 = pos.y - glyph->offset.y;
            const float y1 = y0 + static_cast<float>(data->getHeight());
            if (!isCulled(Core::BBox::tBBox2<float>({x0, y0}, {x1, y1}), _currentClipRect))
            {
                OpenGL::TextureAtlasItem item;
                bool stored = p.textureAtlas->getItem(p.glyphAtlasIDs.get(*data), item);
                if (!stored)
                {
                    const size_t primitiveCount = p.primitives.size();
                    // A glyph larger than an atlas texture cannot be drawn.
                    const uint64_t id = p.addToAtlas(data, item);
                    if (p.primitives.size() < primitiveCount)
                    {
                        // The run so far was drawn to make room.
                        primitive = nullptr;
                    }
                    if (id != 0)
                    {
                        p.glyphAtlasIDs.set(data, id);
                    }
                    stored = id != 0;
                }
                if (stored)
                {
                    if (primitive && primitive->textureIndex == item.textureIndex)
                    {
                        primitive->vaoCount += 6;
                    }
                    else
                    {
                        primitive = p.addPrimitive<TextPrimitive>(*this);
                        primitive->vaoCount = 6;
                        primitive->textureIndex = item.textureIndex;
                        // Tells bind whether to leave the colour mode alone.
                        primitive->lcd = p.lcdText;
                    }
                    const uint16_t ua = toUnit(item.textureU.min);
                    const uint16_t ub = toUnit(item.textureU.max);
                    const uint16_t va = toUnit(item.textureV.min);
                    const uint16_t vb = toUnit(item.textureV.max);
                    uint8_t* v = p.updateVBODataSize(6);
                    // Two triangles that share the diagonal from (x0, y0) to (x1, y1), its two
                    // corners written twice.
                    writeVertex(v, x0, y0, ua, va);
                    writeVertex(v + vertexByteCount, x1, y0, ub, va);
                    writeVertex(v + vertexByteCount * 2, x1, y1, ub, vb);
                    writeVertex(v + vertexByteCount * 3, x1, y1, ub, vb);
                    writeVertex(v + vertexByteCount * 4, x0, y1, ua, vb);
                    writeVertex(v + vertexByteCount * 5, x0, y0, ua, va);
                }
            }
        }
        // Glyphs without an image, culled or not stored still move the pen, so the rest of the
        // line keeps its place.
        x += static_cast<float>(glyph->advance);
    }
}
} // namespace zyl::AV::Render2D
