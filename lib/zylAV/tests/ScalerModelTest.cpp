#include <zylAV/IO/FFmpeg/ScalerModel.h>

#include <gmock/gmock.h>

extern "C"
{
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zyl::AV::IO::FFmpeg;

namespace
{
struct FrameDeleter
{
    void operator()(AVFrame* value) const { av_frame_free(&value); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

Frame makePicture(AVPixelFormat format, int w, int h)
{
    Frame out(av_frame_alloc());
    out->format = format;
    out->width = w;
    out->height = h;
    EXPECT_EQ(0, av_frame_get_buffer(out.get(), 0));
    return out;
}

void setSample(AVFrame& picture, int plane, int x, int y, int value)
{
    uint8_t* row = picture.data[plane] + static_cast<ptrdiff_t>(y) * picture.linesize[plane];
    if (av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format))->comp[0].depth > 8)
    {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(row + 2 * x, &v, 2);
    }
    else
    {
        row[x] = static_cast<uint8_t>(value);
    }
}

//! The reader's colour setup for a matrix and range, as it sets it on its scaler.
struct ColorSetup
{
    int colorSpace;
    int range;
};

//! A conversion by the scaler alone, on one thread, as the reader's scaler is set up: the bytes
//! that the reader gives today.
bool convertAsScaler(const AVFrame& picture, const ColorSetup& color, std::vector<uint8_t>& rgba)
{
    SwsContext* context = sws_getContext(
        picture.width, picture.height, static_cast<AVPixelFormat>(picture.format), picture.width,
        picture.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context)
        return false;
    const int* coefficients = sws_getCoefficients(color.colorSpace);
    sws_setColorspaceDetails(context, coefficients, AVCOL_RANGE_JPEG == color.range ? 1 : 0, coefficients, 1,
                             0, 1 << 16, 1 << 16);
    Frame target = makePicture(AV_PIX_FMT_RGBA, picture.width, picture.height);
    const bool out = sws_scale_frame(context, target.get(), &picture) >= 0;
    sws_freeContext(context);
    const size_t rowByteCount = static_cast<size_t>(picture.width) * 4;
    rgba.resize(rowByteCount * picture.height);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(rgba.data() + y * rowByteCount, target->data[0] + y * target->linesize[0], rowByteCount);
    return out;
}

struct Format
{
    AVPixelFormat format;
    int depth;
    int rowShift;
    //! 0 for 4:4:4.
    int columnShift = 1;
    int planeCount = 3;
};

//! Pictures of width w that hold, between them, every luma level beside every pair of chroma
//! levels on a grid of the given step (every one for a step of 1), each chroma sample serving
//! consecutive luma levels.
std::vector<Frame> makeCube(const Format& format, int w, int chromaStep)
{
    const int levels = 1 << format.depth;
    const int shared = 2 << format.rowShift;
    const int chromaWidth = w / 2;
    const int groupsPerPair = levels / shared;
    const int64_t groupCount = int64_t(levels / chromaStep) * (levels / chromaStep) * groupsPerPair;
    // Pictures of at most about 16 million pixels.
    const int maxChromaRows = (1 << 23) / w;
    std::vector<Frame> out;
    for (int64_t first = 0; first < groupCount; first += int64_t(maxChromaRows) * chromaWidth)
    {
        const int64_t count = std::min<int64_t>(groupCount - first, int64_t(maxChromaRows) * chromaWidth);
        // An even height: the scaler converts 8-bit pictures of an odd one otherwise.
        const int chromaRows = static_cast<int>((count + chromaWidth - 1) / chromaWidth + 1) & ~1;
        Frame picture = makePicture(format.format, w, chromaRows << format.rowShift);
        for (int64_t i = 0; i < int64_t(chromaRows) * chromaWidth; ++i)
        {
            const int64_t group = first + std::min(i, count - 1);
            const int64_t pair = group / groupsPerPair;
            const int u = static_cast<int>(pair % (levels / chromaStep)) * chromaStep;
            const int v = static_cast<int>(pair / (levels / chromaStep)) * chromaStep;
            const int cx = static_cast<int>(i % chromaWidth);
            const int cy = static_cast<int>(i / chromaWidth);
            setSample(*picture, 1, cx, cy, u);
            setSample(*picture, 2, cx, cy, v);
            for (int member = 0; member < shared; ++member)
            {
                const int luma = static_cast<int>(group % groupsPerPair) * shared + member;
                setSample(*picture, 0, 2 * cx + (member & 1), (cy << format.rowShift) + (member >> 1), luma);
            }
        }
        out.push_back(std::move(picture));
    }
    return out;
}

//! A picture of 4:4:4 that holds every pair of levels of the planes that a channel combines (the
//! second of each pair on a grid of the given step), the other planes at random: every luma level
//! beside every level of V, then of U, then every level of U beside every level of V.
Frame makePairs(const Format& format, int w, int step, unsigned seed)
{
    const int levels = 1 << format.depth;
    const int64_t pairs = int64_t(levels) * (levels / step);
    const int h = static_cast<int>((3 * pairs + w - 1) / w);
    Frame picture = makePicture(format.format, w, h);
    std::mt19937_64 random(seed);
    for (int64_t i = 0; i < int64_t(w) * h; ++i)
    {
        const int first = static_cast<int>(i % levels);
        const int second = static_cast<int>(i / levels % (levels / step)) * step;
        // Y, U, V and alpha, each at random unless the pair sets it.
        const uint64_t bits = random();
        int level[4];
        for (int plane = 0; plane < 4; ++plane)
            level[plane] = static_cast<int>(bits >> (16 * plane)) & (levels - 1);
        const int64_t which = i / pairs;
        level[which < 2 ? 0 : 1] = first;
        level[0 == which ? 2 : which < 2 ? 1 : 2] = second;
        for (int plane = 0; plane < format.planeCount; ++plane)
            setSample(*picture, plane, static_cast<int>(i % w), static_cast<int>(i / w), level[plane]);
    }
    return picture;
}

//! Noise within the format's depth at any size.
Frame makeNoise(const Format& format, int w, int h, unsigned seed)
{
    Frame picture = makePicture(format.format, w, h);
    std::mt19937 random(seed);
    for (int plane = 0; plane < format.planeCount; ++plane)
    {
        const bool chroma = 1 == plane || 2 == plane;
        const int rows = chroma ? (h + (1 << format.rowShift) - 1) >> format.rowShift : h;
        const int columns = chroma ? (w + (1 << format.columnShift) - 1) >> format.columnShift : w;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                setSample(*picture, plane, x, y, static_cast<int>(random() & ((1U << format.depth) - 1)));
    }
    return picture;
}

//! The picture converted in slices that start and end at the rows given (as the reader's threads
//! share it: rows that share chroma may fall in different slices).
std::vector<uint8_t> convertWithModel(const ScalerModel& model, const AVFrame& picture,
                                      std::vector<int> bounds = {})
{
    const size_t rowByteCount = static_cast<size_t>(picture.width) * 4;
    std::vector<uint8_t> out(rowByteCount * picture.height);
    bounds.insert(bounds.begin(), 0);
    bounds.push_back(picture.height);
    for (size_t i = 1; i < bounds.size(); ++i)
        model.convert(picture, bounds[i - 1], bounds[i], out.data() + bounds[i - 1] * rowByteCount,
                      rowByteCount);
    return out;
}

//! The first pixel that differs, for the failure message.
std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return "pixel " + std::to_string(i / 4 % w) + "," + std::to_string(i / 4 / w) + " channel " +
                   std::to_string(i % 4) + ": " + std::to_string(a[i]) + " against " + std::to_string(b[i]);
    return a.size() == b.size() ? "none" : "sizes";
}

struct ModelCase
{
    const char* name;
    Format format;
    //! The chroma grid of the cube: 1 for every pair of levels. For 4:4:4, the grid of the second
    //! level of the pairs (makePairs) instead.
    int chromaStep;
};

class ScalerModelTest : public ::testing::TestWithParam<ModelCase>
{
};

// For every matrix and range that the reader sets up, the model is learnt and gives the scaler's
// bytes for every luma level beside every pair of chroma levels (the 8-bit cube whole; for 10 bits
// every luma level beside a grid of chroma pairs, the learning having met every level of each),
// for 4:4:4 every pair of levels of the planes that red and blue take (green takes three: it
// meets them at random there and in the noise), and for noise at widths that end inside a vector
// group and at heights odd and even, also converted in slices that split rows sharing chroma.
// The model converts in 16-bit lanes for every setup.
TEST_P(ScalerModelTest, GivesTheScalersBytes)
{
    const ModelCase& c = GetParam();
    const ColorSetup colors[] = {
        {AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG}, {AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG},
        {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},       {AVCOL_SPC_BT709, AVCOL_RANGE_JPEG},
        {AVCOL_SPC_FCC, AVCOL_RANGE_MPEG},         {AVCOL_SPC_SMPTE240M, AVCOL_RANGE_JPEG},
        {AVCOL_SPC_SMPTE240M, AVCOL_RANGE_MPEG},   {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG},
        {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG},  {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG}};
    for (const ColorSetup& color : colors)
    {
        SCOPED_TRACE("colour space " + std::to_string(color.colorSpace) + " range " +
                     std::to_string(color.range));
        // Chroma shared by a pair of pixels takes an even width.
        const std::vector<int> widths =
            c.format.columnShift > 0 ? std::vector<int>{1920, 720, 258} : std::vector<int>{1920, 722, 257};
        for (const int w : widths)
        {
            SCOPED_TRACE(w);
            const auto reference = [&color](const AVFrame& picture, std::vector<uint8_t>& rgba)
            { return convertAsScaler(picture, color, rgba); };
            const auto model = ScalerModel::learn(c.format.format, w, reference);
            ASSERT_TRUE(model);
            EXPECT_TRUE(model->isIn16BitLanes());
            std::vector<Frame> pictures;
            if (1920 == w && c.format.columnShift > 0)
                pictures = makeCube(c.format, w, c.chromaStep);
            else if (1920 == w)
                pictures.push_back(makePairs(c.format, w, c.chromaStep, 7));
            unsigned seed = 1;
            for (const int h : {2, 8, 1080, 35})
                if (ScalerModel::isCandidate(c.format.format, w, h))
                    pictures.push_back(makeNoise(c.format, w, h, seed++));
            for (const Frame& picture : pictures)
            {
                std::vector<uint8_t> expected;
                ASSERT_TRUE(convertAsScaler(*picture, color, expected));
                const std::vector<uint8_t> converted = convertWithModel(*model, *picture);
                ASSERT_TRUE(expected == converted) << firstDifference(converted, expected, w);
                const std::vector<uint8_t> sliced =
                    convertWithModel(*model, *picture, {1, picture->height / 2 + 1});
                ASSERT_TRUE(expected == sliced) << firstDifference(sliced, expected, w);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    FFmpeg, ScalerModelTest,
    ::testing::Values(ModelCase{"YUV420", {AV_PIX_FMT_YUV420P, 8, 1}, 1},
                      ModelCase{"YUVJ420", {AV_PIX_FMT_YUVJ420P, 8, 1}, 1},
                      ModelCase{"YUV422", {AV_PIX_FMT_YUV422P, 8, 0}, 1},
                      ModelCase{"YUVJ422", {AV_PIX_FMT_YUVJ422P, 8, 0}, 1},
                      ModelCase{"YUV422Ten", {AV_PIX_FMT_YUV422P10LE, 10, 0}, 16},
                      ModelCase{"YUVA444Ten", {AV_PIX_FMT_YUVA444P10LE, 10, 0, 0, 4}, 1},
                      ModelCase{"YUV444Ten", {AV_PIX_FMT_YUV444P10LE, 10, 0, 0, 3}, 1},
                      // As FFmpeg's ProRes decoder gives 4444.
                      ModelCase{"YUVA444Twelve", {AV_PIX_FMT_YUVA444P12LE, 12, 0, 0, 4}, 4},
                      ModelCase{"YUV444Twelve", {AV_PIX_FMT_YUV444P12LE, 12, 0, 0, 3}, 4}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
