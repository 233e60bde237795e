// What the renderer's sources share: the primitive records, the shader
// interface and the renderer's private state.
#pragma once

#include <zylAV/Render2D/Render.h>

#include <zylAV/OCIO/Convert.h>
#include <zylAV/OpenGL/GL.h>
#include <zylAV/Render2D/AlphaBlend.h>
#include <zylAV/Render2D/AtlasIDs.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <type_traits>
#include <vector>

namespace zyl
{
namespace Core::Time
{
class Timer;
} // namespace Core::Time

namespace AV
{
namespace OpenGL
{
class Shader;
class Texture;
class TextureAtlas;
struct TextureAtlasItem;
class VAO;
class VBO;
} // namespace OpenGL

namespace Render2D
{
//! What the fragment shader draws; the value of "colorMode".
enum class ColorMode
{
    Flat,
    Mask,
    MaskRed,
    MaskGreen,
    MaskBlue,
    Textured,
    ShadowRamp
};

//! The uniform locations handed to every primitive, after the number
//! of atlas textures (also the first texture unit free for a
//! primitive's own texture).
struct PrimitiveData
{
    uint8_t textureAtlasCount = 0;
    GLint colorMode = -1;
    GLint color = -1;
    GLint imageChannels = -1;
    GLint colorSpace = -1;
    GLint colorMatrix = -1;
    GLint colorMatrixEnabled = -1;
    GLint colorInvert = -1;
    GLint levelsInLow = -1;
    GLint levelsInHigh = -1;
    GLint levelsGamma = -1;
    GLint levelsOutLow = -1;
    GLint levelsOutHigh = -1;
    GLint levelsEnabled = -1;
    GLint exposureV = -1;
    GLint exposureD = -1;
    GLint exposureK = -1;
    GLint exposureF = -1;
    GLint exposureEnabled = -1;
    GLint softClip = -1;
    GLint imageChannel = -1;
    GLint textureSampler = -1;
};

//! A program of the renderer's fragment shader with its uniform locations.
struct Program
{
    std::shared_ptr<OpenGL::Shader> shader;
    PrimitiveData uniforms;
    GLint mvp = -1;
};

//! A run of the frame's vertices and the state needed to draw it.
class Primitive
{
public:
    virtual ~Primitive();

    //! The program that draws the primitive, when it is not the renderer's own.
    virtual const Program* getProgram() const { return nullptr; }

    //! Sets the uniforms of the primitive's colour mode; the plain one
    //! draws its colour alone.
    virtual void bind(const PrimitiveData&, const std::shared_ptr<OpenGL::Shader>&);

    //! Whether the primitive samples a texture (text, textures and images).
    static constexpr bool readsTextures = false;

    Core::BBox::tBBox2<float> clipRect;
    float color[4] = {1.F, 1.F, 1.F, 1.F};
    GLenum mode = GL_TRIANGLES;
    size_t vaoStart = 0;
    size_t vaoCount = 0;
    AlphaBlend alphaBlend = AlphaBlend::Straight;
    bool lcd = false;
    //! Drawn in its colour alone (the plain primitive, not one of its kinds).
    bool flat = false;
};

class ColorSpaceCache;
struct ColorSpaceData;

//! The bytes of one vertex: x, y as floats, u, v as normalised shorts.
constexpr size_t vertexByteCount = 12;

//! The idle textures kept for images drawn in textures of their own.
constexpr size_t texturePoolSize = 16;

struct Render::Private
{
    std::weak_ptr<Render> render;
    ImageFilterOptions imageFilterOptions;
    bool lcdText = true;
    Core::BBox::tBBox2<float> viewport;
    std::vector<std::unique_ptr<Primitive>> primitives;
    //! The program of everything drawn without a colour-space conversion.
    Program program;
    std::shared_ptr<OpenGL::TextureAtlas> textureAtlas;
    AtlasIDs imageAtlasIDs;
    AtlasIDs glyphAtlasIDs;
    std::vector<std::shared_ptr<OpenGL::Texture>> texturePool;
    std::map<uint64_t, std::shared_ptr<OpenGL::Texture>> dynamicTextureCache;
    std::unique_ptr<ColorSpaceCache> colorSpaceCache;
    //! Counts the frames, for the conversions that each frame draws.
    uint64_t frameCount = 0;
    std::vector<uint8_t> vboData;
    size_t vboDataSize = 0;
    std::shared_ptr<OpenGL::VBO> vbo;
    std::shared_ptr<OpenGL::VAO> vao;
    std::string vertexPath;
    std::string vertexSource;
    std::string fragmentPath;
    std::string fragmentSource;
    //! Why a shader file could not be read at start: what the first frame reports, rather than
    //! the compiler's view of a source that is not all there.
    std::exception_ptr sourceError;
    std::shared_ptr<Core::Time::Timer> statsTimer;
    //! Whether the frame's buffer was cleared: once per frame, before what
    //! was recorded first is drawn.
    bool cleared = false;

    //! Draws the primitives recorded so far and forgets them; endFrame, and
    //! the atlas before it overwrites a region that they may point to.
    void drawRecorded();

    //! Stores the data in the atlas and returns its item id, or 0 when it
    //! does not fit in a texture. A full atlas first draws what the frame
    //! recorded, which returns the frame to an empty list of primitives.
    uint64_t addToAtlas(const std::shared_ptr<Image::Data>&, OpenGL::TextureAtlasItem&);

    //! A new primitive with the current clip rectangle and colour, its
    //! first vertex at the end of the frame's vertices.
    template <typename T> T* addPrimitive(const Render&);

    //! Reserves n vertices and returns the first byte of the first one.
    uint8_t* updateVBODataSize(size_t n);

    //! The fragment shader with the conversion's function, or without any.
    std::string getFragmentSource(const ColorSpaceData* = nullptr) const;

    //! Compiles the fragment shader with the conversion, or without any, and finds
    //! its uniforms. Throws the errors of Render::Shader and OpenGL::Shader.
    Program makeProgram(const ColorSpaceData* = nullptr) const;

    //! The shader leaves out texture sampling and the image display options
    //! until something that reads a texture is drawn: the software renderer
    //! runs every branch of a shader for every pixel, and those cost about
    //! three quarters of the time of a frame of plain rectangles.
    bool texturesUsed = false;
    void useTextures();

    //! Culls the image's transformed corners, then adds its primitive.
    void drawImage(Render&, const std::shared_ptr<Image::Image>&, const glm::vec2& pos, const ImageOptions&,
                   ColorMode, const glm::mat3& transform, const Core::BBox::tBBox2<float>& clipRect,
                   const float* color);
};

//! Draw calls add nothing for an extent wholly outside the clip
//! rectangle; touching it is enough to be drawn.
inline bool isCulled(const Core::BBox::tBBox2<float>& extent, const Core::BBox::tBBox2<float>& clip)
{
    return extent.min.x > clip.max.x || clip.min.x > extent.max.x || extent.min.y > clip.max.y ||
           clip.min.y > extent.max.y;
}

template <typename T> inline T* Render::Private::addPrimitive(const Render& render)
{
    auto primitive = std::make_unique<T>();
    primitive->clipRect = render.getCurrentClipRect();
    std::copy(render.getFinalColor(), render.getFinalColor() + 4, primitive->color);
    primitive->vaoStart = vboDataSize / vertexByteCount;
    primitive->flat = std::is_same<T, Primitive>::value;
    if (T::readsTextures)
    {
        useTextures();
    }
    T* out = primitive.get();
    primitives.push_back(std::move(primitive));
    return out;
}

//! Writes the position of one vertex.
void writeVertex(uint8_t*, float x, float y);
//! Writes the position and texture coordinates of one vertex.
void writeVertex(uint8_t*, float x, float y, uint16_t u, uint16_t v);
//! Writes the positions of the two triangles of a box and returns the end.
uint8_t* writeRect(uint8_t*, const Core::BBox::tBBox2<float>&);
} // namespace Render2D
} // namespace AV
} // namespace zyl
