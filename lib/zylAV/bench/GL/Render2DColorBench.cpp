// What a colour-space conversion costs the 2D renderer: the frame that draws a
// new one (its program compiled) with none, 8 or 31 others cached, and a frame
// that draws one conversion after more others than the cache holds were each
// drawn once. Each conversion is an ACES output transform (a heavy shader)
// after a gamma of its own, so that no two share a program.
//
// Run alone, with the driver's shader cache off so that every compile counts:
//   MESA_SHADER_CACHE_DISABLE=true taskset -c 2 build/bin/zylAVGLBench --benchmark_filter=Render2DColor
#include <zylAV/GLFW/System.h>
#include <zylAV/Image/Image.h>
#include <zylAV/OCIO/System.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>
#include <zylAV/Render2D/Render.h>

#include <zylCore/Context.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace zyl;
using namespace zyl::AV;

namespace
{
const int conversionCount = 200;
const Image::Size size(256, 256);

std::string outputName(int i)
{
    return "out" + std::to_string(i);
}

//! A configuration whose colour spaces "out0" … are each a gamma of its own,
//! then the ACES 1.0 SDR video output.
std::string writeConfig(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::stringstream text;
    text << "ocio_profile_version: 2\nroles:\n  default: ACES2065-1\n  reference: ACES2065-1\n"
         << "file_rules:\n  - !<Rule> {name: Default, colorspace: default}\n"
         << "displays:\n  D:\n    - !<View> {name: V, colorspace: ACES2065-1}\n"
         << "colorspaces:\n  - !<ColorSpace>\n    name: ACES2065-1\n";
    for (int i = 0; i < conversionCount; ++i)
    {
        text << "  - !<ColorSpace>\n    name: " << outputName(i)
             << "\n    from_scene_reference: !<GroupTransform>\n"
             << "      children:\n"
             << "        - !<ExponentTransform> {value: " << 1.F + static_cast<float>(i + 1) * .001F
             << ", style: pass_thru}\n"
             << "        - !<BuiltinTransform> {style: \"ACES-OUTPUT - ACES2065-1_to_CIE-XYZ-D65 - "
                "SDR-VIDEO_1.0\"}\n";
    }
    const auto out = (folder / "config.ocio").string();
    std::ofstream(out) << text.str();
    return out;
}

struct Setup
{
    Setup()
    {
        setenv("ZYL_RESOURCE_PATH", ZYL_SOURCE_DIR, 0);
        context = Core::Context::create("zylAVGLBench");
        glfw = GLFW::System::create(context);
        ocio = OCIO::System::create(context);
        ocio->addConfig(writeConfig(folder));
        buffer = OpenGL::OffscreenBuffer::create(size, Image::Type::RGBA_F16);
        image = Image::Image::create(Image::Info(size, Image::Type::RGBA_F16));
        image->zero();
    }

    ~Setup() { std::filesystem::remove_all(folder); }

    //! A renderer of its own for each benchmark, whose cache starts empty.
    void reset() { render = Render2D::Render::create(context); }

    void drawFrame(const std::vector<int>& conversions)
    {
        OpenGL::OffscreenBufferBinding binding(buffer);
        render->beginFrame(size);
        Render2D::ImageOptions options;
        options.cache = Render2D::ImageCache::Dynamic;
        for (int i : conversions)
        {
            options.colorSpace = OCIO::Convert("ACES2065-1", outputName(i));
            render->drawImage(image, glm::vec2(0.F, 0.F), options);
        }
        render->endFrame();
        glFinish();
    }

    //! The process's own, so that runs of several users do not meet.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zylAVGLBench-color-" + std::to_string(getpid()));
    std::shared_ptr<Core::Context> context;
    std::shared_ptr<GLFW::System> glfw;
    std::shared_ptr<OCIO::System> ocio;
    std::shared_ptr<Render2D::Render> render;
    std::shared_ptr<OpenGL::OffscreenBuffer> buffer;
    std::shared_ptr<Image::Image> image;
    //! The next conversion that no renderer has drawn.
    int next = 0;
};

Setup& setup()
{
    static Setup out;
    return out;
}

void Render2DColorNewConversion(benchmark::State& state)
{
    auto& s = setup();
    s.reset();
    for (int64_t i = 0; i < state.range(0); ++i)
    {
        s.drawFrame({s.next++});
    }
    for (auto _ : state)
    {
        s.drawFrame({s.next++});
    }
    state.counters["cached"] = static_cast<double>(state.range(0));
}
BENCHMARK(Render2DColorNewConversion)->Arg(0)->Arg(8)->Arg(31)->Iterations(3)->Unit(benchmark::kMillisecond);

void Render2DColorDrawnEveryFrame(benchmark::State& state)
{
    auto& s = setup();
    s.reset();
    const int every = s.next++;
    s.drawFrame({every});
    for (int i = 0; i < 32; ++i)
    {
        s.drawFrame({s.next++, every});
    }
    for (auto _ : state)
    {
        s.drawFrame({every});
    }
}
BENCHMARK(Render2DColorDrawnEveryFrame)->Iterations(8)->Unit(benchmark::kMillisecond);
} // namespace
