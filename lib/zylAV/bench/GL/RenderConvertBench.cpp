// Drawing the test pattern and reading it back, and converting the frame on
// the GPU into the types the writers ask for, at 1920 × 1080.
#include <zylAV/GLFW/System.h>
#include <zylAV/Image/Convert.h>
#include <zylAV/Image/Data.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>
#include <zylAV/Render2D/Render.h>

#include <zylCore/Context.h>
#include <zylCore/ResourceSystem.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace zyl;
using namespace zyl::AV;
using Box = Core::BBox::tBBox2<float>;

namespace
{
// Two kinds of benchmark share one Setup, which setup() builds on its first call. drawFrame
// renders grey with white bars into the offscreen buffer and copies the pixels to CPU memory.
// DrawAndReadBack times that whole trip, while Convert draws a single frame before its loop and
// times just the conversion into a target it reuses. Both work at the size given here.
const Image::Size size(1920, 1080);

struct Setup
{
    Setup()
    {
        // The last argument, 0, keeps a value already present in the environment. It is set before
        // the context exists, so that anything created from the context can find it.
        setenv("ZYL_RESOURCE_PATH", ZYL_SOURCE_DIR, 0);
        context = Core::Context::create("zylAVGLBench");
        glfw = GLFW::System::create(context);
        render = Render2D::Render::create(context);
        convert = Image::Convert::create(context->getSystemT<Core::ResourceSystem>());
        buffer = OpenGL::OffscreenBuffer::create(size, Image::Type::RGBA_U8);
    }

    // The binding lasts until the return, so the drawing and glReadPixels both use the offscreen
    // buffer. Reading into client memory has to wait for the rendering to finish, which puts the
    // GPU's work inside the measured time.
    std::shared_ptr<Image::Data> drawFrame(float offset)
    {
        OpenGL::OffscreenBufferBinding binding(buffer);
        render->beginFrame(size);
        render->setFillColor(Image::Color(.5F, .5F, .5F, 1.F));
        render->drawRect(Box({0.F, 0.F}, {static_cast<float>(size.w), static_cast<float>(size.h)}));
        render->setFillColor(Image::Color(1.F, 1.F, 1.F, 1.F));
        const int n = static_cast<int>(offset / 100.F);
        // Whole hundreds are dropped, so the first bar starts between -10 and 90. An offset of 257
        // gives n = 2 and bars at 47, 147 and so on up to 1847; 1947 fails the test against 1929.
        // Starting 10 early lets a bar slide in partly visible: offset 5 begins at -5.
        for (float x = (offset - static_cast<float>(n * 100)) - 10.F;
             static_cast<float>(size.w - 1) + 10.F > x; x += 100.F)
        {
            render->drawRect(Box({x, 0.F}, {x + 10.F, static_cast<float>(size.h - 1)}));
        }
        render->endFrame();
        auto image = Image::Data::create(Image::Info(size, Image::Type::RGBA_U8));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
        glReadPixels(0, 0, size.w, size.h, GL_RGBA, GL_UNSIGNED_BYTE, image->getData());
        return image;
    }

    // Members are released in reverse order, so the buffer, converter and renderer go before the
    // GLFW system and the context they were created after.
    std::shared_ptr<Core::Context> context;
    std::shared_ptr<GLFW::System> glfw;
    std::shared_ptr<Render2D::Render> render;
    std::shared_ptr<Image::Convert> convert;
    std::shared_ptr<OpenGL::OffscreenBuffer> buffer;
};

Setup& setup()
{
    static Setup out;
    return out;
}

void DrawAndReadBack(benchmark::State& state)
{
    auto& s = setup();
    float offset = 0.F;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.drawFrame(offset));
        // Moving the bars one pixel makes each frame differ from the one before; the pattern
        // repeats after 100 passes.
        offset += 1.F;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DrawAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

void Convert(benchmark::State& state, Image::Type type, Core::Memory::Endian endian, int alignment)
{
    auto& s = setup();
    auto frame = s.drawFrame(0.F);
    const Image::Info info(size, type, Image::Layout(Image::Mirror(), alignment, endian));
    auto target = Image::Data::create(info);
    for (auto _ : state)
    {
        s.convert->process(*frame, info, *target);
        benchmark::DoNotOptimize(target->getData());
    }
    state.SetItemsProcessed(state.iterations());
}
// This case and the next differ only in byte order, so the gap between them is what the order
// costs.
BENCHMARK_CAPTURE(Convert, RGB_U10_DPX, Image::Type::RGB_U10, Core::Memory::Endian::LSB, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Convert, RGB_U10_Cineon, Image::Type::RGB_U10, Core::Memory::Endian::MSB, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Convert, RGB_U16, Image::Type::RGB_U16, Core::Memory::Endian::LSB, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Convert, RGBA_F16_EXR, Image::Type::RGBA_F16, Core::Memory::Endian::LSB, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Convert, RGB_U16_PPM, Image::Type::RGB_U16, Core::Memory::Endian::MSB, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
