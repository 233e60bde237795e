// How long a thumbnail request takes to be answered when it comes alone, as in a
// browser that asks as the user scrolls: the information and the image of a small
// PPM file, read anew each time (the caches are emptied before every request).
#include <zylAV/GLFW/System.h>
#include <zylAV/IO/System.h>
#include <zylAV/Image/Image.h>
#include <zylAV/Thumbnail/ThumbnailSystem.h>

#include <zylCore/Context.h>
#include <zylCore/FileInfo.h>
#include <zylCore/TextSystem.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace zyl;
using namespace zyl::AV;

namespace
{
void ThumbnailAlone(benchmark::State& state)
{
    setenv("ZYL_RESOURCE_PATH", ZYL_SOURCE_DIR, 0);
    const bool image = state.range(0) != 0;
    auto context = Core::Context::create("zylAVGLBench");
    context->getSystemT<Core::TextSystem>()->waitForReads();
    auto glfw = GLFW::System::create(context);
    auto io = IO::System::create(context);
    auto thumbnail = ThumbnailSystem::create(context);

    char name[] = "/tmp/zylThumbnailBench-XXXXXX.ppm";
    const int fd = mkstemps(name, 4);
    if (fd < 0)
    {
        state.SkipWithError("no temporary file");
        return;
    }
    {
        std::ofstream out(name, std::ios::binary);
        out << "P6\n64 64\n255\n" << std::string(64 * 64 * 3, '\x80');
    }
    const Core::FileSystem::FileInfo fileInfo{Core::FileSystem::Path(name)};
    for (auto _ : state)
    {
        thumbnail->clearCache();
        if (image)
        {
            benchmark::DoNotOptimize(thumbnail->getImage(fileInfo, Image::Size(32, 32)).future.get());
        }
        else
        {
            benchmark::DoNotOptimize(thumbnail->getInfo(fileInfo).future.get());
        }
    }
    std::remove(name);
    ::close(fd);
}
BENCHMARK(ThumbnailAlone)->ArgName("image")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
