// Converting one 1920 × 1080 frame between pixel types on the CPU.
#include <zylAV/Image/PixelConvert.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using namespace zyl::AV::Image;

namespace
{
// Each benchmark builds a source frame with makeFrame, then times convert() from it into a
// destination allocated once before the loop. makeFrame itself uses convert() to turn an RGBA_U8
// ramp into the source type, so that function must support RGBA_U8 as input for every source type.
constexpr size_t width = 1920;
constexpr size_t height = 1080;
constexpr size_t pixelCount = width * height;

// Word-aligned storage for a frame of the type, filled with a ramp.
std::vector<uint32_t> makeFrame(Type type)
{
    // Adding 3 before dividing rounds up to whole 32-bit words, so a byte count that is no
    // multiple of 4 still fits.
    std::vector<uint32_t> out((getByteCount(type) * pixelCount + 3) / 4);
    std::vector<uint8_t> ramp(pixelCount * 4);
    for (size_t i = 0; i < ramp.size(); ++i)
    {
        // The cast wraps at 256, and the second term shifts the pattern by one every 4099 bytes:
        // byte 4099 is 28693 + 1, stored as 22.
        ramp[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    }
    convert(ramp.data(), Type::RGBA_U8, out.data(), type, pixelCount);
    return out;
}

void BM_Convert(benchmark::State& state, Type in, Type out)
{
    const auto src = makeFrame(in);
    std::vector<uint32_t> dst((getByteCount(out) * pixelCount + 3) / 4);
    for (auto _ : state)
    {
        convert(src.data(), in, dst.data(), out, pixelCount);
        benchmark::DoNotOptimize(dst.data());
        // Together with the escaped pointer above, this makes the compiler treat the written
        // pixels as used, so it can't drop the stores.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixelCount));
    // Bytes read and bytes written both count: 4 in and 6 out make 10 per pixel.
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * pixelCount * (getByteCount(in) + getByteCount(out))));
}
} // namespace

BENCHMARK_CAPTURE(BM_Convert, RGBA_U8_to_RGB_U10, Type::RGBA_U8, Type::RGB_U10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, RGB_U10_to_RGBA_U8, Type::RGB_U10, Type::RGBA_U8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, RGBA_U8_to_RGB_U16, Type::RGBA_U8, Type::RGB_U16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, RGB_U16_to_RGBA_U8, Type::RGB_U16, Type::RGBA_U8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, RGBA_U8_to_RGBA_F16, Type::RGBA_U8, Type::RGBA_F16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, RGBA_F16_to_RGBA_U8, Type::RGBA_F16, Type::RGBA_U8)
    ->Unit(benchmark::kMillisecond);
