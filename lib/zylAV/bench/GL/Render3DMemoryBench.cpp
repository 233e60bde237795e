// The memory that the 3D renderer's first draw takes: two triangles and a
// line, whose vertices go into the renderer's mesh caches. Run alone
// (--benchmark_filter=FirstDraw3D), so that no other benchmark's memory is
// counted; the counters give the process's resident memory in MiB before
// and after the draw.
#include <zylAV/GLFW/System.h>
#include <zylAV/Geom/TriangleMesh.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>
#include <zylAV/Render/ShaderSystem.h>
#include <zylAV/Render3D/Render.h>
#include <zylAV/Render3D/SolidColorMaterial.h>

#include <zylCore/Context.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

using namespace zyl;
using namespace zyl::AV;

namespace
{
//! VmRSS of /proc/self/status, in MiB.
double residentMiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
    {
        if (0 == line.rfind("VmRSS:", 0))
        {
            std::istringstream fields(line.substr(6));
            double kiB = 0.0;
            fields >> kiB;
            return kiB / 1024.0;
        }
    }
    return 0.0;
}

void FirstDraw3D(benchmark::State& state)
{
    setenv("ZYL_RESOURCE_PATH", ZYL_SOURCE_DIR, 0);
    auto context = Core::Context::create("zylAVGLBench");
    auto glfw = GLFW::System::create(context);
    auto shaders = Render::ShaderSystem::create(context);
    shaders->addDependency(glfw);
    auto render = Render3D::Render::create(context);
    auto material = Render3D::SolidColorMaterial::create(context);
    const Image::Size size(64, 64);
    auto buffer =
        OpenGL::OffscreenBuffer::create(size, Image::Type::RGBA_U8, OpenGL::OffscreenDepthType::_24);

    Geom::TriangleMesh square;
    square.v = {{-.5F, -.5F, 0.F}, {.5F, -.5F, 0.F}, {.5F, .5F, 0.F}, {-.5F, .5F, 0.F}};
    using V = Geom::TriangleMesh::Vertex;
    square.triangles = {{V(1), V(2), V(3)}, {V(1), V(3), V(4)}};
    auto line = std::make_shared<Geom::PointList>();
    line->v = {{-1.F, 0.F, 0.F}, {1.F, 0.F, 0.F}};

    const double before = residentMiB();
    for (auto _ : state)
    {
        OpenGL::OffscreenBufferBinding binding(buffer);
        Render3D::RenderOptions options;
        options.size = size;
        render->beginFrame(options);
        render->setMaterial(material);
        render->setColor(Image::Color(1.F, 1.F, 1.F, 1.F));
        render->drawTriangleMesh(square);
        render->drawPolyLine(line);
        render->endFrame();
        glFinish();
    }
    const double after = residentMiB();
    state.counters["resident_before_MiB"] = before;
    state.counters["resident_after_MiB"] = after;
    state.counters["first_draw_MiB"] = after - before;
}
BENCHMARK(FirstDraw3D)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
