/*
 * Records each image as a four-vertex strip and later hands its settings to the shader. The two
 * public draw calls share one path that culls the image, finds or uploads its pixels in the atlas
 * or in a texture of their own, then fills an ImagePrimitive and its vertices. When the recorded
 * primitives are drawn, bind sends those settings as uniforms and getProgram picks the
 * conversion's program if there is one. The texture units that bind uses have to agree with those
 * given to the conversion cache while recording. New filters empty the texture cache and refill
 * the pool.
 */
#include <zylAV/Render2D/ImagePrimitive.h>

#include <zylAV/Render2D/ColorSpaceCache.h>

#include <zylAV/Image/Image.h>
#include <zylAV/OpenGL/Shader.h>
#include <zylAV/OpenGL/Texture.h>
#include <zylAV/OpenGL/TextureAtlas.h>

#include <cmath>

namespace zyl::AV::Render2D
{
namespace
{
// Maps 0 to 1 onto a 16-bit texture coordinate and cuts off the fraction: 0.5 gives 32767 and 1
// gives 65535. The value must lie within 0 to 1 to fit the result.
uint16_t toU16(float value)
{
    return static_cast<uint16_t>(65535.F * value);
}
} // namespace

// Solves ln(d f + 1) / f = t for f numerically. With the default knee of 0 and 5, k is 1, d is 31
// and t is about 10.31, which gives an f of about 0.185.
ExposureValues getExposureValues(const ImageExposure& value)
{
    ExposureValues out;
    out.v = std::pow(2.F, value.exposure + 2.47393F);
    out.d = value.defog;
    out.k = std::pow(2.F, value.kneeLow);
    const float d = std::pow(2.F, value.kneeHigh) - out.k;
    const float t = 11.3137083F - out.k;
    // ln(d x + 1) / x falls as x grows: double x until it passes the
    // target, then bisect.
    float lo = 0.F;
    float x = 1.F;
    // At the default knee the test fails at once, as ln(32) / 1 is about 3.47, so the root lies
    // between 0 and 1. Each doubling leaves lo at a point still above the target.
    while (std::log(d * x + 1.F) / x > t)
    {
        lo = x;
        x *= 2.F;
    }
    float hi = x;
    // Thirty halvings narrow a starting interval of 1 to about 1e-9, finer than a float near 0.185
    // can tell apart.
    for (int i = 0; i < 30; ++i)
    {
        const float mid = (lo + hi) * .5F;
        if (t > std::log(d * mid + 1.F) / mid)
        {
            hi = mid;
        }
        else
        {
            lo = mid;
        }
    }
    out.f = (lo + hi) * .5F;
    return out;
}

// A program keeps its uniforms from one primitive to the next, so the enabled flags are sent every
// time, while the values behind a cleared flag are left as they were. The program that draws the
// primitive must be bound before this is called.
void ImagePrimitive::bind(const PrimitiveData& data, const std::shared_ptr<OpenGL::Shader>& shader)
{
    shader->setUniform(data.colorMode, static_cast<int>(colorMode));
    shader->setUniform(data.color, color);
    shader->setUniform(data.imageChannels, imageChannels);
    if (colorMatrixEnabled)
    {
        shader->setUniform(data.colorMatrix, colorMatrix);
    }
    shader->setUniform(data.colorMatrixEnabled, colorMatrixEnabled ? 1 : 0);
    shader->setUniform(data.colorInvert, colorInvert ? 1 : 0);
    if (levelsEnabled)
    {
        shader->setUniform(data.levelsInLow, levels.inLow);
        shader->setUniform(data.levelsInHigh, levels.inHigh);
        // Sent as the reciprocal: a gamma of 2 arrives in the shader as 0.5.
        shader->setUniform(data.levelsGamma, 1.F / levels.gamma);
        shader->setUniform(data.levelsOutLow, levels.outLow);
        shader->setUniform(data.levelsOutHigh, levels.outHigh);
    }
    shader->setUniform(data.levelsEnabled, levelsEnabled ? 1 : 0);
    if (exposureEnabled)
    {
        shader->setUniform(data.exposureV, exposure.v);
        shader->setUniform(data.exposureD, exposure.d);
        shader->setUniform(data.exposureK, exposure.k);
        shader->setUniform(data.exposureF, exposure.f);
    }
    shader->setUniform(data.exposureEnabled, exposureEnabled ? 1 : 0);
    shader->setUniform(data.softClip, softClip);
    shader->setUniform(data.colorSpace, static_cast<int>(colorSpace));
    // Texture units are shared out in a fixed order: the atlas textures, one unit for a dynamic
    // texture, then the tables. With four atlas textures these are units 0 to 3, unit 4 and units
    // 5 onwards, so the tables displace neither of the others.
    if (colorSpaceData)
    {
        // The program's samplers were set to these units when it was made.
        int unit = static_cast<int>(data.textureAtlasCount) + 1;
        for (const auto& texture : colorSpaceData->textures)
        {
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
            glBindTexture(texture.target, texture.name);
            ++unit;
        }
    }
    shader->setUniform(data.imageChannel, static_cast<int>(imageChannel));
    switch (cache)
    {
    case ImageCache::Atlas:
        // drawRecorded binds atlas texture i to unit i, so the index serves as the sampler's unit
        // and nothing is bound here.
        shader->setUniform(data.textureSampler, static_cast<int>(atlasTextureIndex));
        break;
    case ImageCache::Dynamic:
    {
        const int unit = static_cast<int>(data.textureAtlasCount);
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, texture);
        shader->setUniform(data.textureSampler, unit);
        break;
    }
    default:
        break;
    }
}

// Null makes drawRecorded fall back to the renderer's shared program. The pointer leads into
// colorSpaceData, which the primitive keeps alive until the recorded list is cleared.
const Program* ImagePrimitive::getProgram() const
{
    return colorSpaceData ? &colorSpaceData->program : nullptr;
}

// Culling comes before any texture work, so an image out of view uploads nothing. The vertices are
// transformed here on the CPU, which leaves the shader one projection for the whole frame.
void Render::Private::drawImage(Render& render, const std::shared_ptr<Image::Image>& image,
                                const glm::vec2& pos, const ImageOptions& options, ColorMode colorMode,
                                const glm::mat3& transform, const Core::BBox::tBBox2<float>& clipRect,
                                const float* color)
{
    const auto& info = image->getInfo();
    const float w = static_cast<float>(info.size.w);
    const float h = static_cast<float>(info.size.h);
    const glm::vec2 corners[4] = {glm::vec2(transform * glm::vec3(pos.x, pos.y, 1.F)),
                                  glm::vec2(transform * glm::vec3(pos.x + w, pos.y, 1.F)),
                                  glm::vec2(transform * glm::vec3(pos.x + w, pos.y + h, 1.F)),
                                  glm::vec2(transform * glm::vec3(pos.x, pos.y + h, 1.F))};
    // The box has to grow over all four corners, because under a rotation two opposite corners no
    // longer bound the image.
    Core::BBox::tBBox2<float> extent(corners[0], corners[0]);
    for (const auto& corner : corners)
    {
        extent.min = glm::min(extent.min, corner);
        extent.max = glm::max(extent.max, corner);
    }
    if (isCulled(extent, clipRect))
    {
        return;
    }

    // The atlas comes first: when it is full it draws what the frame recorded before it
    // overwrites a region, and this image's primitive is made afterwards.
    float uL = 0.F;
    float uR = 0.F;
    float vT = 0.F;
    float vB = 0.F;
    uint8_t atlasTextureIndex = 0;
    GLuint textureID = 0;
    ImageCache cache = options.cache;
    if (ImageCache::Atlas == cache && options.colorSpace.isValid() && Image::getBitDepth(info.type) > 8)
    {
        // The atlas holds 8 bits a channel, clamped: an image drawn through a conversion
        // keeps its range and precision up to it in a texture of its own.
        cache = ImageCache::Dynamic;
    }
    if (ImageCache::Atlas == cache)
    {
        OpenGL::TextureAtlasItem item;
        // The ID remembered for an image may no longer be found in the atlas. The image is then
        // added again and its new ID replaces the old one.
        if (!textureAtlas->getItem(imageAtlasIDs.get(*image), item))
        {
            if (const uint64_t added = addToAtlas(image, item))
            {
                imageAtlasIDs.set(image, added);
            }
            else
            {
                // Larger than an atlas texture: drawn from a texture of its own.
                cache = ImageCache::Dynamic;
            }
        }
        if (ImageCache::Atlas == cache)
        {
            atlasTextureIndex = item.textureIndex;
            // An image stored mirrored is turned upright by swapping the texture edges, not the
            // vertices. The mirror option below swaps them once more, so the two together cancel
            // out.
            uL = info.layout.mirror.x ? item.textureU.max : item.textureU.min;
            uR = info.layout.mirror.x ? item.textureU.min : item.textureU.max;
            vT = info.layout.mirror.y ? item.textureV.max : item.textureV.min;
            vB = info.layout.mirror.y ? item.textureV.min : item.textureV.max;
        }
    }
    if (ImageCache::Dynamic == cache)
    {
        // The texture is kept under the image's UID, so the pixels are uploaded once and reused
        // while the entry stays in the cache.
        const uint64_t uid = image->getUID();
        std::shared_ptr<OpenGL::Texture> texture;
        const auto i = dynamicTextureCache.find(uid);
        if (i != dynamicTextureCache.end())
        {
            texture = i->second;
        }
        else
        {
            if (!texturePool.empty())
            {
                texture = texturePool.back();
                texturePool.pop_back();
                // A pooled texture may have served another image, so it takes on this one's size
                // and type before the pixels are copied in.
                texture->set(info);
            }
            else
            {
                texture = OpenGL::Texture::create(info, GL_LINEAR, GL_NEAREST);
            }
            texture->copy(*image);
            dynamicTextureCache[uid] = texture;
        }
        textureID = texture->getID();
        uL = info.layout.mirror.x ? 1.F : 0.F;
        uR = info.layout.mirror.x ? 0.F : 1.F;
        vT = info.layout.mirror.y ? 1.F : 0.F;
        vB = info.layout.mirror.y ? 0.F : 1.F;
    }
    auto primitive = addPrimitive<ImagePrimitive>(render);
    primitive->clipRect = clipRect;
    std::copy(color, color + 4, primitive->color);
    primitive->imageChannels = static_cast<int>(Image::getChannelCount(info.type));
    primitive->colorMode = colorMode;
    primitive->imageChannel = options.channel;
    primitive->alphaBlend = options.alphaBlend;
    if (AlphaBlend::Premultiplied == options.alphaBlend)
    {
        // The colour of a premultiplied image already carries its alpha, and the blend adds it at
        // full strength: it fades with the alpha multiplier only when it is scaled by it too.
        for (size_t i = 0; i < 3; ++i)
        {
            // A colour of (1, 1, 1, 0.5) becomes (0.5, 0.5, 0.5, 0.5).
            primitive->color[i] *= color[3];
        }
    }

    primitive->colorMatrixEnabled = options.colorEnabled;
    if (options.colorEnabled)
    {
        primitive->colorMatrix = colorMatrix(options.color);
    }
    primitive->colorInvert = options.color.invert;
    primitive->levels = options.levels;
    primitive->levelsEnabled = options.levelsEnabled;
    primitive->softClip = options.softClip;
    primitive->exposureEnabled = options.exposureEnabled;
    if (options.exposureEnabled)
    {
        primitive->exposure = getExposureValues(options.exposure);
    }

    primitive->atlasTextureIndex = atlasTextureIndex;
    primitive->texture = textureID;
    primitive->cache = cache;
    if (options.mirror.x)
    {
        std::swap(uL, uR);
    }
    if (options.mirror.y)
    {
        std::swap(vT, vB);
    }

    if (options.colorSpace.isValid())
    {
        // A conversion that fails is logged and the image is still drawn: colorSpaceData stays
        // null, so the shared program draws it unconverted.
        try
        {
            // The first table unit must equal the one that bind starts from, since the samplers
            // are set to it when the program is made. Without shader sources there is nothing to
            // compile, so the conversion gets an empty program; drawRecorded throws the stored
            // error before it could use it.
            primitive->colorSpaceData = colorSpaceCache->get(
                options.colorSpace, frameCount, static_cast<int>(textureAtlas->getTextureCount()) + 1,
                [this](const ColorSpaceData& data) { return sourceError ? Program() : makeProgram(&data); });
            primitive->colorSpace = primitive->colorSpaceData->id;
        }
        catch (const std::exception& e)
        {
            render._log(e.what());
        }
    }

    // Taken before updateVBODataSize moves the end, so it is the index of this image's first
    // vertex.
    const size_t first = vboDataSize / vertexByteCount;
    primitive->vaoStart = first;
    primitive->mode = GL_TRIANGLE_STRIP;
    primitive->vaoCount = 4;
    uint8_t* v = updateVBODataSize(4);
    writeVertex(v, corners[0].x, corners[0].y, toU16(uL), toU16(vT));
    writeVertex(v + vertexByteCount, corners[1].x, corners[1].y, toU16(uR), toU16(vT));
    // A strip needs the bottom left corner before the bottom right: the order 0, 1, 3, 2 gives two
    // triangles that share the edge from 1 to 3. Going round the outline would leave part of the
    // image uncovered.
    writeVertex(v + vertexByteCount * 2, corners[3].x, corners[3].y, toU16(uL), toU16(vB));
    writeVertex(v + vertexByteCount * 3, corners[2].x, corners[2].y, toU16(uR), toU16(vB));
}

void Render::drawImage(const std::shared_ptr<Image::Image>& image, const glm::vec2& pos,
                       const ImageOptions& options)
{
    _p->drawImage(*this, image, pos, options, ColorMode::Textured, getCurrentTransform(), _currentClipRect,
                  _finalColor);
}

// Differs from drawImage in the colour mode alone; culling, caching and conversion are the same.
void Render::drawFilledImage(const std::shared_ptr<Image::Image>& image, const glm::vec2& pos,
                             const ImageOptions& options)
{
    _p->drawImage(*this, image, pos, options, ColorMode::Mask, getCurrentTransform(), _currentClipRect,
                  _finalColor);
}

const ImageFilterOptions& Render::getImageFilterOptions() const
{
    return _p->imageFilterOptions;
}

void Render::setImageFilterOptions(const ImageFilterOptions& value)
{
    // Setting the same filters again must not throw away textures that are already uploaded.
    if (value == _p->imageFilterOptions)
    {
        return;
    }
    _p->imageFilterOptions = value;
    _updateImageFilter();
}

// Textures receive their filters when they are created, so a change means new ones. Cached images
// go as well and are uploaded again when next drawn. The pool's textures start from an empty
// description, which drawImage replaces on first use.
void Render::_updateImageFilter()
{
    auto& p = *_p;
    p.texturePool.clear();
    p.dynamicTextureCache.clear();
    Image::Info info;
    info.name = Image::nameDefault;
    for (size_t i = 0; i < texturePoolSize; ++i)
    {
        p.texturePool.push_back(
            OpenGL::Texture::create(info, toGL(p.imageFilterOptions.min), toGL(p.imageFilterOptions.mag)));
    }
}
} // namespace zyl::AV::Render2D
