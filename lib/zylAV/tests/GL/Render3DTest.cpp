/*
 * Checks the 3D renderer and its materials against values worked out on the CPU. The fixture
 * creates the context, the window system, the shader system and the renderer, and tears them down
 * in reverse. A typical test calls begin, which binds a fresh offscreen buffer and starts a frame,
 * then queues transforms, materials, lights and geometry, calls endFrame, and reads colours or
 * depths back from the buffer that is still bound. Other tests bind materials directly and query
 * the uniforms of their programs, or release everything and read the log. Small helpers build
 * cubes, grids and point lists and compare colours.
 */
#include <zylAV/Render3D/DefaultMaterial.h>
#include <zylAV/Render3D/Light.h>
#include <zylAV/Render3D/Render.h>
#include <zylAV/Render3D/SolidColorMaterial.h>

#include <zylAV/GLFW/System.h>
#include <zylAV/Geom/Shape.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>
#include <zylAV/OpenGL/Shader.h>
#include <zylAV/Render/ShaderSystem.h>

#include <zylCore/Context.h>
#include <zylCore/FileSystem.h>
#include <zylCore/Path.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/tests/ServicesTestUtil.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <functional>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::AV::Render3D;

namespace
{
// A camera with two fixed matrices, so that a test can repeat the renderer's projection exactly on
// the CPU.
class Camera : public ICamera
{
public:
    Camera(const glm::mat4& view, const glm::mat4& projection) : _view(view), _projection(projection) {}

    glm::mat4 getViewMatrix() const override { return _view; }
    glm::mat4 getProjectionMatrix() const override { return _projection; }

private:
    glm::mat4 _view;
    glm::mat4 _projection;
};

// Shared by both cameras and by the CPU shading, which needs the viewer's position for its
// highlights and rays.
const glm::vec3 eye(0.F, 0.F, 3.F);

//! Looking down -z from (0, 0, 3); the orthographic view shows x and y in
//! [-1, 1].
std::shared_ptr<Camera> orthographic()
{
    return std::make_shared<Camera>(glm::lookAt(eye, glm::vec3(0.F), glm::vec3(0.F, 1.F, 0.F)),
                                    glm::ortho(-1.F, 1.F, -1.F, 1.F, .1F, 10.F));
}

std::shared_ptr<Camera> perspective()
{
    // With an aspect ratio of 1 the view matches the square buffer, so a sphere at the origin
    // appears as a round disc.
    return std::make_shared<Camera>(glm::lookAt(eye, glm::vec3(0.F), glm::vec3(0.F, 1.F, 0.F)),
                                    glm::perspective(glm::radians(45.F), 1.F, .1F, 10.F));
}

//! Records what the renderer calls, tagging each primitive with the x of
//! its model matrix's translation.
class RecordingMaterial : public IMaterial
{
public:
    static std::shared_ptr<RecordingMaterial> create(const std::shared_ptr<Core::Context>& context,
                                                     const std::string& name,
                                                     std::vector<std::string>& events)
    {
        // The constructor is private, which rules out std::make_shared, so the object is allocated
        // with new.
        auto out = std::shared_ptr<RecordingMaterial>(new RecordingMaterial(name, events));
        // It borrows the solid colour shaders because the renderer needs a real program to bind;
        // the recorded events don't depend on the pixels.
        out->_init("zylAVRender3DSolidColorVertex.glsl", "zylAVRender3DSolidColorFragment.glsl", context);
        return out;
    }

    void bind(const BindData& data) override
    {
        // Compares the program OpenGL has in use with the material's own. The renderer has to bind
        // the shader before it calls bind, or the event ends in " unbound" and the expected list
        // no longer matches.
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        _events.push_back(_name + " bind " + std::to_string(data.lights.size()) +
                          (static_cast<GLuint>(program) == getShader()->getProgram() ? "" : " unbound"));
    }

    void primitiveBind(const PrimitiveBindData& data) override
    {
        // GLM matrices are column-major, so model[3][0] is the x translation. The cast truncates,
        // so tests use whole numbers as tags.
        _events.push_back(_name + " " + std::to_string(static_cast<int>(data.model[3][0])));
    }

private:
    RecordingMaterial(const std::string& name, std::vector<std::string>& events)
        : _name(name), _events(events)
    {
    }

    std::string _name;
    // The list belongs to the test, and the events of several materials share it so that their
    // relative order is visible. It must outlive every call to bind and primitiveBind.
    std::vector<std::string>& _events;
};

class Render3DTest : public TestUtil::ContextTest
{
protected:
    void SetUp() override
    {
        ContextTest::SetUp();
        context = Core::Context::create("render3dtest");
        // The path is fetched while the context lives, because logLines reads the file after the
        // context is gone.
        logFile = context->getSystemT<Core::ResourceSystem>()
                      ->getPath(Core::FileSystem::ResourcePath::LogFile)
                      .get();
        glfw = GLFW::System::create(context);
        shaders = Render::ShaderSystem::create(context);
        // Programs are deleted in the main context.
        shaders->addDependency(glfw);
        render = Render3D::Render::create(context);
    }

    void TearDown() override { release(); }

    // The order is the reverse of creation: the binding goes before its buffer, and OpenGL objects
    // go before the window system that provides their context. A second call finds null pointers
    // and does nothing, so TearDown may follow a test that has already released everything.
    void release()
    {
        binding.reset();
        buffer.reset();
        render.reset();
        shaders.reset();
        glfw.reset();
        context.reset();
    }

    //! The log lines with the prefix, once the context has written them all.
    std::vector<std::string> logLines(const std::string& prefix)
    {
        // Nothing can be drawn after this call. Tests that hold a material in a local variable
        // reset it first, since that reference would otherwise outlive the shader system and the
        // window system.
        release();
        return TestUtil::logLines(logFile, prefix);
    }

    //! Binds a square buffer with float colours and depth and begins a frame.
    void begin(const std::shared_ptr<ICamera>& camera, DepthBufferMode mode = DepthBufferMode::Standard)
    {
        // Assigning over a live binding would construct the new one before destroying the old one.
        // Resetting first ends the old binding while its buffer still exists.
        binding.reset();
        // Float colours are read back without rounding to 8 bits, which is what lets several tests
        // compare colours with a tolerance of 0.
        buffer = OpenGL::OffscreenBuffer::create(Image::Size(size, size), Image::Type::RGBA_F32,
                                                 OpenGL::OffscreenDepthType::_24);
        binding = std::make_unique<OpenGL::OffscreenBufferBinding>(buffer);
        // The options are a member, so a test can still take the camera from them after the frame
        // to project its own points.
        options.camera = camera;
        options.size = Image::Size(size, size);
        options.depthBufferMode = mode;
        render->beginFrame(options);
    }

    //! Rows from the bottom up.
    static std::vector<glm::vec4> readColors()
    {
        // Pixel (x, y) is at index y * size + x, and the tests index depths the same way.
        std::vector<glm::vec4> out(size * size);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size, size, GL_RGBA, GL_FLOAT, out.data());
        return out;
    }

    //! How many pixels hold some red.
    static size_t coverage()
    {
        size_t out = 0;
        for (const auto& i : readColors())
        {
            // Red stands for "drawn", so this works only for shapes whose colour has a red part on
            // a background without red; a pure green or blue shape would count as 0.
            out += i.r > 0.F;
        }
        return out;
    }

    static std::vector<float> readDepths()
    {
        std::vector<float> out(size * size);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, out.data());
        return out;
    }

    //! Normalized device coordinates of a pixel's centre.
    static glm::vec2 ndc(int x, int y)
    {
        // Centres are half a pixel in: with 48 pixels, x = 23 gives 23.5 / 48 * 2 - 1 = -0.02 and
        // x = 24 gives +0.02. No centre falls on 0 or ±0.5, so shapes with edges there have
        // unambiguous coverage.
        return glm::vec2((static_cast<float>(x) + .5F) / size * 2.F - 1.F,
                         (static_cast<float>(y) + .5F) / size * 2.F - 1.F);
    }

    static int getInteger(GLenum name)
    {
        GLint out = 0;
        glGetIntegerv(name, &out);
        return out;
    }

    // One unit of the orthographic view is 24 pixels, so ±0.5 falls on the pixel boundaries 12 and
    // 36. The literal pixel positions and counts in the tests rest on this value.
    static constexpr int size = 48;

    std::shared_ptr<Core::Context> context;
    std::string logFile;
    std::shared_ptr<GLFW::System> glfw;
    std::shared_ptr<Render::ShaderSystem> shaders;
    std::shared_ptr<Render3D::Render> render;
    RenderOptions options;
    std::shared_ptr<OpenGL::OffscreenBuffer> buffer;
    std::unique_ptr<OpenGL::OffscreenBufferBinding> binding;
};

Geom::TriangleMesh cube(float radius)
{
    Geom::TriangleMesh out;
    // The radius is half an edge: cube(.5F) spans -0.5 to 0.5 on each axis, and its front face is
    // at z = 0.5.
    Geom::Cube(radius).triangulate(out);
    return out;
}

std::shared_ptr<Geom::PointList> points(const std::vector<glm::vec3>& v)
{
    auto out = std::make_shared<Geom::PointList>();
    out->v = v;
    return out;
}

bool near(const glm::vec4& a, const glm::vec4& b, float tolerance)
{
    for (int i = 0; i < 4; ++i)
    {
        // Written as a negated <= so that a NaN on either side counts as different; a plain >
        // would let it pass.
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
        {
            return false;
        }
    }
    return true;
}

std::vector<float> getUniform(GLuint program, const std::string& name, size_t count)
{
    // The filler makes a uniform that is missing or was not read stand out in a comparison. The
    // count must cover all components of the uniform, as OpenGL writes that many into the array
    // whatever its length.
    std::vector<float> out(count, -12345.F);
    const GLint location = glGetUniformLocation(program, name.c_str());
    // The location is also -1 when the GLSL compiler has dropped an unused uniform, so a name has
    // to matter to the shader before it can be checked here.
    EXPECT_NE(-1, location) << name;
    if (location != -1)
    {
        glGetUniformfv(program, location, out.data());
    }
    return out;
}

int getUniformInt(GLuint program, const std::string& name)
{
    GLint out = -12345;
    const GLint location = glGetUniformLocation(program, name.c_str());
    EXPECT_NE(-1, location) << name;
    // A failed expectation doesn't stop the function, so the query is skipped for a name that has
    // no location.
    if (location != -1)
    {
        glGetUniformiv(program, location, &out);
    }
    return out;
}

std::vector<float> floats(const float* data, size_t count)
{
    return std::vector<float>(data, data + count);
}
} // namespace

TEST_F(Render3DTest, SolidCubesMeetTheDepthTest)
{
    auto material = SolidColorMaterial::create(context);
    begin(orthographic());
    render->setMaterial(material);
    // The small cube is nearer the camera but drawn first.
    render->pushTransform(glm::translate(glm::mat4(1.F), glm::vec3(.25F, .25F, 1.F)));
    render->setColor(Image::Color(0.F, 1.F, 0.F, 1.F));
    render->drawTriangleMesh(cube(.25F));
    render->popTransform();
    render->setColor(Image::Color(1.F, 0.F, 0.F, 1.F));
    render->drawTriangleMeshes(std::vector<Geom::TriangleMesh>{cube(.5F)});
    render->endFrame();

    const auto colors = readColors();
    const auto depths = readDepths();
    const glm::mat4 camera = options.camera->getProjectionMatrix() * options.camera->getViewMatrix();
    const auto depthOf = [&camera](float z)
    {
        // Repeats the default mapping from normalized z in [-1, 1] to window depth in [0, 1]. For
        // z = 1.25 the distance is 1.75, so the depth is (1.75 - 0.1) / 9.9 = 0.167; for z = 0.5
        // it is 2.4 / 9.9 = 0.242.
        const glm::vec4 clip = camera * glm::vec4(0.F, 0.F, z, 1.F);
        return clip.z / clip.w * .5F + .5F;
    };
    size_t wrong = 0;
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const glm::vec2 p = ndc(x, y);
            const bool small = p.x > 0.F && p.x < .5F && p.y > 0.F && p.y < .5F;
            const bool large = std::fabs(p.x) < .5F && std::fabs(p.y) < .5F;
            // The small square lies inside the large one, so it has to be tested first.
            const glm::vec4 color = small   ? glm::vec4(0.F, 1.F, 0.F, 1.F)
                                    : large ? glm::vec4(1.F, 0.F, 0.F, 1.F)
                                            : glm::vec4(0.F);
            // The front faces: z = 1.25 and z = 0.5.
            const float depth = small ? depthOf(1.25F) : large ? depthOf(.5F) : 1.F;
            const size_t i = y * size + x;
            // The colours are pure 0 and 1 in a float buffer and must match exactly; only the
            // depth gets a tolerance, for the precision of the depth buffer.
            if (!near(colors[i], color, 0.F) || std::fabs(depths[i] - depth) > 1e-4F)
            {
                ++wrong;
                ADD_FAILURE() << x << ", " << y << ": depth " << depths[i] << " expected " << depth;
                // Stops at the sixth wrong pixel, as a general failure would otherwise report all
                // 2,304.
                if (wrong > 5)
                {
                    return;
                }
            }
        }
    }
}

namespace
{
// One row of the shading test. The name labels its failures, and lighting can be disabled
// separately from the mode.
struct ShadingCase
{
    const char* name;
    DefaultMaterialMode mode;
    bool disableLighting;
};

// These values are both set on the material and used by the CPU shading, so the two sides can't
// drift apart.
const glm::vec3 ambient(.05F, .05F, .05F);
const glm::vec3 diffuse(.5F, .6F, .7F);
const glm::vec3 emission(.1F, 0.F, 0.F);
const glm::vec3 specular(.2F, .2F, .3F);
const float shine = 16.F;

//! The frame's lights, and what the material makes of them at a surface
//! point with normal n seen from the eye.
struct Lights
{
    std::shared_ptr<HemisphereLight> hemisphere = std::make_shared<HemisphereLight>();
    std::shared_ptr<DirectionalLight> directional = std::make_shared<DirectionalLight>();
    std::shared_ptr<PointLight> point = std::make_shared<PointLight>();
    std::shared_ptr<SpotLight> spot = std::make_shared<SpotLight>();

    Lights()
    {
        hemisphere->intensity = .5F;
        // The length of 2 is deliberate input: the CPU side uses the unit vector (0, 1, 0), so the
        // results agree only if the shader normalizes this one.
        hemisphere->up = glm::vec3(0.F, 2.F, 0.F);
        // The two colours are repeated as literals in lit() and have to be changed there as well.
        hemisphere->topColor = Image::Color(.2F, .4F, .6F);
        hemisphere->bottomColor = Image::Color(.1F, 0.F, 0.F);
        directional->intensity = .4F;
        // Also not of unit length; lit() normalizes it, and so must the material or the shader.
        directional->direction = glm::vec3(1.F, 0.F, -2.F);
        point->intensity = .3F;
        point->position = glm::vec3(-2.F, 2.F, 2.F);
        // Lights a disc around the sphere's centre only.
        spot->intensity = .25F;
        // Degrees between the axis and the edge of the cone. The sphere's front is 2.2 from the
        // light, so the lit disc has a radius of about 2.2 * tan(5°) = 0.19.
        spot->coneAngle = 5.F;
        spot->direction = glm::vec3(0.F, 0.F, -1.F);
        spot->position = glm::vec3(0.F, 0.F, 3.F);
    }

    // Diffuse and highlight for one light. All three vectors must have unit length, and toLight
    // points from the surface to the light. There is no falloff with distance.
    glm::vec3 shade(const glm::vec3& n, const glm::vec3& v, const glm::vec3& toLight, float intensity) const
    {
        const float lambert = std::max(glm::dot(n, toLight), 0.F);
        glm::vec3 out = intensity * lambert * diffuse;
        // A surface turned away from the light gets no highlight, although the half vector alone
        // could still give one.
        if (lambert > 0.F)
        {
            // The Blinn-Phong half vector between light and viewer; the highlight peaks where the
            // normal lines up with it.
            const glm::vec3 h = glm::normalize(toLight + v);
            out += intensity * std::pow(std::max(glm::dot(n, h), 0.F), shine) * specular;
        }
        return out;
    }

    glm::vec3 lit(const glm::vec3& p, const glm::vec3& n) const
    {
        const glm::vec3 v = glm::normalize(eye - p);
        // Maps the normal's height to a blend factor: straight up gives 1 and the top colour,
        // sideways 0.5, straight down 0 and the bottom colour.
        const float t = .5F + .5F * glm::dot(n, glm::vec3(0.F, 1.F, 0.F));
        glm::vec3 out =
            emission + ambient +
            hemisphere->intensity * glm::mix(glm::vec3(.1F, 0.F, 0.F), glm::vec3(.2F, .4F, .6F), t) * diffuse;
        // The direction says where the light travels, while shade() wants the way back to the
        // light, hence the minus sign.
        out += shade(n, v, -glm::normalize(directional->direction), directional->intensity);
        out += shade(n, v, glm::normalize(point->position - p), point->intensity);
        const glm::vec3 toSpot = glm::normalize(spot->position - p);
        // The cone has a hard edge: a point is lit fully when its angle to the axis is at most
        // coneAngle. The cosine falls as the angle grows, so "inside" is >=. The spot's direction
        // already has unit length here.
        if (glm::dot(-toSpot, spot->direction) >= std::cos(glm::radians(spot->coneAngle)))
        {
            out += shade(n, v, toSpot, spot->intensity);
        }
        return out;
    }
};
} // namespace

TEST_F(Render3DTest, DefaultMaterialShadesASphereAsTheCPUDoes)
{
    auto sphere = std::make_shared<Geom::TriangleMesh>();
    Geom::Sphere(.8F, {32, 32}).triangulate(*sphere);
    const Lights lights;
    const auto camera = perspective();
    // Takes normalized device coordinates back to world space, so that each pixel can be turned
    // into a ray.
    const glm::mat4 inverseCamera = glm::inverse(camera->getProjectionMatrix() * camera->getViewMatrix());

    for (const auto& test : {ShadingCase{"lit", DefaultMaterialMode::Default, false},
                             ShadingCase{"lighting disabled", DefaultMaterialMode::Default, true},
                             ShadingCase{"unlit", DefaultMaterialMode::Unlit, false},
                             ShadingCase{"normals", DefaultMaterialMode::Normals, false},
                             ShadingCase{"uvs", DefaultMaterialMode::UVs, false}})
    {
        SCOPED_TRACE(test.name);
        auto material = DefaultMaterial::create(context);
        material->setMode(test.mode);
        material->setDisableLighting(test.disableLighting);
        material->setAmbient(Image::Color(ambient.x, ambient.y, ambient.z));
        // Any colour type is sent as four floats.
        material->setDiffuse(
            Image::Color(diffuse.x, diffuse.y, diffuse.z, 1.F).convert(Image::Type::RGBA_F16));
        material->setEmission(Image::Color(emission.x, emission.y, emission.z));
        material->setSpecular(Image::Color(specular.x, specular.y, specular.z));
        material->setShine(shine);

        begin(camera);
        render->setMaterial(material);
        render->addLight(lights.hemisphere);
        // A null light in the list, like the null mesh below, has to be passed over without
        // changing the picture.
        render->addLight(nullptr);
        render->addLight(lights.directional);
        render->addLight(lights.point);
        render->addLight(lights.spot);
        render->drawTriangleMeshes(std::vector<std::shared_ptr<Geom::TriangleMesh>>{nullptr, sphere});
        render->endFrame();
        const auto colors = readColors();

        size_t covered = 0;
        size_t coverageMismatches = 0;
        size_t colorMismatches = 0;
        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                const glm::vec2 p = ndc(x, y);
                // The pixel centre is unprojected onto the near and far planes. Each result needs
                // its own division by w, and the difference of the two is the direction of the
                // view ray.
                const glm::vec4 nearPoint = inverseCamera * glm::vec4(p, -1.F, 1.F);
                const glm::vec4 farPoint = inverseCamera * glm::vec4(p, 1.F, 1.F);
                const glm::vec3 dir =
                    glm::normalize(glm::vec3(farPoint) / farPoint.w - glm::vec3(nearPoint) / nearPoint.w);
                glm::vec3 hit;
                glm::vec3 color;
                glm::vec2 uv;
                glm::vec3 n;
                // In a perspective view all pixel rays pass through the eye, so it serves as the
                // origin for every pixel. The hit point, texture coordinates and normal feed the
                // expected colour.
                const bool cpuHit = Geom::TriangleMesh::intersect(eye, dir, *sphere, hit, color, uv, n);
                const glm::vec4& gpu = colors[y * size + x];
                // The frame is cleared to alpha 0 and the material writes alpha 1, so alpha tells
                // a dark surface from the background.
                const bool gpuHit = gpu.a > 0.F;
                // A pixel that only one side covers has no pair of colours to compare, so it is
                // counted separately and skipped.
                if (cpuHit != gpuHit)
                {
                    ++coverageMismatches;
                    continue;
                }
                if (!cpuHit)
                {
                    continue;
                }
                ++covered;
                // A normal interpolated between corners is shorter than 1, which would dim the
                // lighting computed from it.
                n = glm::normalize(n);
                // Holds for the unlit mode, which goes through the default branch below, and
                // equals the result with lighting disabled.
                glm::vec3 expected = diffuse;
                switch (test.mode)
                {
                case DefaultMaterialMode::Default:
                    expected = test.disableLighting ? diffuse : lights.lit(hit, n);
                    break;
                case DefaultMaterialMode::Normals:
                    // Packs each component from [-1, 1] into [0, 1]: a normal facing the camera,
                    // (0, 0, 1), becomes (0.5, 0.5, 1).
                    expected = n * .5F + .5F;
                    break;
                case DefaultMaterialMode::UVs:
                    expected = glm::vec3(uv, 0.F);
                    break;
                default:
                    break;
                }
                if (!near(gpu, glm::vec4(expected, 1.F), .02F))
                {
                    // The first three mismatches are printed; the rest only add to the count that
                    // is checked at the end.
                    if (++colorMismatches <= 3)
                    {
                        ADD_FAILURE()
                            << x << ", " << y << ": " << gpu.r << " " << gpu.g << " " << gpu.b << " " << gpu.a
                            << " expected " << expected.r << " " << expected.g << " " << expected.b;
                    }
                }
            }
        }
        // The sphere covers a disc of about 16 pixels' radius; pixel centres
        // that fall on a silhouette edge may go either way.
        EXPECT_GT(covered, 700U);
        EXPECT_LE(coverageMismatches, 2U);
        EXPECT_EQ(0U, colorMismatches);
    }
}

TEST_F(Render3DTest, CornersWithoutNormalsAreShadedByTheirTriangle)
{
    // A sphere as a plain triangle export writes it: no normals. Every covered pixel is lit from
    // the triangle's own plane, none is NaN.
    Geom::TriangleMesh sphere;
    Geom::Sphere(.8F, {16, 16}).triangulate(sphere);
    sphere.n.clear();
    for (auto& t : sphere.triangles)
    {
        // Corner indices count from 1, which leaves 0 for "no normal". They are reset together
        // with the list, as they would otherwise point into an empty array.
        t.v0.n = t.v1.n = t.v2.n = 0;
    }
    const Lights lights;
    auto material = DefaultMaterial::create(context);
    begin(perspective());
    render->setMaterial(material);
    render->addLight(lights.hemisphere);
    render->addLight(lights.directional);
    render->drawTriangleMesh(sphere);
    render->endFrame();
    size_t covered = 0;
    size_t notANumber = 0;
    for (const auto& i : readColors())
    {
        covered += i.a > 0.F;
        // One bad channel is enough to count the pixel. Background pixels hold zeros and add
        // nothing.
        notANumber += std::isnan(i.r) || std::isnan(i.g) || std::isnan(i.b);
    }
    // Makes sure that there was something to test; an empty picture has no NaN either.
    EXPECT_GT(covered, 100u);
    EXPECT_EQ(0u, notANumber);
}

TEST_F(Render3DTest, LinesAndPointsAreDrawnOnePieceAtATime)
{
    auto material = SolidColorMaterial::create(context);
    begin(orthographic());
    render->setMaterial(material);
    render->setColor(Image::Color(1.F, 1.F, 1.F, 1.F));
    // Two strips: joined into one, a diagonal would cross the centre.
    render->drawPolyLines({points({{-.9F, .5F, 0.F}, {.9F, .5F, 0.F}}), points({}),
                           points({{-.9F, -.5F, 0.F}, {.9F, -.5F, 0.F}})});
    render->drawPoints({points({{-.5F, 0.F, 0.F}, {.5F, 0.F, 0.F}})});
    render->endFrame();
    const auto colors = readColors();
    // White was drawn on a cleared buffer, so red alone shows whether a pixel was touched.
    const auto lit = [&colors](int x, int y) { return colors[y * size + x].r > 0.F; };

    // y = ±0.5 lies between rows 35 and 36, and 11 and 12.
    size_t upper = 0;
    size_t lower = 0;
    // The lines run from x = -0.9 to 0.9, about columns 2 to 45. Checking 6 to 41 keeps clear of
    // their ends, and either of the two adjoining rows counts because the line lies exactly on
    // their border.
    for (int x = 6; x < 42; ++x)
    {
        upper += lit(x, 35) || lit(x, 36);
        lower += lit(x, 11) || lit(x, 12);
    }
    EXPECT_EQ(36U, upper);
    EXPECT_EQ(36U, lower);
    // Points of two pixels around (±0.5, 0).
    EXPECT_TRUE(lit(11, 23) && lit(12, 24) && lit(35, 23) && lit(36, 24));
    size_t stray = 0;
    // The middle 16 by 16 pixels lie between the two lines and the two points; a segment joining
    // the strips would run through here.
    for (int y = 16; y < 32; ++y)
    {
        for (int x = 16; x < 32; ++x)
        {
            stray += lit(x, y);
        }
    }
    EXPECT_EQ(0U, stray);
}

TEST_F(Render3DTest, BatchesByLayoutThenMaterialAddress)
{
    std::vector<std::string> events;
    auto a = RecordingMaterial::create(context, "a", events);
    auto b = RecordingMaterial::create(context, "b", events);
    // Comparing shared pointers compares addresses, which depend on the allocator. The expected
    // order is therefore worked out at run time and not written down as a, b.
    const std::string first = a < b ? "a" : "b";
    const std::string second = a < b ? "b" : "a";
    const auto line = points({{0.F, 0.F, 0.F}, {1.F, 0.F, 0.F}});
    const auto mesh = cube(.5F);
    // Each draw gets its own x translation, which RecordingMaterial writes down as the primitive's
    // tag.
    const auto at = [this](float x)
    { render->pushTransform(glm::translate(glm::mat4(1.F), glm::vec3(x, 0.F, 0.F))); };

    begin(orthographic());
    render->addLight(std::make_shared<PointLight>());
    render->addLight(std::make_shared<DirectionalLight>());
    render->setMaterial(a);
    at(1.F);
    render->drawTriangleMesh(mesh);
    render->popTransform();
    render->setMaterial(b);
    at(2.F);
    render->drawPolyLine(line);
    render->popTransform();
    render->setMaterial(a);
    at(3.F);
    // Points hold positions only, as lines do, so this primitive is expected in the same batch as
    // the polylines.
    render->drawPoints({line});
    render->popTransform();
    render->setMaterial(b);
    at(4.F);
    render->drawTriangleMeshes(std::vector<Geom::TriangleMesh>{mesh});
    // Pushes compose: the current transform is now x = 9.
    at(5.F);
    render->setMaterial(a);
    render->drawTriangleMesh(mesh);
    render->popTransform();
    render->popTransform();
    // Nothing to draw: no primitive.
    render->drawTriangleMesh(Geom::TriangleMesh());
    render->drawPolyLine(points({}));
    render->drawPoints({});
    render->drawTriangleMeshes(std::vector<Geom::TriangleMesh>{});
    // A primitive without ranges, still bound.
    at(6.F);
    render->drawTriangleMeshes(std::vector<Geom::TriangleMesh>{Geom::TriangleMesh(), Geom::TriangleMesh()});
    render->drawPolyLines({points({})});
    // No material: not drawn.
    render->setMaterial(nullptr);
    render->drawTriangleMesh(mesh);
    render->endFrame();

    // Within a batch the primitives keep the order in which they were drawn. The nested push shows
    // up as 4 + 5 = 9, and the 6 in both maps comes from the meshes and the strip that hold no
    // vertices.
    std::map<std::string, std::vector<std::string>> lines = {{"a", {"a 3", "a 6"}}, {"b", {"b 2"}}};
    std::map<std::string, std::vector<std::string>> meshes = {{"a", {"a 1", "a 9", "a 6"}}, {"b", {"b 4"}}};
    std::vector<std::string> expected;
    for (auto* layout : {&lines, &meshes})
    {
        for (const auto& name : {first, second})
        {
            // One bind per layout and material, however many primitives follow; the 2 is the
            // number of lights in the frame.
            expected.push_back(name + " bind 2");
            const auto& primitives = (*layout)[name];
            expected.insert(expected.end(), primitives.begin(), primitives.end());
        }
    }
    EXPECT_EQ(expected, events);

    // The frame's transforms, primitives and lights are gone; the material
    // stays set.
    events.clear();
    render->setMaterial(a);
    begin(orthographic());
    render->drawTriangleMesh(mesh);
    render->endFrame();
    // No lights, and a tag of 0 instead of 6: the lights and the transform left over from the
    // first frame are gone. The material was set before beginFrame and is still in use.
    EXPECT_EQ(std::vector<std::string>({"a bind 0", "a 0"}), events);
    render->endFrame();
    // Ending a frame a second time, without a begin, finds nothing queued and adds no events.
    EXPECT_EQ(2U, events.size());
}

TEST_F(Render3DTest, TransformStacks)
{
    EXPECT_EQ(glm::mat4(1.F), render->getCurrentTransform());
    EXPECT_EQ(glm::mat4(1.F), render->getCurrentInverseTransform());
    // Popping with nothing pushed is allowed and leaves the identity in place.
    render->popTransform();
    EXPECT_EQ(glm::mat4(1.F), render->getCurrentTransform());

    const glm::mat4 a = glm::translate(glm::mat4(1.F), glm::vec3(1.F, 2.F, 3.F));
    // Rotation and scale don't commute with the translation in a, so a product taken in the wrong
    // order, b * a, would be noticed.
    const glm::mat4 b =
        glm::scale(glm::rotate(glm::mat4(1.F), 1.F, glm::vec3(0.F, 1.F, 0.F)), glm::vec3(2.F));
    render->pushTransform(a);
    render->pushTransform(b);
    const glm::mat4 ab = a * b;
    // The inverse is kept beside the transform; their product has to be the identity within
    // rounding.
    const glm::mat4 product = render->getCurrentTransform() * render->getCurrentInverseTransform();
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            EXPECT_NEAR(ab[c][r], render->getCurrentTransform()[c][r], 1e-5F);
            EXPECT_NEAR(c == r ? 1.F : 0.F, product[c][r], 1e-5F);
        }
    }
    render->popTransform();
    // Compared exactly: a pop returns the stored matrix and doesn't divide the last one out again,
    // which would leave rounding errors.
    EXPECT_EQ(a, render->getCurrentTransform());

    // The transform a is still pushed at this point, and after the frame both stacks must be back
    // at the identity.
    begin(orthographic());
    render->endFrame();
    EXPECT_EQ(glm::mat4(1.F), render->getCurrentTransform());
    EXPECT_EQ(glm::mat4(1.F), render->getCurrentInverseTransform());
}

TEST_F(Render3DTest, FrameSetsItsStateAndClears)
{
    struct Case
    {
        DepthBufferMode mode;
        GLenum depthFunc;
    };
    for (const auto& test :
         {Case{DepthBufferMode::Standard, GL_LESS}, Case{DepthBufferMode::Reverse, GL_GREATER}})
    {
        SCOPED_TRACE(static_cast<int>(test.mode));
        begin(orthographic(), test.mode);
        // Between begin and end every state checked below, apart from the scissor box and active
        // texture, is set to something else. endFrame thus has to set them itself and can't rely
        // on what beginFrame or the defaults left.
        glClearColor(1.F, 1.F, 1.F, 1.F);
        glClearDepth(.5);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The fill with 0.5 is done, so the clear value goes back to 1, the depth expected after
        // the frame in both modes.
        glClearDepth(1.);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glDisable(GL_LINE_SMOOTH);
        glDepthFunc(GL_GREATER);
        glDepthRangef(.25F, .5F);
        glPointSize(5.F);
        glViewport(1, 2, 3, 4);
        render->endFrame();

        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
        GLint value[4] = {};
        glGetIntegerv(GL_DEPTH_FUNC, value);
        EXPECT_EQ(static_cast<GLint>(test.depthFunc), value[0]);
        // Reverse asks for (-1, 1), which OpenGL clamps.
        float range[2] = {};
        glGetFloatv(GL_DEPTH_RANGE, range);
        EXPECT_EQ(0.F, range[0]);
        EXPECT_EQ(1.F, range[1]);
        float pointSize = 0.F;
        glGetFloatv(GL_POINT_SIZE, &pointSize);
        EXPECT_EQ(2.F, pointSize);
        glGetIntegerv(GL_VIEWPORT, value);
        EXPECT_EQ(std::vector<GLint>({0, 0, size, size}), std::vector<GLint>(value, value + 4));
        glGetIntegerv(GL_SCISSOR_BOX, value);
        EXPECT_EQ(std::vector<GLint>({0, 0, size, size}), std::vector<GLint>(value, value + 4));
        glGetIntegerv(GL_ACTIVE_TEXTURE, value);
        // The last atlas unit is left active: with 16 units available, min(16, 4) - 1 = 3 gives
        // GL_TEXTURE3.
        EXPECT_EQ(static_cast<GLint>(GL_TEXTURE0 + std::min(getInteger(GL_MAX_TEXTURE_IMAGE_UNITS), 4) - 1),
                  value[0]);

        // The buffer was filled with white and a depth of 0.5, so zeros and ones here show that
        // endFrame cleared all of it.
        EXPECT_EQ(std::vector<glm::vec4>(size * size, glm::vec4(0.F)), readColors());
        EXPECT_EQ(std::vector<float>(size * size, 1.F), readDepths());
    }
}

TEST_F(Render3DTest, MeshesAreFoundAgainByUID)
{
    auto material = SolidColorMaterial::create(context);
    render->setMaterial(material);
    render->setColor(Image::Color(1.F, 1.F, 1.F, 1.F));
    auto mesh = cube(.5F);
    begin(orthographic());
    render->drawTriangleMesh(mesh);
    render->endFrame();
    // The front face is 1 by 1 in a view of 2 by 2, so it covers half of the 48 pixels each way.
    EXPECT_EQ(24U * 24U, coverage());

    // Changed under the same uid: still drawn from the first upload.
    for (auto& v : mesh.v)
    {
        // A fresh upload of the halved cube would cover 12 by 12 pixels, so the unchanged count
        // below shows that the stored vertices were used.
        v *= .5F;
    }
    begin(orthographic());
    render->drawTriangleMesh(mesh);
    render->endFrame();
    EXPECT_EQ(24U * 24U, coverage());

    // The uid is the cache key; after changing a mesh in place, this is what makes the renderer
    // take the new vertices.
    mesh.uid = Core::createUID();
    begin(orthographic());
    render->drawTriangleMesh(mesh);
    render->drawPolyLine(points({{-1.F, 0.F, 0.F}, {0.F, 1.F, 0.F}, {1.F, 0.F, 0.F}}));
    render->endFrame();
    // The small cube covers 144 pixels and the thin polyline adds far fewer than the 432 that
    // would bring the count up to the old size.
    EXPECT_LT(coverage(), 24U * 24U);

    // Two meshes of 36 vertices among 50,000,000, three points among
    // 10,000,000.
    material.reset();
    // The statistics are written on a tick. The material is dropped just before because logLines
    // releases the shader and window systems.
    context->tick(std::chrono::steady_clock::now(), std::chrono::microseconds(0));
    const auto lines = logLines("zyl::AV::Render3D::Render");
    ASSERT_LE(4U, lines.size());
    // The final line reports the exit, so the three before it are the statistics.
    const std::vector<std::string> stats(lines.end() - 4, lines.end() - 1);
    std::stringstream mesh3;
    // A cube has 12 triangles, 36 vertices, and was uploaded under two uids: 72. The number goes
    // through a stream with the same float arithmetic, because the text has to match digit for
    // digit, exponent included.
    mesh3 << "Mesh cache 3D position, texture coordinates, normal: " << 72.F / 50000000.F * 100.F << "%";
    std::stringstream line3;
    line3 << "Mesh cache 3D position: " << 3.F / 10000000.F * 100.F << "%";
    EXPECT_EQ(std::vector<std::string>({"Texture atlas: 0%", line3.str(), mesh3.str()}), stats);
}

namespace
{
//! The bytes of every buffer object of the current context.
GLint64 bufferObjectBytes()
{
    GLint64 out = 0;
    // OpenGL has no call that lists buffers, so the names are tried one by one. This relies on the
    // driver handing out small numbers; a buffer named 4096 or above would not be counted.
    for (GLuint name = 1; name < 4096; ++name)
    {
        if (glIsBuffer(name))
        {
            GLint64 size = 0;
            // GL_COPY_READ_BUFFER takes no part in drawing, so the vertex buffer bindings stay as
            // they are.
            glBindBuffer(GL_COPY_READ_BUFFER, name);
            glGetBufferParameteri64v(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
            out += size;
        }
    }
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return out;
}
} // namespace

TEST_F(Render3DTest, CacheMemoryFollowsTheScene)
{
    auto material = SolidColorMaterial::create(context);
    render->setMaterial(material);
    render->setColor(Image::Color(1.F, 1.F, 1.F, 1.F));
    // Two triangles and a line (outside the view): a few megabytes, not the 1,120,000,000 bytes that the
    // caches may grow to.
    Geom::TriangleMesh square;
    square.v = {{-.5F, -.5F, 0.F}, {.5F, -.5F, 0.F}, {.5F, .5F, 0.F}, {-.5F, .5F, 0.F}};
    // Corner indices count from 1. Both triangles share the diagonal from the first to the third
    // corner, and the square covers 24 by 24 pixels.
    square.triangles = {
        {Geom::TriangleMesh::Vertex(1), Geom::TriangleMesh::Vertex(2), Geom::TriangleMesh::Vertex(3)},
        {Geom::TriangleMesh::Vertex(1), Geom::TriangleMesh::Vertex(3), Geom::TriangleMesh::Vertex(4)}};
    begin(orthographic());
    render->drawTriangleMesh(square);
    render->drawPolyLine(points({{5.F, 5.F, 0.F}, {6.F, 5.F, 0.F}}));
    render->endFrame();
    EXPECT_EQ(24U * 24U, coverage());
    // The caches' full size would be 50,000,000 mesh vertices of 20 bytes plus 10,000,000 line
    // vertices of 12 bytes, 1,120,000,000 bytes in all. Staying under 8 MiB shows that they start
    // small and grow on demand.
    EXPECT_LT(bufferObjectBytes(), 8 * 1024 * 1024);

    // 90,000 vertices outside the view grow the mesh buffer; the square, kept from the first frame, is
    // drawn from its copy.
    Geom::TriangleMesh many;
    many.v = {{5.F, 5.F, 0.F}, {6.F, 5.F, 0.F}, {6.F, 6.F, 0.F}};
    // The same triangle 30,000 times over: triangles are stored with their own three vertices, so
    // this makes 90,000 of them from three positions.
    many.triangles.assign(30000, Geom::TriangleMesh::Triangle(Geom::TriangleMesh::Vertex(1),
                                                              Geom::TriangleMesh::Vertex(2),
                                                              Geom::TriangleMesh::Vertex(3)));
    begin(orthographic());
    // The square is drawn unchanged, so a buffer that grew without carrying over its old contents
    // would show up in the coverage.
    render->drawTriangleMesh(square);
    render->drawTriangleMesh(many);
    render->endFrame();
    EXPECT_EQ(24U * 24U, coverage());
    const GLint64 grown = bufferObjectBytes();
    // 90,000 vertices plus the square's 6, at 20 bytes each, need at least 1,800,120 bytes. The
    // upper bound catches growth far beyond that need.
    EXPECT_GE(grown, 90006 * 20);
    EXPECT_LT(grown, 8 * 1024 * 1024);
}

TEST_F(Render3DTest, LogsItsLimitsAndStatistics)
{
    // The limits are read here because logLines destroys the OpenGL context they are asked from.
    const int units = getInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
    const int textureSize = getInteger(GL_MAX_TEXTURE_SIZE);
    const auto start = std::chrono::steady_clock::now();
    // At the first tick, then every ten seconds.
    context->tick(start, std::chrono::microseconds(0));
    // Nine seconds is short of the interval, so the expected log holds one block of statistics,
    // not two.
    context->tick(start + std::chrono::seconds(9), std::chrono::seconds(9));
    const std::vector<std::string> expected = {"zyl::AV::Render3D::Render starting...",
                                               "Maximum OpenGL texture units: " + std::to_string(units),
                                               "Maximum OpenGL texture size: " + std::to_string(textureSize),
                                               "Texture atlas count: " + std::to_string(std::min(units, 4)),
                                               "Texture atlas size: " +
                                                   std::to_string(std::min(textureSize, 8192)),
                                               "Texture atlas: 0%",
                                               "Mesh cache 3D position: 0%",
                                               "Mesh cache 3D position, texture coordinates, normal: 0%",
                                               "zyl::AV::Render3D::Render exiting..."};
    // The last expected line is written when the renderer is destroyed, which logLines brings
    // about before reading.
    EXPECT_EQ(expected, logLines("zyl::AV::Render3D::Render"));
}

TEST_F(Render3DTest, DefaultMaterialSendsLightsByKind)
{
    auto material = DefaultMaterial::create(context);
    const GLuint program = material->getShader()->getProgram();
    // Uniforms are set on the program in use. During a frame the renderer binds it; called
    // directly, bind needs this done first.
    material->getShader()->bind();

    BindData data;
    // Seventeen directional and spot lights, one more than the 16 sent of each kind. The loop
    // number is part of the intensity, so a slot shows which light went into it.
    for (int i = 0; i < 17; ++i)
    {
        auto light = std::make_shared<DirectionalLight>();
        light->intensity = static_cast<float>(i);
        // Neither vector has unit length: (0, 0, 2) must arrive as (0, 0, 1), and (3, 0, 4), of
        // length 5, as (0.6, 0, 0.8).
        light->direction = 0 == i ? glm::vec3(0.F, 0.F, 2.F) : glm::vec3(3.F, 0.F, 4.F);
        data.lights.push_back(light);
        // The kinds are mixed in the list, so every kind needs its own running index; a shared one
        // would put lights into the wrong slots.
        if (0 == i)
        {
            auto point = std::make_shared<PointLight>();
            point->intensity = .5F;
            point->position = glm::vec3(1.F, 2.F, 3.F);
            data.lights.push_back(point);
        }
        auto spot = std::make_shared<SpotLight>();
        spot->intensity = static_cast<float>(100 + i);
        spot->coneAngle = 10.F;
        spot->direction = glm::vec3(0.F, -5.F, 0.F);
        spot->position = glm::vec3(4.F, 5.F, 6.F);
        data.lights.push_back(spot);
    }
    for (float intensity : {.25F, .75F})
    {
        auto hemisphere = std::make_shared<HemisphereLight>();
        hemisphere->intensity = intensity;
        hemisphere->up = glm::vec3(0.F, 0.F, 3.F);
        hemisphere->topColor = Image::Color(intensity, .1F, .2F);
        data.lights.push_back(hemisphere);
    }
    // A null entry has to be skipped here too, without adding to a count.
    data.lights.push_back(nullptr);
    material->setAmbient(Image::Color(Image::Type::RGBA_U8));
    material->setDisableLighting(true);
    material->setMode(DefaultMaterialMode::Normals);
    material->setShine(3.F);
    material->bind(data);

    EXPECT_EQ(16, getUniformInt(program, "directionalLightsCount"));
    EXPECT_EQ(1, getUniformInt(program, "pointLightsCount"));
    EXPECT_EQ(16, getUniformInt(program, "spotLightsCount"));
    EXPECT_EQ(1, getUniformInt(program, "hemisphereLightEnabled"));
    EXPECT_EQ(std::vector<float>({0.F, 0.F, 1.F}), getUniform(program, "directionalLights[0].direction", 3));
    // The slots are 0 to 15, so the last one holds the light of intensity 15, and the one of 16 is
    // left out. For the spots the same slot holds 100 + 15 = 115.
    EXPECT_EQ(std::vector<float>({15.F}), getUniform(program, "directionalLights[15].intensity", 1));
    EXPECT_EQ(std::vector<float>({.6F, 0.F, .8F}), getUniform(program, "directionalLights[15].direction", 3));
    EXPECT_EQ(std::vector<float>({.5F}), getUniform(program, "pointLights[0].intensity", 1));
    EXPECT_EQ(std::vector<float>({1.F, 2.F, 3.F}), getUniform(program, "pointLights[0].position", 3));
    EXPECT_EQ(std::vector<float>({115.F}), getUniform(program, "spotLights[15].intensity", 1));
    // The angle is sent in degrees as given; no conversion takes place on the CPU side.
    EXPECT_EQ(std::vector<float>({10.F}), getUniform(program, "spotLights[15].coneAngle", 1));
    EXPECT_EQ(std::vector<float>({0.F, -1.F, 0.F}), getUniform(program, "spotLights[15].direction", 3));
    EXPECT_EQ(std::vector<float>({4.F, 5.F, 6.F}), getUniform(program, "spotLights[15].position", 3));
    // The later hemisphere light wins; its up vector is sent as it is.
    EXPECT_EQ(std::vector<float>({.75F}), getUniform(program, "hemisphereLight.intensity", 1));
    EXPECT_EQ(std::vector<float>({0.F, 0.F, 3.F}), getUniform(program, "hemisphereLight.up", 3));
    EXPECT_EQ(std::vector<float>({.75F, .1F, .2F}), getUniform(program, "hemisphereLight.topColor", 3));
    EXPECT_EQ(std::vector<float>({0.F, 0.F, 0.F, 0.F}), getUniform(program, "defaultMaterial.ambient", 4));
    // No diffuse colour was set, so this is the material's default.
    EXPECT_EQ(std::vector<float>({.5F, .5F, .5F, 1.F}), getUniform(program, "defaultMaterial.diffuse", 4));
    EXPECT_EQ(2, getUniformInt(program, "defaultMaterial.mode"));
    EXPECT_EQ(1, getUniformInt(program, "defaultMaterial.disableLighting"));
    EXPECT_EQ(std::vector<float>({3.F}), getUniform(program, "defaultMaterial.shine", 1));

    // A second material shares the program and sends every fixed name again;
    // indexed lights above the new counts keep their values. A hemisphere
    // light with 8-bit colours sends no colour.
    auto other = DefaultMaterial::create(context);
    // Uniform values belong to the program, so what one material leaves unset keeps the value that
    // the other sent last.
    EXPECT_EQ(material->getShader(), other->getShader());
    auto hemisphere = std::make_shared<HemisphereLight>();
    hemisphere->topColor = Image::Color(1.F, 1.F, 1.F).convert(Image::Type::RGBA_U8);
    other->bind(BindData{{hemisphere}});
    EXPECT_EQ(std::vector<float>({.75F, .1F, .2F}), getUniform(program, "hemisphereLight.topColor", 3));
    EXPECT_EQ(std::vector<float>({1.F}), getUniform(program, "hemisphereLight.intensity", 1));
    EXPECT_EQ(0, getUniformInt(program, "directionalLightsCount"));
    EXPECT_EQ(0, getUniformInt(program, "defaultMaterial.mode"));
    EXPECT_EQ(0, getUniformInt(program, "defaultMaterial.disableLighting"));
    // The default ambient colour replaces the zeros of the first material, which would persist if
    // a material sent just the values changed on it.
    EXPECT_EQ(std::vector<float>({0.F, 0.F, .4F, 1.F}), getUniform(program, "defaultMaterial.ambient", 4));
    EXPECT_EQ(std::vector<float>({15.F}), getUniform(program, "directionalLights[15].intensity", 1));

    // Without lights the counts and the flag still have to be sent, or the shader would go on
    // using the hemisphere light of the previous bind.
    other->bind(BindData());
    EXPECT_EQ(0, getUniformInt(program, "hemisphereLightEnabled"));
    EXPECT_EQ(0, getUniformInt(program, "pointLightsCount"));
    EXPECT_EQ(0, getUniformInt(program, "spotLightsCount"));
}

TEST_F(Render3DTest, PrimitiveBindSendsTransformsAndColour)
{
    const glm::mat4 camera = glm::ortho(-2.F, 2.F, -1.F, 1.F, .5F, 4.F);
    // The scale differs per axis, so normals can't be transformed by the model matrix itself.
    const glm::mat4 model =
        glm::scale(glm::translate(glm::mat4(1.F), glm::vec3(1.F, 2.F, 3.F)), glm::vec3(2.F, 1.F, 4.F));
    PrimitiveBindData data;
    data.model = model;
    data.camera = camera;
    data.color = Image::Color(1.F, 0.F, .2F, 1.F).convert(Image::Type::RGBA_U8);

    auto solid = SolidColorMaterial::create(context);
    GLuint program = solid->getShader()->getProgram();
    solid->getShader()->bind();
    solid->primitiveBind(data);
    const glm::mat4 mvp = camera * model;
    // Exact equality works because the expected matrix is the same product, camera * model, in the
    // same precision.
    EXPECT_EQ(floats(glm::value_ptr(mvp), 16), getUniform(program, "transform.mvp", 16));
    const auto color = getUniform(program, "color", 4);
    EXPECT_EQ(1.F, color[0]);
    EXPECT_EQ(0.F, color[1]);
    // The colour went through 8 bits, so up to one step of 1/255 is allowed; 0 and 1 convert
    // exactly.
    EXPECT_NEAR(.2F, color[2], 1.F / 255.F);
    EXPECT_EQ(1.F, color[3]);

    auto lit = DefaultMaterial::create(context);
    program = lit->getShader()->getProgram();
    // The solid program is still in use; without this the uniforms would go to the wrong one.
    lit->getShader()->bind();
    lit->primitiveBind(data);
    EXPECT_EQ(floats(glm::value_ptr(model), 16), getUniform(program, "transform.m", 16));
    EXPECT_EQ(floats(glm::value_ptr(mvp), 16), getUniform(program, "transform.mvp", 16));
    // The inverse transpose of the upper 3 by 3 part: the scales 2, 1 and 4 become 0.5, 1 and
    // 0.25, and the translation drops out.
    EXPECT_EQ(std::vector<float>({.5F, 0.F, 0.F, 0.F, 1.F, 0.F, 0.F, 0.F, .25F}),
              getUniform(program, "transform.normals", 9));

    // A scale of 0 makes the determinant 0, so the inverse divides by zero. The test pins down
    // that the result is sent on as it is and that no exception or replacement comes in between.
    data.model = glm::scale(glm::mat4(1.F), glm::vec3(1.F, 0.F, 1.F));
    lit->primitiveBind(data);
    const auto normals = getUniform(program, "transform.normals", 9);
    EXPECT_TRUE(std::any_of(normals.begin(), normals.end(), [](float v) { return !std::isfinite(v); }));
}

TEST_F(Render3DTest, MaterialsFailWithTheirShaderFiles)
{
    // A resource root without the shaders: creating a material throws, and
    // nothing is kept, so that a later try reads the files again.
    release();
    // Copied into a string before the variable is changed further down; the pointer from getenv
    // may not survive that.
    const std::string source = getenv("ZYL_RESOURCE_PATH");
    const auto root = dir.file("resources");
    // The shader directory exists but is empty, so the error comes from the files themselves.
    std::filesystem::create_directories(root + "/etc/Shaders");
    std::filesystem::copy(source + "/etc/Text", root + "/etc/Text");
    env.set("ZYL_RESOURCE_PATH", root);
    // Built by hand in the order of SetUp, after the variable is set. The renderer isn't needed
    // for creating materials and stays null, which release() accepts.
    context = Core::Context::create("render3dtest");
    glfw = GLFW::System::create(context);
    shaders = Render::ShaderSystem::create(context);
    shaders->addDependency(glfw);
    EXPECT_THROW(SolidColorMaterial::create(context), Core::FileSystem::Error);
    EXPECT_THROW(DefaultMaterial::create(context), Core::FileSystem::Error);

    // Copies the two files of the default material and no others. Its creation failed a moment ago
    // in the same context, so success now means that the failure was not remembered.
    for (const auto& name : {"zylAVRender3DDefaultVertex.glsl", "zylAVRender3DDefaultFragment.glsl"})
    {
        std::filesystem::copy(source + "/etc/Shaders/" + name, root + "/etc/Shaders/" + name);
    }
    EXPECT_TRUE(DefaultMaterial::create(context));
}

namespace
{
//! The square x0 ... x1 by y0 ... y1 at z = 0 in cells of two triangles each, facing the camera.
std::shared_ptr<Geom::TriangleMesh> grid(float x0, float x1, float y0, float y1, int cells)
{
    auto out = std::make_shared<Geom::TriangleMesh>();
    for (int j = 0; j <= cells; ++j)
    {
        for (int i = 0; i <= cells; ++i)
        {
            out->v.emplace_back(x0 + (x1 - x0) * i / cells, y0 + (y1 - y0) * j / cells, 0.F);
        }
    }
    // Vertices are stored row by row, cells + 1 in each, and indices count from 1: with 10 cells,
    // i = 0 and j = 1 give 1 * 11 + 0 + 1 = 12.
    const auto index = [cells](int i, int j) { return Geom::TriangleMesh::Vertex(j * (cells + 1) + i + 1); };
    for (int j = 0; j < cells; ++j)
    {
        for (int i = 0; i < cells; ++i)
        {
            // Both triangles run counter-clockwise as seen from +z. A grid therefore has cells *
            // cells * 6 triangle corners, which is 600 for 10 cells and 9,600 for 40.
            out->triangles.emplace_back(index(i, j), index(i + 1, j), index(i + 1, j + 1));
            out->triangles.emplace_back(index(i, j), index(i + 1, j + 1), index(i, j + 1));
        }
    }
    return out;
}
} // namespace

TEST_F(Render3DTest, ScenesLargerThanTheCachesAreDrawnWhole)
{
    // Two meshes that fill more than the mesh cache together, one larger than the whole cache, and
    // a line strip larger than the line cache: each drawn whole and in its own colour, as with
    // caches that hold them all.
    auto material = SolidColorMaterial::create(context);
    const auto left = grid(-1.F, 0.F, -1.F, 0.F, 10);
    const auto right = grid(0.F, 1.F, -1.F, 0.F, 10);
    const auto top = grid(-1.F, 1.F, 0.F, .5F, 30);
    auto strip = std::make_shared<Geom::PointList>();
    for (int i = 0; i < 250; ++i)
    {
        // A zigzag between y = 0.6 and 0.9, above the top mesh that ends at 0.5. Splitting the
        // strip without repeating the point at the seam would leave a gap.
        strip->v.emplace_back(-1.F + 2.F * i / 249.F, 0 == i % 2 ? .6F : .9F, 0.F);
    }
    const auto draw = [&]
    {
        begin(orthographic());
        render->setMaterial(material);
        render->setColor(Image::Color(1.F, 0.F, 0.F, 1.F));
        render->drawTriangleMeshes(std::vector<std::shared_ptr<Geom::TriangleMesh>>{left});
        render->setColor(Image::Color(0.F, 1.F, 0.F, 1.F));
        render->drawTriangleMesh(*right);
        render->setColor(Image::Color(0.F, 0.F, 1.F, 1.F));
        render->drawTriangleMesh(*top);
        render->setColor(Image::Color(1.F, 1.F, 0.F, 1.F));
        render->drawPolyLine(strip);
        render->endFrame();
        return readColors();
    };
    // The reference picture, taken while the caches still have their large default sizes.
    const auto expected = draw();
    // 600 vertices each for the two halves, 5,400 for the top.
    render->setCacheSizes(1000, 100);
    // The second frame starts with whatever the first left in the small caches, so stale or
    // overwritten ranges would show there.
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        const auto colors = draw();
        size_t wrong = 0;
        for (size_t i = 0; i < colors.size(); ++i)
        {
            wrong += !near(colors[i], expected[i], 0.F);
        }
        EXPECT_EQ(0u, wrong);
    }
    size_t red = 0, green = 0, blue = 0;
    for (const auto& i : expected)
    {
        red += i == glm::vec4(1.F, 0.F, 0.F, 1.F);
        green += i == glm::vec4(0.F, 1.F, 0.F, 1.F);
        blue += i == glm::vec4(0.F, 0.F, 1.F, 1.F);
    }
    // Checks the reference itself, since two equally wrong pictures would also match. Each half is
    // 1 by 1 units, 24 by 24 pixels, and the top is 2 by 0.5 units, 48 by 12.
    EXPECT_EQ(24u * 24u, red);
    EXPECT_EQ(24u * 24u, green);
    EXPECT_EQ(48u * 12u, blue);
    material.reset();
    const auto lines = logLines("zyl::AV::Render3D::Render");
    // The top mesh and the strip each exceed their cache in both frames, four cases in all, but
    // two messages are expected, so the log isn't filled frame after frame.
    EXPECT_EQ(2, std::count_if(lines.begin(), lines.end(),
                               [](const std::string& line)
                               { return line.find("drawn in parts") != std::string::npos; }));
}

TEST_F(Render3DTest, DestroyedMeshesLeaveTheCache)
{
    // A scene read, drawn and dropped over and over: the mesh buffer keeps the size of one scene.
    auto material = SolidColorMaterial::create(context);
    render->setMaterial(material);
    render->setColor(Image::Color(1.F, 1.F, 1.F, 1.F));
    for (int i = 0; i < 60; ++i)
    {
        // The mesh is destroyed at the end of each pass, after its frame is complete, which has to
        // free its place in the cache for the next one.
        const auto scene = grid(-.5F, .5F, -.5F, .5F, 40);
        begin(orthographic());
        render->drawTriangleMesh(*scene);
        render->endFrame();
        ASSERT_EQ(24U * 24U, coverage());
    }
    // 9,600 vertices a scene, 576,000 for all of them.
    EXPECT_LT(bufferObjectBytes(), 4 * 1024 * 1024);
}
