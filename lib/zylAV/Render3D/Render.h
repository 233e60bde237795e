// The retained-per-frame 3D renderer.
#pragma once

#include <zylAV/Image/Color.h>
#include <zylAV/Image/Info.h>

#include <zylCore/Enum.h>
#include <zylCore/ISystem.h>
#include <zylCore/Range.h>

#include <glm/mat4x4.hpp>

#include <memory>
#include <vector>

namespace zyl
{
namespace AV
{
namespace Geom
{
class PointList;
class TriangleMesh;
} // namespace Geom

namespace Render3D
{
class ILight;
class IMaterial;

//! How depth is set up for a frame: Standard gives the depth range
//! (0, 1) and the test GL_LESS; Reverse asks for the range (-1, 1),
//! which OpenGL clamps to (0, 1), and leaves the test function alone.
enum class DepthBufferMode
{
    Standard,
    Reverse,

    Count,
    First = Standard
};

//! Gives the renderer the frame's view and projection.
class ICamera : public std::enable_shared_from_this<ICamera>
{
public:
    virtual ~ICamera() = 0;

    virtual glm::mat4 getViewMatrix() const = 0;
    virtual glm::mat4 getProjectionMatrix() const = 0;
};

struct RenderOptions
{
    //! Without a camera the frame is drawn in clip space.
    std::shared_ptr<ICamera> camera;
    //! The viewport and scissor rectangle, from (0, 0).
    Image::Size size;
    Core::Range::Range<float> range;
    DepthBufferMode depthBufferMode = DepthBufferMode::Reverse;
};

//! Draw calls between beginFrame and endFrame record primitives under
//! the current transform, colour and material; endFrame draws them into
//! the bound framebuffer, grouped by vertex layout and by material (in
//! the order of the materials' addresses).
//!
//! Vertices stay on the GPU across frames in two mesh caches, found
//! again by the uid of the point list or mesh they came from: a
//! geometry changed under the same uid is drawn from its old vertices
//! while the cache holds them.
//!
//! Main thread only, with the main OpenGL context current.
class Render : public Core::ISystem
{
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

protected:
    void _init(const std::shared_ptr<Core::Context>&);
    Render();

public:
    ~Render() override;

    //! Needs the GLFW system's context to be current.
    static std::shared_ptr<Render> create(const std::shared_ptr<Core::Context>&);

    //! Keeps a copy of the options; nothing else is reset.
    void beginFrame(const RenderOptions&);

    //! Draws the frame and resets its transforms, primitives and lights;
    //! the colour, material, options and caches stay. Primitives recorded
    //! without a material are not drawn.
    //!
    //! What a frame records stays in the caches until the frame is drawn.
    //! When the frame's geometry fills a cache, what is recorded so far is
    //! drawn at once (with the lights added so far) to make room, so the
    //! frame's framebuffer must be bound while it is recorded; geometry
    //! larger than a whole cache is drawn in such parts, uploaded each
    //! frame, and the log says so once. The vertices of a mesh or point
    //! list that is destroyed leave the cache by the next frame.
    void endFrame();

    //! The number of vertices each cache holds at most (for meshes, and
    //! for points and lines): 50,000,000 and 10,000,000 at first. Replaces
    //! the caches with empty ones; not within a frame.
    void setCacheSizes(size_t meshVertices, size_t lineVertices);

    //! The top of the stack, else the identity.
    const glm::mat4& getCurrentTransform() const;
    const glm::mat4& getCurrentInverseTransform() const;
    //! Pushes the current transform × the matrix, and its inverse.
    void pushTransform(const glm::mat4&);
    void popTransform();

    //! Kept from frame to frame.
    void setColor(const Image::Color&);
    void setMaterial(const std::shared_ptr<IMaterial>&);

    void addLight(const std::shared_ptr<ILight>&);

    //! Each list is drawn as its own set of points; lists without points
    //! are skipped.
    void drawPoints(const std::vector<std::shared_ptr<Geom::PointList>>&);
    //! Each list is drawn as its own line strip.
    void drawPolyLine(const std::shared_ptr<Geom::PointList>&);
    void drawPolyLines(const std::vector<std::shared_ptr<Geom::PointList>>&);
    void drawTriangleMesh(const Geom::TriangleMesh&);
    void drawTriangleMeshes(const std::vector<Geom::TriangleMesh>&);
    void drawTriangleMeshes(const std::vector<std::shared_ptr<Geom::TriangleMesh>>&);

private:
    void _logStatistics();

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace Render3D
} // namespace AV

ZYL_ENUM_DECLARE(AV::Render3D::DepthBufferMode);
} // namespace zyl
