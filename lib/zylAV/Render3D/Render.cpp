/*
 * Records the draws of a 3D frame and issues them to OpenGL when the frame ends. Each draw call
 * captures the current transform, colour and material in a primitive, places its geometry in a
 * vertex cache and files the primitive under its vertex layout and material. Ending the frame sets
 * up the OpenGL state, draws batch by batch and clears the recording. If the frame's geometry
 * overflows a cache, the recorded part is drawn early to free room, so options and lights should
 * be set before the first draw.
 */
#include <zylAV/Render3D/Render.h>

#include <zylAV/GLFW/System.h>
#include <zylAV/Geom/ReleaseWatch.h>
#include <zylAV/Geom/TriangleMesh.h>
#include <zylAV/OpenGL/MeshCache.h>
#include <zylAV/OpenGL/Shader.h>
#include <zylAV/OpenGL/TextureAtlas.h>
#include <zylAV/Render/Atlas.h>
#include <zylAV/Render3D/IMaterial.h>

#include <zylCore/Context.h>
#include <zylCore/LogSystem.h>
#include <zylCore/Timer.h>

#include <glm/matrix.hpp>

#include <algorithm>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <type_traits>

namespace zyl
{
namespace AV::Render3D
{
namespace
{
const std::string systemName = "zyl::AV::Render3D::Render";

// At most 1,000,000,000 and 120,000,000 bytes: the buffers grow to that as the
// scenes fill them.
const size_t meshCacheSize = 50000000;
const size_t lineCacheSize = 10000000;

const OpenGL::VBOType meshType = OpenGL::VBOType::Pos3_F32_UV_U16_Normal_U10;
const OpenGL::VBOType lineType = OpenGL::VBOType::Pos3_F32;

// One recorded draw: the state captured when it was made, and the cache ranges of its geometry,
// each drawn by its own call.
struct Primitive
{
    glm::mat4 model = glm::mat4(1.F);
    GLenum mode = GL_TRIANGLES;
    std::vector<Core::Range::Range<size_t>> ranges;
    Image::Color color;
    std::shared_ptr<IMaterial> material;
};

bool hasPositions(const std::shared_ptr<Geom::PointList>& list)
{
    return list && !list->v.empty();
}
} // namespace

ICamera::~ICamera() {}

struct Render::Private
{
    Render* render = nullptr;
    RenderOptions options;
    // Pushed and popped together, so both lists have the same length and their last entries belong
    // to each other.
    std::list<glm::mat4> transforms;
    std::list<glm::mat4> inverses;
    const glm::mat4 identity = glm::mat4(1.F);
    Image::Color color;
    std::shared_ptr<IMaterial> material;
    std::vector<std::shared_ptr<ILight>> lights;
    std::shared_ptr<OpenGL::TextureAtlas> textureAtlas;
    std::map<OpenGL::VBOType, std::shared_ptr<OpenGL::MeshCache>> caches;
    // For each layout, maps a geometry's uid to its item in that layout's cache. An entry may
    // outlive its item, so each use checks with the cache.
    std::map<OpenGL::VBOType, std::map<uint64_t, uint64_t>> cacheItems;
    // Grouped so that each vertex array is bound once and each program once per material.
    // Submission order is kept only within one layout and material; between materials the order
    // follows the map.
    std::map<OpenGL::VBOType, std::map<std::shared_ptr<IMaterial>, std::vector<std::shared_ptr<Primitive>>>>
        primitives;
    std::shared_ptr<Core::Time::Timer> statsTimer;

    //! The geometry whose vertices the caches hold, to let them go when it is destroyed.
    Geom::ReleaseWatch releases;
    //! Whether a frame is being recorded; its items are then kept in the caches until it is
    //! drawn.
    bool recording = false;
    //! Whether the frame's state is set and its buffers cleared: a frame that overflows the
    //! caches is drawn in parts.
    bool frameSetUp = false;
    //! The cache items of geometry drawn in parts, freed once drawn.
    std::vector<std::pair<OpenGL::VBOType, uint64_t>> partItems;
    //! The geometry drawn in parts that the log has told of.
    std::set<uint64_t> loggedParts;

    void createCaches(size_t meshVertices, size_t lineVertices);

    std::shared_ptr<Primitive> newPrimitive(GLenum mode, const glm::mat4& model) const;

    void file(OpenGL::VBOType, const std::shared_ptr<Primitive>&);

    void startRecording();
    void releaseDropped();
    void setUp();
    void drawRecorded();
    //! Draws what the frame has recorded so far, the primitive being recorded included, which
    //! is replaced by an empty one of the same state.
    void flush(OpenGL::VBOType, std::shared_ptr<Primitive>&);

    //! Appends the geometry's range, uploading its vertices when the cache no longer holds
    //! them. When the frame's own geometry fills the cache, what is recorded is drawn first;
    //! geometry larger than the cache is drawn in parts.
    template <typename T> void addRange(OpenGL::VBOType, const T& geometry, std::shared_ptr<Primitive>&);
    template <typename T> void drawInParts(OpenGL::VBOType, const T& geometry, std::shared_ptr<Primitive>&);

    //! One primitive for all the lists, filed even when none has
    //! positions.
    void drawLists(GLenum mode, const std::vector<std::shared_ptr<Geom::PointList>>&, const glm::mat4& model);

    template <typename T> void drawMeshes(const std::vector<T>&, const glm::mat4& model);
};

// Clears the item ids along with the caches, since ids given out by the old caches mean nothing to
// the new ones.
void Render::Private::createCaches(size_t meshVertices, size_t lineVertices)
{
    cacheItems.clear();
    partItems.clear();
    caches.clear();
    caches[meshType] = std::make_shared<OpenGL::MeshCache>(meshVertices, meshType);
    caches[lineType] = std::make_shared<OpenGL::MeshCache>(lineVertices, lineType);
}

// Copies the current colour and material pointer, so later calls to setColor or setMaterial leave
// this primitive as it is.
std::shared_ptr<Primitive> Render::Private::newPrimitive(GLenum mode, const glm::mat4& model) const
{
    auto out = std::make_shared<Primitive>();
    out->model = model;
    out->mode = mode;
    out->color = color;
    out->material = material;
    return out;
}

void Render::Private::file(OpenGL::VBOType type, const std::shared_ptr<Primitive>& primitive)
{
    primitives[type][primitive->material].push_back(primitive);
}

// Runs its steps only at the first geometry of a frame; endFrame resets the flag. Released
// geometry is removed before the protection begins, so its space is available to the new frame.
void Render::Private::startRecording()
{
    if (recording)
    {
        return;
    }
    recording = true;
    releaseDropped();
    for (const auto& i : caches)
    {
        i.second->protectFromNow();
    }
}

// Removes the cached vertices of destroyed geometry. A uid does not tell its layout, so the items
// of each layout are searched.
void Render::Private::releaseDropped()
{
    for (const uint64_t uid : releases.takeReleased())
    {
        for (auto& i : cacheItems)
        {
            const auto item = i.second.find(uid);
            if (item != i.second.end())
            {
                caches[i.first]->removeItem(item->second);
                i.second.erase(item);
            }
        }
    }
}

// Runs once per frame, before its first drawing, whether that comes from an early flush or from
// endFrame.
void Render::Private::setUp()
{
    frameSetUp = true;
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    switch (options.depthBufferMode)
    {
    case DepthBufferMode::Standard:
        glDepthRangef(0.F, 1.F);
        // At equal depth, what was drawn first stays.
        glDepthFunc(GL_LESS);
        break;
    case DepthBufferMode::Reverse:
        glDepthRangef(-1.F, 1.F);
        break;
    default:
        break;
    }
    glDisable(GL_BLEND);
    glPointSize(2.F);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(1.F);
    const GLsizei w = options.size.w;
    const GLsizei h = options.size.h;
    glViewport(0, 0, w, h);
    // Set before the clear, because glClear touches only the pixels inside the scissor rectangle.
    glScissor(0, 0, w, h);
    glClearColor(0.F, 0.F, 0.F, 0.F);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    const auto textures = textureAtlas->getTextures();
    for (size_t i = 0; i < textures.size(); ++i)
    {
        // Puts texture i on unit i.
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, textures[i]);
    }
}

// Draws the recorded primitives with the options and lights as they are now, then empties the
// recording. It may run several times in one frame, and does not clear the framebuffer, so the
// parts add up in one image.
void Render::Private::drawRecorded()
{
    BindData bindData;
    bindData.lights = lights;
    glm::mat4 camera(1.F);
    if (options.camera)
    {
        // Without a camera the identity stays, and model transforms lead straight to clip space.
        camera = options.camera->getProjectionMatrix() * options.camera->getViewMatrix();
    }
    for (const auto& layout : primitives)
    {
        // The array exists once the cache has stored vertices; without
        // it no primitive of the layout has a range to draw.
        const auto& vao = caches[layout.first]->getVAO();
        if (!vao)
        {
            continue;
        }
        vao->bind();
        for (const auto& batch : layout.second)
        {
            const auto& material = batch.first;
            if (!material)
            {
                // Primitives recorded while no material was set are dropped here.
                continue;
            }
            // Bound first, so that the material's uniforms go to its own program.
            material->getShader()->bind();
            material->bind(bindData);
            for (const auto& primitive : batch.second)
            {
                PrimitiveBindData data;
                data.model = primitive->model;
                data.camera = camera;
                data.color = primitive->color;
                material->primitiveBind(data);
                for (const auto& range : primitive->ranges)
                {
                    // Both ends of a range are included: 6 to 11 is 6 vertices.
                    vao->draw(primitive->mode, range.min, range.max - range.min + 1);
                }
            }
        }
    }
    // The ranges are spent once drawn. Only then may the items of geometry drawn in parts be
    // removed, as primitives could still refer to them before.
    primitives.clear();
    for (const auto& i : partItems)
    {
        caches[i.first]->removeItem(i.second);
    }
    partItems.clear();
}

// The primitive is passed by reference because the caller goes on adding ranges to it and files it
// later. Filing the old one and continuing with a copy without ranges keeps anything from being
// drawn twice.
void Render::Private::flush(OpenGL::VBOType type, std::shared_ptr<Primitive>& primitive)
{
    if (!primitive->ranges.empty())
    {
        file(type, primitive);
        auto next = std::make_shared<Primitive>(*primitive);
        next->ranges.clear();
        primitive = next;
    }
    if (!frameSetUp)
    {
        setUp();
    }
    drawRecorded();
    // Starts the protection afresh: what has just been drawn may now be overwritten, while items
    // added from here on are kept.
    for (const auto& i : caches)
    {
        i.second->protectFromNow();
    }
}

namespace
{
size_t getVertexCount(const Geom::TriangleMesh& mesh)
{
    return mesh.triangles.size() * 3;
}

size_t getVertexCount(const Geom::PointList& list)
{
    return list.v.size();
}

// The vertices of one part: triangles, or points of which a line strip's parts share one at
// each join.
std::vector<uint8_t> packPart(const Geom::TriangleMesh& mesh, OpenGL::VBOType type, size_t first,
                              size_t count)
{
    // Turns vertex positions into an inclusive range of triangles: first 6 and count 6 give
    // triangles 2 to 3. Both numbers must be multiples of 3.
    return OpenGL::VBO::convert(mesh, type, Core::Range::Range<size_t>(first / 3, (first + count) / 3 - 1));
}

std::vector<uint8_t> packPart(const Geom::PointList& list, OpenGL::VBOType type, size_t first, size_t count)
{
    Geom::PointList part;
    part.v.assign(list.v.begin() + first, list.v.begin() + first + count);
    return OpenGL::VBO::convert(part, type);
}
} // namespace

template <typename T>
void Render::Private::addRange(OpenGL::VBOType type, const T& geometry, std::shared_ptr<Primitive>& primitive)
{
    startRecording();
    auto& cache = caches[type];
    auto& items = cacheItems[type];
    Core::Range::Range<size_t> range;
    const auto i = items.find(geometry.uid);
    // Geometry still in the cache is reused without converting or uploading its vertices.
    if (i != items.end() && cache->getItem(i->second, range))
    {
        primitive->ranges.push_back(range);
        return;
    }
    // Geometry larger than the whole cache would not fit even after a flush.
    if (getVertexCount(geometry) > cache->getVBOSize())
    {
        // Parts are not remembered under the uid, so an entry left from before must not remain.
        items.erase(geometry.uid);
        drawInParts(type, geometry, primitive);
        return;
    }
    const auto bytes = OpenGL::VBO::convert(geometry, type);
    uint64_t item = cache->addItem(bytes, range);
    if (!item)
    {
        // The frame's own geometry fills the cache: what is recorded is drawn, so that its
        // vertices may make room, rather than overwritten under it.
        flush(type, primitive);
        item = cache->addItem(bytes, range);
    }
    items[geometry.uid] = item;
    // If the second attempt fails as well, the geometry gets no range and is missing from this
    // frame.
    if (item)
    {
        releases.watch(geometry.uid);
        primitive->ranges.push_back(range);
    }
}

// Uploads one piece at a time, drawing the previous piece before the next needs its space. The
// last piece stays in the primitive for the caller to file.
template <typename T>
void Render::Private::drawInParts(OpenGL::VBOType type, const T& geometry,
                                  std::shared_ptr<Primitive>& primitive)
{
    auto& cache = caches[type];
    const size_t total = getVertexCount(geometry);
    size_t partSize = cache->getVBOSize();
    size_t overlap = 0;
    if (GL_TRIANGLES == primitive->mode)
    {
        // Keeps triangles whole: a cache of 10 vertices takes parts of 9, so a mesh of 24 vertices
        // is split into 9, 9 and 6.
        partSize -= partSize % 3;
    }
    else if (GL_LINE_STRIP == primitive->mode)
    {
        // Repeating the last point of a part at the start of the next keeps the strip unbroken.
        overlap = 1;
    }
    // Such a part size could not advance through the geometry, and the loop below would not end.
    if (partSize <= overlap)
    {
        return;
    }
    // insert reports whether the uid is new, so each geometry is logged once rather than each
    // frame.
    if (loggedParts.insert(geometry.uid).second)
    {
        std::stringstream ss;
        ss << "A geometry of " << total << " vertices is larger than the mesh cache of "
           << cache->getVBOSize() << ": it is drawn in parts, uploaded again each frame";
        render->_log(ss.str(), Core::LogLevel::Warning);
    }
    // A strip of 10 points in a cache of 4 starts parts at 0, 3 and 6, the last ending at point 9.
    // Counting the overlap in the condition prevents a further part that holds only the shared
    // point.
    for (size_t first = 0; first + overlap < total; first += partSize - overlap)
    {
        const size_t count = std::min(partSize, total - first);
        flush(type, primitive);
        Core::Range::Range<size_t> range;
        const uint64_t item = cache->addItem(packPart(geometry, type, first, count), range);
        if (item)
        {
            partItems.emplace_back(type, item);
            primitive->ranges.push_back(range);
        }
    }
}

void Render::Private::drawLists(GLenum mode, const std::vector<std::shared_ptr<Geom::PointList>>& lists,
                                const glm::mat4& model)
{
    if (lists.empty())
    {
        return;
    }
    auto primitive = newPrimitive(mode, model);
    for (const auto& list : lists)
    {
        if (hasPositions(list))
        {
            // Each list gets a range and so a draw call of its own, which keeps separate line
            // strips from being joined.
            addRange(lineType, *list, primitive);
        }
    }
    file(lineType, primitive);
}

template <typename T> void Render::Private::drawMeshes(const std::vector<T>& meshes, const glm::mat4& model)
{
    if (meshes.empty())
    {
        return;
    }
    auto primitive = newPrimitive(GL_TRIANGLES, model);
    for (const auto& i : meshes)
    {
        const Geom::TriangleMesh* mesh = nullptr;
        // Serves both overloads of drawTriangleMeshes: meshes held by value have their address
        // taken, while shared pointers may be null and are checked below.
        if constexpr (std::is_same_v<T, Geom::TriangleMesh>)
        {
            mesh = &i;
        }
        else
        {
            mesh = i.get();
        }
        if (mesh && !mesh->triangles.empty())
        {
            addRange(meshType, *mesh, primitive);
        }
    }
    file(meshType, primitive);
}

Render::Render() : _p(new Private) {}

Render::~Render()
{
    auto& p = *_p;
    // Stopped first, so that the statistics callback cannot find the caches and atlas already
    // gone.
    p.statsTimer.reset();
    p.primitives.clear();
    p.cacheItems.clear();
    p.caches.clear();
    p.textureAtlas.reset();
}

void Render::_init(const std::shared_ptr<Core::Context>& context)
{
    ISystem::_init(systemName, context);
    auto& p = *_p;

    addDependency(context->getSystemT<GLFW::System>());

    p.textureAtlas =
        AV::Render::createTextureAtlas(context->getSystemT<Core::LogSystem>(), systemName, systemName);

    p.render = this;
    p.createCaches(meshCacheSize, lineCacheSize);

    // A weak reference keeps the timer from holding the renderer alive. shared_from_this requires
    // a shared pointer to own the object already, which is why create calls _init after
    // construction.
    const std::weak_ptr<Render> weak = std::static_pointer_cast<Render>(shared_from_this());
    p.statsTimer = Core::Time::createRepeatingTimer(context, Core::Time::TimerValue::Slow, weak,
                                                    [](Render& render) { render._logStatistics(); });
}

std::shared_ptr<Render> Render::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<Render>(new Render);
    out->_init(context);
    return out;
}

void Render::_logStatistics()
{
    const auto& p = *_p;
    std::stringstream ss;
    ss << "Texture atlas: " << p.textureAtlas->getPercentageUsed() << "%\n";
    for (const auto& i : p.caches)
    {
        // The vertex type's words, not its label.
        std::stringstream label;
        label << i.first;
        ss << "Mesh cache " << _getText(label.str()) << ": " << i.second->getPercentageUsed() << "%\n";
    }
    _log(ss.str());
}

// Only stores the options. They are read when something is drawn, which can happen before endFrame
// if a cache overflows.
void Render::beginFrame(const RenderOptions& value)
{
    _p->options = value;
}

void Render::setCacheSizes(size_t meshVertices, size_t lineVertices)
{
    // The least that can be drawn in parts: a whole triangle, or two points of a line strip, one
    // of them shared with the next part.
    _p->createCaches(std::max(meshVertices, size_t(3)), std::max(lineVertices, size_t(2)));
}

void Render::endFrame()
{
    auto& p = *_p;
    // A frame without any draws is still cleared here.
    if (!p.frameSetUp)
    {
        p.setUp();
    }
    p.drawRecorded();
    // Makes the next frame set its state and clear its buffers again.
    p.frameSetUp = false;
    p.recording = false;
    for (const auto& i : p.caches)
    {
        i.second->unprotect();
    }

    // Transforms and lights last for one frame, while the colour and the material carry over to
    // the next.
    p.transforms.clear();
    p.inverses.clear();
    p.lights.clear();
}

const glm::mat4& Render::getCurrentTransform() const
{
    return _p->transforms.empty() ? _p->identity : _p->transforms.back();
}

const glm::mat4& Render::getCurrentInverseTransform() const
{
    return _p->inverses.empty() ? _p->identity : _p->inverses.back();
}

void Render::pushTransform(const glm::mat4& value)
{
    // The new transform applies inside the current one: after a translation by (1, 0, 0), pushing
    // a scale of 2 takes the point (1, 0, 0) to (3, 0, 0).
    const glm::mat4 m = getCurrentTransform() * value;
    _p->transforms.push_back(m);
    _p->inverses.push_back(glm::inverse(m));
}

// Popping more often than pushing does nothing, and the current transform stays the identity.
void Render::popTransform()
{
    if (!_p->transforms.empty())
    {
        _p->transforms.pop_back();
    }
    if (!_p->inverses.empty())
    {
        _p->inverses.pop_back();
    }
}

void Render::setColor(const Image::Color& value)
{
    _p->color = value;
}

void Render::setMaterial(const std::shared_ptr<IMaterial>& value)
{
    _p->material = value;
}

// Lights belong to the frame, not to a draw: one added after a primitive still lights it, unless
// an overflow has already drawn that primitive.
void Render::addLight(const std::shared_ptr<ILight>& value)
{
    _p->lights.push_back(value);
}

void Render::drawPoints(const std::vector<std::shared_ptr<Geom::PointList>>& lists)
{
    _p->drawLists(GL_POINTS, lists, getCurrentTransform());
}

void Render::drawPolyLine(const std::shared_ptr<Geom::PointList>& list)
{
    auto& p = *_p;
    if (!hasPositions(list))
    {
        return;
    }
    // Passed on by reference, since addRange may replace it with a new primitive; the one filed
    // below is whichever is current by then.
    auto primitive = p.newPrimitive(GL_LINE_STRIP, getCurrentTransform());
    p.addRange(lineType, *list, primitive);
    p.file(lineType, primitive);
}

void Render::drawPolyLines(const std::vector<std::shared_ptr<Geom::PointList>>& lists)
{
    _p->drawLists(GL_LINE_STRIP, lists, getCurrentTransform());
}

void Render::drawTriangleMesh(const Geom::TriangleMesh& mesh)
{
    auto& p = *_p;
    if (mesh.triangles.empty())
    {
        return;
    }
    auto primitive = p.newPrimitive(GL_TRIANGLES, getCurrentTransform());
    p.addRange(meshType, mesh, primitive);
    p.file(meshType, primitive);
}

void Render::drawTriangleMeshes(const std::vector<Geom::TriangleMesh>& meshes)
{
    _p->drawMeshes(meshes, getCurrentTransform());
}

void Render::drawTriangleMeshes(const std::vector<std::shared_ptr<Geom::TriangleMesh>>& meshes)
{
    _p->drawMeshes(meshes, getCurrentTransform());
}
} // namespace AV::Render3D

ZYL_ENUM_IMPLEMENT(AV::Render3D::DepthBufferMode, "depth_buffer_mode_standard", "depth_buffer_mode_reverse");
} // namespace zyl
