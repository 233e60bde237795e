/*
 * Collects a frame's drawing as primitives and vertex bytes, then turns them into OpenGL calls in
 * the order they were recorded. Draw calls between beginFrame and endFrame append to both stores;
 * drawRecorded uploads the vertices, draws the primitives and empties the stores. It can run
 * several times in a frame, because a full atlas has to draw what still uses a region before that
 * region is overwritten, and the cleared flag limits clearing to the first run. The shared program
 * is compiled when first needed, and a failure to read its sources surfaces there. endFrame also
 * trims the caches.
 */
#include <zylAV/Render2D/RenderPrivate.h>

#include <zylAV/Render2D/ColorSpaceCache.h>

#include <zylAV/GLFW/System.h>
#include <zylAV/OpenGL/Mesh.h>
#include <zylAV/OpenGL/Shader.h>
#include <zylAV/OpenGL/Texture.h>
#include <zylAV/OpenGL/TextureAtlas.h>
#include <zylAV/Render/Atlas.h>
#include <zylAV/Render/Shader.h>

#include <zylCore/Context.h>
#include <zylCore/FileIO.h>
#include <zylCore/LogSystem.h>
#include <zylCore/Path.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/Timer.h>

#include <glm/gtc/matrix_transform.hpp>

#include <sstream>

namespace zyl::AV::Render2D
{
namespace
{
// The prefix of the atlas and shader-file lines, which differs from
// the system's name.
const std::string logPrefix = "zyl::AV::Render::Render2D";

// Both limits are applied in endFrame, so a single frame may go beyond them while it is being
// recorded.
const size_t dynamicTextureCacheMax = 16;
const size_t colorSpaceCacheMax = 32;

// None overwrites the buffer, and Premultiplied adds the colour unscaled because it already
// carries its alpha. With Straight, an alpha of 0.5 over 0.5 stores 0.5 + 0.5 × 0.5 = 0.75. Any
// other value leaves the blend function as it was.
void setBlend(AlphaBlend value)
{
    switch (value)
    {
    case AlphaBlend::None:
        glBlendFunc(GL_ONE, GL_ZERO);
        break;
    case AlphaBlend::Straight:
        // The alpha covers what the buffer holds, a + d × (1 − a); weighting it by itself, as the
        // colours are, would store a² over a cleared buffer.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case AlphaBlend::Premultiplied:
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    default:
        break;
    }
}

//! Whether the primitive fills the whole viewport with one opaque colour: a rectangle drawn in its
//! colour alone, unclipped within the viewport, with every channel from 0 to 1.
bool fillsViewport(const Primitive& primitive, const std::vector<uint8_t>& vboData,
                   const Core::BBox::tBBox2<float>& viewport)
{
    // Six vertices make one rectangle, so a primitive of several boxes does not qualify even if
    // one of them covers the viewport.
    if (!primitive.flat || primitive.lcd || primitive.getProgram() || primitive.mode != GL_TRIANGLES ||
        primitive.vaoCount != 6)
    {
        return false;
    }
    const auto& clip = primitive.clipRect;
    if (clip.min.x > viewport.min.x || clip.min.y > viewport.min.y || clip.max.x < viewport.max.x ||
        clip.max.y < viewport.max.y)
    {
        return false;
    }
    for (const float value : primitive.color)
    {
        // Written as a negated range test so that NaN, which fails every comparison, is turned
        // down as well.
        if (!(value >= 0.F && value <= 1.F))
        {
            return false;
        }
    }
    if (primitive.color[3] < 1.F)
    {
        return false;
    }
    // The corners in the order that writeRect stores them; two triangles of any other shape
    // cover less.
    float xy[12];
    for (size_t i = 0; i < 6; ++i)
    {
        // Takes the 8 position bytes of each vertex and skips its texture coordinates. Copying
        // avoids reading floats through a byte pointer.
        std::memcpy(xy + i * 2, vboData.data() + (primitive.vaoStart + i) * vertexByteCount, 8);
    }
    // The first vertex gives the left and top edges, the second the right edge and the third the
    // bottom one. The full outline is then rebuilt from these and compared byte for byte; a
    // mismatch only means that the rectangle is drawn the usual way.
    const float x0 = xy[0];
    const float y0 = xy[1];
    const float x1 = xy[2];
    const float y1 = xy[5];
    const float rect[12] = {x0, y0, x1, y0, x1, y1, x1, y1, x0, y1, x0, y0};
    return 0 == std::memcmp(xy, rect, sizeof(rect)) && x0 <= viewport.min.x && y0 <= viewport.min.y &&
           x1 >= viewport.max.x && y1 >= viewport.max.y;
}

std::string readFile(const std::string& fileName)
{
    auto io = Core::FileSystem::FileIO::create();
    io->open(fileName, Core::FileSystem::FileIO::Mode::Read);
    return Core::FileSystem::FileIO::readContents(io);
}

// Text without the marker is left as it is, and later occurrences are not touched.
void replaceFirst(std::string& text, const std::string& marker, const std::string& value)
{
    const size_t i = text.find(marker);
    if (i != std::string::npos)
    {
        text.replace(i, marker.size(), value);
    }
}
} // namespace

Primitive::~Primitive() {}

// The colour mode is sent each time because the primitive before may have set another one in the
// same program.
void Primitive::bind(const PrimitiveData& data, const std::shared_ptr<OpenGL::Shader>& shader)
{
    shader->setUniform(data.colorMode, static_cast<int>(ColorMode::Flat));
    shader->setUniform(data.color, color);
}

void writeVertex(uint8_t* p, float x, float y)
{
    std::memcpy(p, &x, 4);
    std::memcpy(p + 4, &y, 4);
}

// The layout is x and y as floats at bytes 0 and 4, then u and v as 16-bit values at bytes 8 and
// 10. It has to match the Pos2_F32_UV_U16 type that drawRecorded gives the vertex buffer.
void writeVertex(uint8_t* p, float x, float y, uint16_t u, uint16_t v)
{
    writeVertex(p, x, y);
    std::memcpy(p + 8, &u, 2);
    std::memcpy(p + 10, &v, 2);
}

// Writes two triangles and returns the position after them; the caller must have reserved six
// vertices. The texture coordinates are not written and hold whatever the buffer had.
// fillsViewport relies on this corner order.
uint8_t* writeRect(uint8_t* v, const Core::BBox::tBBox2<float>& box)
{
    writeVertex(v, box.min.x, box.min.y);
    writeVertex(v + vertexByteCount, box.max.x, box.min.y);
    writeVertex(v + vertexByteCount * 2, box.max.x, box.max.y);
    writeVertex(v + vertexByteCount * 3, box.max.x, box.max.y);
    writeVertex(v + vertexByteCount * 4, box.min.x, box.max.y);
    writeVertex(v + vertexByteCount * 5, box.min.x, box.min.y);
    return v + vertexByteCount * 6;
}

// Reserves n vertices at the end and returns where they start. vboDataSize is the part in use,
// while the vector keeps its largest size, so reserved bytes may hold old data. The next call can
// move the buffer, so the pointer must be used before then.
uint8_t* Render::Private::updateVBODataSize(size_t n)
{
    const size_t start = vboDataSize;
    vboDataSize += n * vertexByteCount;
    if (vboData.size() < vboDataSize)
    {
        vboData.resize(vboDataSize, 0);
    }
    return vboData.data() + start;
}

// Fills the markers in the shader source. A conversion with id 3 inserts its function and the line
// "t = colorSpace3(t);", so the id must match the number in the function's name. Texture code is
// left out only while nothing has used textures and no conversion is asked for.
std::string Render::Private::getFragmentSource(const ColorSpaceData* colorSpace) const
{
    std::string out = fragmentSource;
    replaceFirst(out, "//$textureDefines", texturesUsed || colorSpace ? "" : "#define NO_TEXTURES");
    replaceFirst(out, "//$colorSpaceFunctions", colorSpace ? colorSpace->function : std::string());
    replaceFirst(out, "//$colorSpaceBody",
                 colorSpace ? "    t = colorSpace" + std::to_string(colorSpace->id) + "(t);\n"
                            : std::string());
    return out;
}

// Needs the shader sources and the atlas to be in place. The uniform locations belong to this one
// program, which is why they travel with it. A uniform that the linked program does not use has
// the location -1, which OpenGL ignores when it is set.
Program Render::Private::makeProgram(const ColorSpaceData* colorSpace) const
{
    auto source = AV::Render::Shader::create(vertexSource, getFragmentSource(colorSpace));
    source->setVertexName(vertexPath);
    source->setFragmentName(fragmentPath);
    Program out;
    out.shader = OpenGL::Shader::create(source);
    const GLuint program = out.shader->getProgram();
    auto& u = out.uniforms;
    // Tells bind how many units the atlas takes, and so where the free ones begin.
    u.textureAtlasCount = textureAtlas->getTextureCount();
    out.mvp = glGetUniformLocation(program, "transform.mvp");
    u.imageChannels = glGetUniformLocation(program, "imageChannels");
    u.colorSpace = glGetUniformLocation(program, "colorSpace");
    u.imageChannel = glGetUniformLocation(program, "imageChannel");
    u.colorMatrix = glGetUniformLocation(program, "colorMatrix");
    u.colorMatrixEnabled = glGetUniformLocation(program, "colorMatrixEnabled");
    u.colorInvert = glGetUniformLocation(program, "colorInvert");
    u.levelsInLow = glGetUniformLocation(program, "levels.inLow");
    u.levelsInHigh = glGetUniformLocation(program, "levels.inHigh");
    u.levelsGamma = glGetUniformLocation(program, "levels.gamma");
    u.levelsOutLow = glGetUniformLocation(program, "levels.outLow");
    u.levelsOutHigh = glGetUniformLocation(program, "levels.outHigh");
    u.levelsEnabled = glGetUniformLocation(program, "levelsEnabled");
    u.exposureV = glGetUniformLocation(program, "exposure.v");
    u.exposureD = glGetUniformLocation(program, "exposure.d");
    u.exposureK = glGetUniformLocation(program, "exposure.k");
    u.exposureF = glGetUniformLocation(program, "exposure.f");
    u.exposureEnabled = glGetUniformLocation(program, "exposureEnabled");
    u.softClip = glGetUniformLocation(program, "softClip");
    u.colorMode = glGetUniformLocation(program, "colorMode");
    u.color = glGetUniformLocation(program, "color");
    u.textureSampler = glGetUniformLocation(program, "textureSampler");
    return out;
}

// Dropping the program makes the next drawRecorded compile it again with the texture code, which
// happens once at most. Primitives already recorded are unaffected, as they look up the shared
// program only when drawn.
void Render::Private::useTextures()
{
    if (!texturesUsed)
    {
        texturesUsed = true;
        program = Program();
    }
}

Render::Render() : _p(new Private)
{
    _p->colorSpaceCache = std::make_unique<ColorSpaceCache>();
}

Render::~Render()
{
    // The timer goes first because its callback reads the atlas and the caches that are released
    // below.
    _p->statsTimer.reset();
    _p->program = Program();
    _p->colorSpaceCache.reset();
    _p->vertexSource.clear();
    _p->fragmentSource.clear();
    _p->vao.reset();
    _p->vbo.reset();
    _p->vboData.clear();
    _p->dynamicTextureCache.clear();
    _p->glyphAtlasIDs = AtlasIDs();
    _p->imageAtlasIDs = AtlasIDs();
    _p->texturePool.clear();
    _p->textureAtlas.reset();
}

void Render::_init(const std::shared_ptr<Core::Context>& context)
{
    _init(context, AV::Render::textureAtlasSizeMax);
}

void Render::_init(const std::shared_ptr<Core::Context>& context, uint16_t textureAtlasSizeMax)
{
    ISystem::_init("zyl::AV::Render2D::Render", context);
    auto& p = *_p;
    p.render = std::static_pointer_cast<Render>(shared_from_this());

    addDependency(context->getSystemT<GLFW::System>());

    auto logSystem = context->getSystemT<Core::LogSystem>();
    p.textureAtlas =
        AV::Render::createTextureAtlas(logSystem, getSystemName(), logPrefix, textureAtlasSizeMax);

    _updateImageFilter();

    auto shaders = _getResourceSystem()->getPath(Core::FileSystem::ResourcePath::Shaders);
    auto vertexPath = shaders;
    vertexPath.append("zylAVRender2DVertex.glsl", '/');
    auto fragmentPath = shaders;
    fragmentPath.append("zylAVRender2DFragment.glsl", '/');
    p.vertexPath = vertexPath.get();
    p.fragmentPath = fragmentPath.get();
    // A read error is kept instead of thrown, so initialisation still completes; drawRecorded
    // throws it when something has to be drawn.
    try
    {
        p.vertexSource = readFile(p.vertexPath);
        p.fragmentSource = readFile(p.fragmentPath);
    }
    catch (const std::exception& e)
    {
        p.sourceError = std::current_exception();
        if (logSystem)
        {
            logSystem->log(logPrefix, e.what(), Core::LogLevel::Error);
        }
    }

    p.statsTimer = Core::Time::createRepeatingTimer(context, Core::Time::TimerValue::Slow, p.render,
                                                    [](Render& render) { render._logStatistics(); });
}

std::shared_ptr<Render> Render::create(const std::shared_ptr<Core::Context>& context)
{
    // The object must be owned by a shared pointer before _init runs, because _init calls
    // shared_from_this.
    auto out = std::shared_ptr<Render>(new Render);
    out->_init(context);
    return out;
}

// The dynamic texture figure counts the free ones in the pool; those holding an image are in the
// cache figure.
void Render::_logStatistics()
{
    const auto& p = *_p;
    std::stringstream ss;
    ss << "Texture atlas: " << p.textureAtlas->getPercentageUsed() << "%\n"
       << "Texture IDs: " << p.imageAtlasIDs.getSize() << "\n"
       << "Glyph texture IDs: " << p.glyphAtlasIDs.getSize() << "\n"
       << "Dynamic textures: " << p.texturePool.size() << "\n"
       << "Dynamic texture cache: " << p.dynamicTextureCache.size() << "\n"
       << "Color space cache: " << p.colorSpaceCache->getSize() << "\n"
       << "VBO size: " << getVBOSize();
    _log(ss.str());
}

// Resets the clip rectangle to the whole viewport and lets the first drawRecorded of the frame
// clear the buffer.
void Render::beginFrame(const Image::Size& size)
{
    _viewport = size;
    _currentClipRect =
        Core::BBox::tBBox2<float>({0.F, 0.F}, {static_cast<float>(size.w), static_cast<float>(size.h)});
    _p->viewport = _currentClipRect;
    _p->cleared = false;
}

// Sets all the OpenGL state that it depends on, because other code may have changed it since the
// last run. The recorded stores are empty when it returns, so recording can go on in the same
// frame.
void Render::Private::drawRecorded()
{
    auto& p = *this;
    if (!p.program.shader)
    {
        if (p.sourceError)
        {
            std::rethrow_exception(p.sourceError);
        }
        p.program = p.makeProgram();
    }

    glEnable(GL_MULTISAMPLE);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);

    const auto& vp = p.viewport;
    const GLint vx = static_cast<GLint>(vp.min.x);
    const GLint vy = static_cast<GLint>(vp.min.y);
    const GLsizei vw = static_cast<GLsizei>(vp.max.x - vp.min.x);
    const GLsizei vh = static_cast<GLsizei>(vp.max.y - vp.min.y);
    glViewport(vx, vy, vw, vh);
    // Clearing obeys the scissor rectangle, so it must span the viewport before glClear; otherwise
    // a clip left from the last primitive would limit the clear.
    glScissor(vx, vy, vw, vh);
    // A frame that begins by filling the viewport with an opaque colour is cleared to that colour
    // instead: the same pixels, and a software renderer fills a tile at a fraction of the cost of
    // shading it.
    size_t first = 0;
    if (!p.cleared)
    {
        if (!p.primitives.empty() && fillsViewport(*p.primitives.front(), p.vboData, vp))
        {
            const float* color = p.primitives.front()->color;
            glClearColor(color[0], color[1], color[2], color[3]);
            // The clear has already produced this primitive's pixels, so the loop starts after it.
            first = 1;
        }
        else
        {
            glClearColor(0.F, 0.F, 0.F, 0.F);
        }
        glClear(GL_COLOR_BUFFER_BIT);
        p.cleared = true;
    }

    // Passing the bottom before the top puts y = 0 at the upper edge, with y growing downwards as
    // in the recorded coordinates.
    const glm::mat4 mvp = glm::ortho(vp.min.x, vp.max.x, vp.max.y, vp.min.y, -1.F, 1.F);
    const Program* bound = nullptr;

    const auto textures = p.textureAtlas->getTextures();
    // Atlas texture i stays on unit i for the whole run, which is what ImagePrimitive::bind counts
    // on.
    for (size_t i = 0; i < textures.size(); ++i)
    {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, textures[i]);
    }

    const size_t vertexCount = p.vboDataSize / vertexByteCount;
    // The buffer grows when needed and is never made smaller. The vertex array refers to the
    // buffer it was made for, so the two are replaced together.
    if (!p.vbo || p.vbo->getSize() < vertexCount)
    {
        p.vao.reset();
        p.vbo = OpenGL::VBO::create(vertexCount, OpenGL::VBOType::Pos2_F32_UV_U16);
        p.vao = OpenGL::VAO::create(p.vbo->getType(), p.vbo->getID());
    }
    p.vbo->copy(p.vboData, 0, p.vboDataSize);
    p.vao->bind();

    // blend, blending, lcd and bound mirror the OpenGL state so that the loop makes only the
    // changes it needs. They must start out equal to the state set above.
    AlphaBlend blend = AlphaBlend::Straight;
    setBlend(blend);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    bool lcd = false;
    bool blending = true;
    const float h = vp.max.y - vp.min.y;
    for (size_t i = first; i < p.primitives.size(); ++i)
    {
        const auto& primitive = p.primitives[i];
        const auto& box = primitive->clipRect;
        // OpenGL measures the scissor from the bottom edge. In a viewport 100 high, a clip from y
        // 10 to 30 becomes an origin of 70 and a height of 90 − 70 = 20.
        glScissor(static_cast<GLint>(box.min.x), static_cast<GLint>(h - box.max.y),
                  static_cast<GLsizei>(box.max.x - box.min.x),
                  static_cast<GLsizei>((h - box.min.y) - (h - box.max.y)));
        if (primitive->alphaBlend != blend)
        {
            blend = primitive->alphaBlend;
            setBlend(blend);
        }
        // An opaque colour blends to itself in every mode (a × 1 + d × 0), exactly; unblended, a
        // software renderer need not read the pixels under it, which costs it more than the
        // drawing.
        const bool opaque = primitive->flat && primitive->color[3] >= 1.F;
        // Equal values mean that the state is the wrong way round: an opaque primitive with
        // blending on, or a translucent one with it off.
        if (opaque == blending)
        {
            blending = !opaque;
            if (blending)
            {
                glEnable(GL_BLEND);
            }
            else
            {
                glDisable(GL_BLEND);
            }
        }
        if (primitive->lcd != lcd)
        {
            lcd = primitive->lcd;
            // Only leaving sub-pixel text needs the mask restored, as each of its passes sets its
            // own.
            if (!lcd)
            {
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            }
        }
        // A conversion draws with a program of its own.
        const Program* program = primitive->getProgram();
        if (!program)
        {
            program = &p.program;
        }
        // The projection belongs to the program, so it is sent at each switch and not for each
        // primitive.
        if (program != bound)
        {
            bound = program;
            program->shader->bind();
            program->shader->setUniform(program->mvp, mvp);
        }
        const auto& shader = program->shader;
        const auto& uniforms = program->uniforms;
        // Comes before the sub-pixel passes, which replace the colour mode that it sends.
        primitive->bind(uniforms, shader);
        if (lcd)
        {
            // Sub-pixel text: one pass per colour channel, each with the
            // coverage of its own channel.
            shader->setUniform(uniforms.colorMode, static_cast<int>(ColorMode::MaskRed));
            // Alpha is written in the red pass alone; writing it in all three would blend it three
            // times.
            glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
            p.vao->draw(primitive->mode, primitive->vaoStart, primitive->vaoCount);
            shader->setUniform(uniforms.colorMode, static_cast<int>(ColorMode::MaskGreen));
            glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
            p.vao->draw(primitive->mode, primitive->vaoStart, primitive->vaoCount);
            shader->setUniform(uniforms.colorMode, static_cast<int>(ColorMode::MaskBlue));
            // The blue pass is completed by the draw call below, which other primitives use as
            // their only one.
            glColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_FALSE);
        }
        p.vao->draw(primitive->mode, primitive->vaoStart, primitive->vaoCount);
    }

    // Clearing obeys the colour mask as well, so a mask left at blue would spoil the next clear.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    // Releases the conversions that the primitives held, so this may only follow the drawing. The
    // vertex bytes stay allocated for the next recording.
    p.primitives.clear();
    p.vboDataSize = 0;
}

// The atlas calls back before it reuses a region, and the recorded primitives are drawn while
// their pixels are still there. The ID maps are cleaned only after addItem has returned and the
// atlas has settled. A result of 0 tells drawImage that the image did not fit.
uint64_t Render::Private::addToAtlas(const std::shared_ptr<Image::Data>& data, OpenGL::TextureAtlasItem& item)
{
    bool evicted = false;
    const uint64_t id = textureAtlas->addItem(data, item,
                                              [this, &evicted]
                                              {
                                                  drawRecorded();
                                                  evicted = true;
                                              });
    if (evicted)
    {
        imageAtlasIDs.dropGone(*textureAtlas);
        glyphAtlasIDs.dropGone(*textureAtlas);
    }
    return id;
}

void Render::endFrame()
{
    auto& p = *_p;
    // Drawing has to come before the trimming below: image primitives hold bare texture names,
    // which do not keep their textures alive.
    p.drawRecorded();
    p.cleared = false;
    _clipRects.clear();
    p.imageAtlasIDs.dropGoneWhenGrown(*p.textureAtlas);
    p.glyphAtlasIDs.dropGoneWhenGrown(*p.textureAtlas);

    // Textures beyond the limit move to the pool for reuse, and the pool is then cut to its own
    // size. With 20 images cached, 4 textures move over.
    while (p.dynamicTextureCache.size() > dynamicTextureCacheMax)
    {
        const auto i = p.dynamicTextureCache.begin();
        p.texturePool.push_back(i->second);
        p.dynamicTextureCache.erase(i);
    }
    while (p.texturePool.size() > texturePoolSize)
    {
        p.texturePool.pop_back();
    }
    // Runs before the frame number advances, so that conversions drawn in this frame still count
    // as current and are kept.
    p.colorSpaceCache->trim(colorSpaceCacheMax, p.frameCount);
    ++p.frameCount;
}

// The value replaces the current transform and is not multiplied with it, so nested callers
// combine the two themselves.
void Render::pushTransform(const glm::mat3& value)
{
    _transforms.push_back(value);
}

void Render::popTransform()
{
    if (!_transforms.empty())
    {
        _transforms.pop_back();
    }
}

// The reference points into the stack and does not outlive the next push or pop.
const glm::mat3& Render::getCurrentTransform() const
{
    return _transforms.empty() ? _identity : _transforms.back();
}

// The stack holds the rectangles to return to, not the current one. The new rectangle is taken as
// given, without intersecting it with the old.
void Render::pushClipRect(const Core::BBox::tBBox2<float>& value)
{
    _clipRects.push_back(_currentClipRect);
    _currentClipRect = value;
}

void Render::popClipRect()
{
    // A pop without a matching push changes nothing.
    if (!_clipRects.empty())
    {
        _currentClipRect = _clipRects.back();
        _clipRects.pop_back();
    }
}

void Render::setColorMult(float value)
{
    _colorMult = value;
    _updateFinalColor();
}

void Render::setAlphaMult(float value)
{
    _alphaMult = value;
    _updateFinalColor();
}

void Render::setLineWidth(float value)
{
    _lineWidth = value;
}

// All the boxes share one primitive and so one draw call. Culled boxes add no vertices, which
// keeps the visible ones contiguous in the buffer.
void Render::drawRects(const std::vector<Core::BBox::tBBox2<float>>& boxes)
{
    auto& p = *_p;
    auto primitive = p.addPrimitive<Primitive>(*this);
    for (const auto& box : boxes)
    {
        if (isCulled(box, _currentClipRect))
        {
            continue;
        }
        writeRect(p.updateVBODataSize(6), box);
        primitive->vaoCount += 6;
    }
}

void Render::drawRect(const Core::BBox::tBBox2<float>& box)
{
    drawRects({box});
}

void Render::setLCDText(bool value)
{
    _p->lcdText = value;
}

float Render::getTextureAtlasPercentage() const
{
    return _p->textureAtlas->getPercentageUsed();
}

size_t Render::getDynamicTextureCount() const
{
    return _p->dynamicTextureCache.size();
}

// Counted in vertices, not bytes; 0 before the first draw has made the buffer.
size_t Render::getVBOSize() const
{
    return _p->vbo ? _p->vbo->getSize() : 0;
}

void Render::_updateFinalColor()
{
    _finalColor[0] = _fillColor[0] * _colorMult;
    _finalColor[1] = _fillColor[1] * _colorMult;
    _finalColor[2] = _fillColor[2] * _colorMult;
    _finalColor[3] = _fillColor[3] * _alphaMult;
}
} // namespace zyl::AV::Render2D
