// Storing 2,000 new 4 × 4 images in a texture atlas that is empty or already
// holds tens of thousands of them: the cost of a store should not grow with
// what is stored. The argument is the number of images stored beforehand;
// the atlas's one texture has room for 32,400 (a 720-pixel square).
#include <zylAV/GLFW/System.h>
#include <zylAV/Image/Data.h>
#include <zylAV/OpenGL/TextureAtlas.h>

#include <zylCore/Context.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zyl;
using namespace zyl::AV;

namespace
{
const uint16_t atlasSize = 720;
const int newImages = 2000;

std::vector<std::shared_ptr<Image::Data>> images(int count)
{
    std::vector<std::shared_ptr<Image::Data>> out;
    for (int i = 0; i < count; ++i)
    {
        auto data = Image::Data::create(Image::Info(4, 4, Image::Type::RGBA_U8));
        std::memset(data->getData(), i & 255, data->getDataByteCount());
        out.push_back(data);
    }
    return out;
}

void AtlasStore(benchmark::State& state)
{
    setenv("ZYL_RESOURCE_PATH", ZYL_SOURCE_DIR, 0);
    auto context = Core::Context::create("zylAVGLBench");
    auto glfw = GLFW::System::create(context);
    const auto stored = images(static_cast<int>(state.range(0)));
    const auto added = images(newImages);
    OpenGL::TextureAtlasItem item;
    for (auto _ : state)
    {
        state.PauseTiming();
        OpenGL::TextureAtlas atlas(1, atlasSize, Image::Type::RGBA_U8, GL_NEAREST, 0);
        for (const auto& data : stored)
        {
            atlas.addItem(data, item);
        }
        glFinish();
        state.ResumeTiming();
        for (const auto& data : added)
        {
            benchmark::DoNotOptimize(atlas.addItem(data, item));
        }
        glFinish();
    }
    state.counters["per_store"] =
        benchmark::Counter(static_cast<double>(newImages),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(AtlasStore)->Arg(0)->Arg(4000)->Arg(30000)->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace
