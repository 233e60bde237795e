// Converting one 1920 × 1080 YUV picture to RGBA on one thread: FFmpeg's scaler against the
// model of it that the movie reader converts with.
#include <zylAV/IO/FFmpeg/ScalerModel.h>

#include <benchmark/benchmark.h>

// Each Setup is measured three ways: FFmpeg's scaler on a noise picture, the learnt model on the
// same noise, and the learning itself. makeScaler serves both the timed scaler and the callback
// that learn() passes to ScalerModel, so the model is compared with the very settings it was
// learnt from. Pictures are held by Frame, which frees them, while a SwsContext is a plain pointer
// that its user must free.
extern "C"
{
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace zyl::AV::IO::FFmpeg;

namespace
{
constexpr int width = 1920;
constexpr int height = 1080;

struct FrameDeleter
{
    // av_frame_free takes the pointer's address and clears it; here that clears only the
    // parameter's copy, which is enough because the unique_ptr is giving the frame up.
    void operator()(AVFrame* value) const { av_frame_free(&value); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

Frame makePicture(AVPixelFormat format)
{
    Frame out(av_frame_alloc());
    out->format = format;
    out->width = width;
    out->height = height;
    // Alignment 0 lets FFmpeg choose, so a row may be longer than its pixels need. Code that walks
    // the planes has to step by linesize, not by width. Null is returned when the buffers can't be
    // allocated.
    if (av_frame_get_buffer(out.get(), 0) < 0)
    {
        return nullptr;
    }
    return out;
}

//! Noise within the format's depth.
Frame makeNoise(AVPixelFormat format)
{
    Frame out = makePicture(format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const int depth = desc->comp[0].depth;
    // The fixed seed gives the same noise on every call, so the scaler and the model convert
    // identical pictures.
    std::mt19937 random(1);
    // One plane per component holds for the planar formats used below. A fourth plane, alpha, is
    // full size like luma.
    for (int plane = 0; plane < desc->nb_components; ++plane)
    {
        const bool chroma = 1 == plane || 2 == plane;
        // The shifts come from the format: 4:2:0 has 1 and 1, giving chroma planes of 960 × 540,
        // while 4:2:2 has 0 for the height and gives 960 × 1080.
        const int rows = chroma ? height >> desc->log2_chroma_h : height;
        const int columns = chroma ? width >> desc->log2_chroma_w : width;
        for (int y = 0; y < rows; ++y)
        {
            uint8_t* row = out->data[plane] + static_cast<ptrdiff_t>(y) * out->linesize[plane];
            for (int x = 0; x < columns; ++x)
            {
                // The mask keeps the low bits of the random number: a depth of 10 gives 0 to 1023.
                const unsigned value = random() & ((1U << depth) - 1);
                // Samples deeper than 8 bits take two bytes each, with the value in the low bits,
                // hence the doubled x. The copy writes the machine's byte order, which matches the
                // LE formats on a little-endian machine.
                if (depth > 8)
                {
                    const uint16_t v = static_cast<uint16_t>(value);
                    std::memcpy(row + 2 * x, &v, 2);
                }
                else
                {
                    row[x] = static_cast<uint8_t>(value);
                }
            }
        }
    }
    return out;
}

//! The pictures and the colour setup that the reader gives its scaler.
struct Setup
{
    AVPixelFormat format;
    // An AVCOL_SPC value, used to look up the conversion coefficients.
    int colorSpace;
    bool fullRange;
};

//! The reader's scaler, on one thread.
SwsContext* makeScaler(const Setup& setup, int h = height)
{
    SwsContext* out = sws_getContext(width, h, setup.format, width, h, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    if (out)
    {
        const int* coefficients = sws_getCoefficients(setup.colorSpace);
        // The source range follows the setup, while the 1 after the second coefficients makes the
        // RGBA output full range. Brightness stays at 0, and 1 << 16 is 1.0 in 16.16 fixed point
        // for contrast and saturation.
        sws_setColorspaceDetails(out, coefficients, setup.fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16,
                                 1 << 16);
    }
    return out;
}

void BM_Scaler(benchmark::State& state, Setup setup)
{
    const Frame picture = makeNoise(setup.format);
    // The target already has buffers, so every pass writes into the same memory and no allocation
    // is timed.
    Frame target = makePicture(AV_PIX_FMT_RGBA);
    SwsContext* context = makeScaler(setup);
    for (auto _ : state)
    {
        sws_scale_frame(context, target.get(), picture.get());
        benchmark::ClobberMemory();
    }
    sws_freeContext(context);
    state.SetItemsProcessed(state.iterations() * width * height);
}

//! The model of the reader's scaler for the setup, learnt from it.
std::shared_ptr<const ScalerModel> learn(const Setup& setup)
{
    // The callback converts one picture with the real scaler and returns its pixels as tightly
    // packed RGBA. It captures the setup by value, so it doesn't depend on the caller's reference.
    // The scaler is built for the fixed width, which the picture must therefore have.
    return ScalerModel::learn(setup.format, width,
                              [setup](const AVFrame& in, std::vector<uint8_t>& rgba)
                              {
                                  Frame target(av_frame_alloc());
                                  target->format = AV_PIX_FMT_RGBA;
                                  target->width = in.width;
                                  target->height = in.height;
                                  SwsContext* context = makeScaler(setup, in.height);
                                  // The chain stops at the first step that fails. The context is
                                  // freed on either path, since sws_freeContext accepts null.
                                  const bool converted = context &&
                                                         av_frame_get_buffer(target.get(), 1) >= 0 &&
                                                         sws_scale_frame(context, target.get(), &in) >= 0;
                                  sws_freeContext(context);
                                  if (!converted)
                                  {
                                      return false;
                                  }
                                  rgba.resize(static_cast<size_t>(in.width) * in.height * 4);
                                  for (int y = 0; y < in.height; ++y)
                                  {
                                      // Rows are copied one by one because the target's stride
                                      // need not equal the packed row: row y starts at y × 7680
                                      // for a width of 1920.
                                      std::memcpy(rgba.data() + static_cast<size_t>(y) * in.width * 4,
                                                  target->data[0] + y * target->linesize[0],
                                                  static_cast<size_t>(in.width) * 4);
                                  }
                                  return true;
                              });
}

void BM_ScalerModel(benchmark::State& state, Setup setup)
{
    const Frame picture = makeNoise(setup.format);
    // Learning happens before the loop, so its cost shows up only in BM_ScalerModelLearning.
    const auto model = learn(setup);
    if (!model)
    {
        state.SkipWithError("no model");
        return;
    }
    // Aligned as the reader's images are, so that the rows take the stores the reader's take.
    const size_t byteCount = static_cast<size_t>(width) * height * 4;
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to 64.
    // This frame's 8,294,400 bytes are already 129,600 × 64. Memory from it must be released with
    // free, not delete.
    const std::unique_ptr<uint8_t, decltype(&std::free)> rgba(
        static_cast<uint8_t*>(std::aligned_alloc(64, (byteCount + 63) / 64 * 64)), &std::free);
    if (!rgba)
    {
        state.SkipWithError("no memory");
        return;
    }
    for (auto _ : state)
    {
        // Rows 0 to height are converted in one call on this thread, into rows 7680 bytes apart.
        model->convert(*picture, 0, height, rgba.get(), static_cast<size_t>(width) * 4);
        benchmark::ClobberMemory();
    }
    // Items are pixels here as in BM_Scaler, so the two rates can be compared directly.
    state.SetItemsProcessed(state.iterations() * width * height);
}

//! What the model costs once a process for each setup.
void BM_ScalerModelLearning(benchmark::State& state, Setup setup)
{
    for (auto _ : state)
    {
        // The model is released as soon as it has been tested, so the timing includes letting it
        // go.
        if (!learn(setup))
        {
            state.SkipWithError("no model");
            return;
        }
    }
}
} // namespace

// BT.709 video range as H.264 and HEVC files are tagged; untagged (BT.601) video range as ProRes
// files that carry no tags are read; full range as MJPEG is.
#define ZYL_SCALER_BENCHMARKS(name, ...)                                                                     \
    BENCHMARK_CAPTURE(BM_Scaler, name, Setup{__VA_ARGS__})->Unit(benchmark::kMillisecond);                   \
    BENCHMARK_CAPTURE(BM_ScalerModel, name, Setup{__VA_ARGS__})->Unit(benchmark::kMillisecond);              \
    BENCHMARK_CAPTURE(BM_ScalerModelLearning, name, Setup{__VA_ARGS__})->Unit(benchmark::kMillisecond)
// The values after the name fill Setup in field order: format, colorSpace, fullRange.
ZYL_SCALER_BENCHMARKS(YUV420P, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, false);
ZYL_SCALER_BENCHMARKS(YUVJ420P, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED, true);
ZYL_SCALER_BENCHMARKS(YUV422P, AV_PIX_FMT_YUV422P, AVCOL_SPC_BT709, false);
ZYL_SCALER_BENCHMARKS(YUVJ422P, AV_PIX_FMT_YUVJ422P, AVCOL_SPC_UNSPECIFIED, true);
ZYL_SCALER_BENCHMARKS(YUV422P10, AV_PIX_FMT_YUV422P10LE, AVCOL_SPC_BT709, false);
// Only the colour space differs from the case above, so the pair shows whether the coefficients
// affect the speed.
ZYL_SCALER_BENCHMARKS(YUV422P10Untagged, AV_PIX_FMT_YUV422P10LE, AVCOL_SPC_UNSPECIFIED, false);
// ProRes 4444 with alpha and without, untagged, as FFmpeg decodes it (12 bits), and 10-bit 4:4:4.
ZYL_SCALER_BENCHMARKS(YUVA444P12, AV_PIX_FMT_YUVA444P12LE, AVCOL_SPC_UNSPECIFIED, false);
ZYL_SCALER_BENCHMARKS(YUV444P12, AV_PIX_FMT_YUV444P12LE, AVCOL_SPC_UNSPECIFIED, false);
ZYL_SCALER_BENCHMARKS(YUVA444P10, AV_PIX_FMT_YUVA444P10LE, AVCOL_SPC_UNSPECIFIED, false);
// Paired with the case above, this shows what the alpha plane costs.
ZYL_SCALER_BENCHMARKS(YUV444P10, AV_PIX_FMT_YUV444P10LE, AVCOL_SPC_UNSPECIFIED, false);
