#include <zylAV/IO/FFmpeg/ScalerModel444.h>

#include <zylAV/IO/FFmpeg/LearningPicture.h>

extern "C"
{
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZYL_SCALER_MODEL_AVX2
#endif

namespace zyl::AV::IO::FFmpeg
{
namespace
{
//! As ScalerModel's: narrower pictures are cheap to convert anyway.
const int minimumWidth = 256;

//! The planes of the formats, in FFmpeg's order.
enum Plane
{
    Y,
    U,
    V,
    A,
    PlaneCount
};

enum Channel
{
    Red,
    Green,
    Blue,
    Alpha,
    ChannelCount
};

//! The formats' depths and whether they have alpha. FFmpeg's ProRes decoder gives 4444 as 12-bit.
bool getFormat(int format, int& depth, bool& alpha)
{
    switch (format)
    {
    case AV_PIX_FMT_YUV444P10LE:
    case AV_PIX_FMT_YUVA444P10LE:
        depth = 10;
        break;
    case AV_PIX_FMT_YUV444P12LE:
    case AV_PIX_FMT_YUVA444P12LE:
        depth = 12;
        break;
    default:
        return false;
    }
    alpha = AV_PIX_FMT_YUVA444P10LE == format || AV_PIX_FMT_YUVA444P12LE == format;
    return true;
}

//! One channel of the model: ((the levels' weighted sum + constant) << wrap) >> (shift + wrap) in
//! 32 bits, clipped to 0-255. The left shift wraps as the scaler's own sum does.
struct Sum
{
    int32_t weights[PlaneCount] = {};
    int32_t constant = 0;
    int shift = 0;
    int wrap = 0;

    int64_t of(const int* level) const
    {
        return int64_t(weights[Y]) * level[Y] + int64_t(weights[U]) * level[U] +
               int64_t(weights[V]) * level[V] + int64_t(weights[A]) * level[A] + constant;
    }

    uint8_t at(const int* level) const
    {
        const uint32_t value = static_cast<uint32_t>(of(level));
        const int32_t wrapped = static_cast<int32_t>(value << wrap);
        return static_cast<uint8_t>(std::min(255, std::max(0, wrapped >> (shift + wrap))));
    }
};

//! Two weights of a channel and the bounds that the values observed put on its constant.
struct Fit
{
    int32_t weights[2] = {};
    int64_t low = 0;
    int64_t high = 0;
};

//! Solves the normal equations of a least-squares fit (unknowns × unknowns, the right-hand side
//! beside), by elimination; false where they are singular.
bool solve(double (&m)[3][4], int unknowns, double (&out)[3])
{
    for (int i = 0; i < unknowns; ++i)
    {
        int pivot = i;
        for (int r = i + 1; r < unknowns; ++r)
        {
            pivot = std::fabs(m[r][i]) > std::fabs(m[pivot][i]) ? r : pivot;
        }
        std::swap(m[i], m[pivot]);
        if (std::fabs(m[i][i]) < 1e-9)
        {
            return false;
        }
        for (int r = 0; r < unknowns; ++r)
        {
            if (r != i)
            {
                const double f = m[r][i] / m[i][i];
                for (int j = i; j < 4; ++j)
                {
                    m[r][j] -= f * m[i][j];
                }
            }
        }
    }
    for (int i = 0; i < unknowns; ++i)
    {
        out[i] = m[i][3] / m[i][i];
    }
    return true;
}

//! The weights w0, w1 and the bounds on c for which floor((w0 x0 + w1 x1 + c) / 2^shift) gives
//! value(x0, i) at every level x0 below levels and x1 = i × step for every i below count1 (1 for
//! one plane): the floor itself
//! where the value is not clipped, at least 255 where it is 255 (a 0 may be a sum that wrapped,
//! and bounds nothing here). The weights are looked for around a least-squares fit of the values
//! that are not clipped; each fit that holds is given.
template <typename Value>
std::vector<Fit> fitPlanes(const Value& value, int levels, int count1, int step, int shift)
{
    const int unknowns = count1 > 1 ? 3 : 2;
    double m[3][4] = {};
    for (int x1 = 0; x1 < count1; ++x1)
    {
        for (int x0 = 0; x0 < levels; ++x0)
        {
            const int t = value(x0, x1);
            if (t > 0 && t < 255)
            {
                const double row[3] = {double(x0), count1 > 1 ? double(x1 * step) : 1.0, 1.0};
                for (int i = 0; i < unknowns; ++i)
                {
                    for (int j = 0; j < unknowns; ++j)
                    {
                        m[i][j] += row[i] * row[j];
                    }
                    m[i][3] += row[i] * (t + 0.5);
                }
            }
        }
    }
    double solution[3] = {};
    std::vector<Fit> out;
    if (!solve(m, unknowns, solution))
    {
        return out;
    }
    const double scale = std::ldexp(1.0, shift);
    const int64_t centre0 = std::llround(solution[0] * scale);
    const int64_t centre1 = count1 > 1 ? std::llround(solution[1] * scale) : 0;
    const int64_t reach1 = count1 > 1 ? 2 : 0;
    const int64_t unit = int64_t(1) << shift;
    for (int64_t w0 = centre0 - 2; w0 <= centre0 + 2; ++w0)
    {
        for (int64_t w1 = centre1 - reach1; w1 <= centre1 + reach1; ++w1)
        {
            if (std::abs(w0) > 32767 || std::abs(w1) > 32767)
            {
                continue;
            }
            int64_t low = std::numeric_limits<int64_t>::min();
            int64_t high = std::numeric_limits<int64_t>::max();
            for (int x1 = 0; x1 < count1 && low <= high; ++x1)
            {
                for (int x0 = 0; x0 < levels; ++x0)
                {
                    const int t = value(x0, x1);
                    const int64_t line = w0 * x0 + w1 * x1 * step;
                    if (t > 0 && t < 255)
                    {
                        low = std::max(low, t * unit - line);
                        high = std::min(high, (t + 1) * unit - 1 - line);
                    }
                    else if (255 == t)
                    {
                        low = std::max(low, 255 * unit - line);
                    }
                }
            }
            if (low <= high && high != std::numeric_limits<int64_t>::max())
            {
                Fit fit;
                fit.weights[0] = static_cast<int32_t>(w0);
                fit.weights[1] = static_cast<int32_t>(w1);
                fit.low = low;
                fit.high = high;
                out.push_back(fit);
            }
        }
    }
    return out;
}
} // namespace

struct ScalerModel444::Private
{
    int width = 0;
    int depth = 0;
    bool alpha = false;
    bool avx2 = false;
    Sum sums[ChannelCount];

    void rowScalar(const uint16_t* const planes[PlaneCount], uint8_t* out, int first) const;
#if defined(ZYL_SCALER_MODEL_AVX2)
    template <bool hasAlpha> void rowAVX2(const uint16_t* const planes[PlaneCount], uint8_t* out) const;
#endif
};

ScalerModel444::ScalerModel444() : _p(new Private) {}

ScalerModel444::~ScalerModel444() {}

bool ScalerModel444::isCandidate(int format, int width, int height)
{
    int depth = 0;
    bool alpha = false;
    return getFormat(format, depth, alpha) && width >= minimumWidth && height > 0;
}

std::unique_ptr<const ScalerModel444> ScalerModel444::learn(int format, int width,
                                                            const ScalerModel::Reference& reference)
{
    int depth = 0;
    bool alpha = false;
    if (!getFormat(format, depth, alpha) || width < minimumWidth)
    {
        return nullptr;
    }
    const int levels = 1 << depth;
    const int mid = levels / 2;
    std::unique_ptr<ScalerModel444> out(new ScalerModel444);
    Private& p = *out->_p;
    p.width = width;
    p.depth = depth;
    p.alpha = alpha;
#if defined(ZYL_SCALER_MODEL_AVX2)
    p.avx2 = __builtin_cpu_supports("avx2");
#endif

    // Three sweeps of every level of one plane beside every level of another (for 12 bits, beside
    // every sixteenth), in pixels one after the other: luma beside V (U at its middle, alpha at
    // every level in the first row), luma beside U (V at its middle), U beside V (luma at
    // random); then noise. The planes that a sweep does not set are random.
    const int64_t sweep = int64_t(1) << 20; // as i >> 20 below
    const int seconds = static_cast<int>(std::min<int64_t>(levels, sweep / levels));
    const int step = levels / seconds;
    const int64_t noise = int64_t(1) << 18;
    const int height = static_cast<int>((3 * sweep + noise + width - 1) / width);
    LearningPicture picture(format, width, height);
    const int planeCount = alpha ? PlaneCount : A;
    // A quick generator: the learning picture's samples cost more than the scaler's conversion
    // of them with the standard ones.
    uint64_t state = 1;
    for (int y = 0; y < height; ++y)
    {
        uint16_t* rows[PlaneCount] = {};
        for (int plane = 0; plane < planeCount; ++plane)
        {
            rows[plane] = reinterpret_cast<uint16_t*>(
                picture.frame->data[plane] + static_cast<ptrdiff_t>(y) * picture.frame->linesize[plane]);
        }
        for (int x = 0; x < width; ++x)
        {
            // The counts are powers of two.
            const int64_t i = int64_t(y) * width + x;
            const int first = static_cast<int>(i & (levels - 1));
            const int second = static_cast<int>((i >> depth) & (seconds - 1)) * step;
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            int level[PlaneCount];
            for (int plane = 0; plane < PlaneCount; ++plane)
            {
                level[plane] = static_cast<int>(state >> (depth * plane)) & (levels - 1);
            }
            switch (i >> 20)
            {
            case 0:
                level[Y] = first;
                level[V] = second;
                level[U] = mid;
                level[A] = (first + 3 * second) % levels;
                break;
            case 1:
                level[Y] = first;
                level[U] = second;
                level[V] = mid;
                break;
            case 2:
                level[U] = first;
                level[V] = second;
                break;
            default:
                break;
            }
            for (int plane = 0; plane < planeCount; ++plane)
            {
                rows[plane][x] = static_cast<uint16_t>(level[plane]);
            }
        }
    }
    std::vector<uint8_t> rgba;
    if (!reference(*picture.frame, rgba) || rgba.size() != size_t(width) * height * 4)
    {
        return nullptr;
    }
    const auto observed = [&](int64_t i, int channel) { return rgba[size_t(i) * 4 + channel]; };

    // Where a channel's sum passes the scaler's 31 bits, the value wraps to 0: the wrap is the
    // left shift that takes the sums of those pixels past 31 bits and leaves every other within
    // them, and no sum of any levels past 32. Found from the pixels [begin, end) of the picture,
    // which hold every pair of levels that the channel combines; false where the channel's sums do
    // not give its bytes there or no wrap fits.
    const auto fitWrap = [&](int channel, int64_t begin, int64_t end, Sum& sum)
    {
        const int64_t unit = int64_t(1) << sum.shift;
        int64_t highest = sum.constant;
        int64_t lowest = sum.constant;
        for (const int32_t weight : sum.weights)
        {
            highest += std::max(0, weight) * int64_t(levels - 1);
            lowest += std::min(0, weight) * int64_t(levels - 1);
        }
        int64_t highestKept = std::numeric_limits<int64_t>::min();
        int64_t lowestWrapped = std::numeric_limits<int64_t>::max();
        for (int y = static_cast<int>(begin / width); int64_t(y) * width < end; ++y)
        {
            const uint16_t* rows[PlaneCount] = {};
            for (int plane = 0; plane < planeCount; ++plane)
            {
                rows[plane] = reinterpret_cast<const uint16_t*>(
                    picture.frame->data[plane] + static_cast<ptrdiff_t>(y) * picture.frame->linesize[plane]);
            }
            const int64_t first = int64_t(y) * width;
            const int columns = static_cast<int>(std::min<int64_t>(width, end - first));
            for (int x = static_cast<int>(std::max<int64_t>(0, begin - first)); x < columns; ++x)
            {
                const int level[PlaneCount] = {rows[Y][x], rows[U][x], rows[V][x], alpha ? rows[A][x] : 0};
                const int64_t value = sum.of(level);
                const int t = observed(first + x, channel);
                if (0 == t && value >= unit)
                {
                    lowestWrapped = std::min(lowestWrapped, value);
                    continue;
                }
                if (std::min<int64_t>(255, std::max<int64_t>(0, value >> sum.shift)) != t)
                {
                    return false;
                }
                highestKept = std::max(highestKept, value);
            }
        }
        for (int wrap = 0; wrap + sum.shift < 31; ++wrap)
        {
            const int64_t limit = int64_t(1) << (31 - wrap);
            if (highestKept < limit && lowestWrapped >= limit && highest < 2 * limit && lowest >= -limit)
            {
                sum.wrap = wrap;
                return true;
            }
        }
        return false;
    };
    const auto inSweep = [&](int index, int channel)
    {
        return [&observed, index, channel, levels](int x0, int x1)
        { return observed(index * sweep + int64_t(x1) * levels + x0, channel); };
    };
    const auto constantOf = [](int64_t low, int64_t high) -> std::optional<int32_t>
    {
        if (low > high || std::abs(low) >= (int64_t(1) << 28))
        {
            return std::nullopt;
        }
        return static_cast<int32_t>(low);
    };
    const auto fitTwo = [&](int channel, int sweepIndex, Plane second, Sum& sum)
    {
        for (const Fit& fit : fitPlanes(inSweep(sweepIndex, channel), levels, seconds, step, sum.shift))
        {
            const std::optional<int32_t> constant = constantOf(fit.low, fit.high);
            if (!constant)
            {
                continue;
            }
            sum.weights[Y] = fit.weights[0];
            sum.weights[second] = fit.weights[1];
            sum.constant = *constant;
            if (fitWrap(channel, sweepIndex * sweep, (sweepIndex + 1) * sweep, sum))
            {
                return true;
            }
        }
        return false;
    };
    // Green's luma and V weights come from the first sweep, its luma and U weights from the
    // second, where the other chroma, at its middle, adds its weight times the middle to the
    // constant; both must agree.
    const auto fitGreen = [&](Sum& sum)
    {
        const std::vector<Fit> withV = fitPlanes(inSweep(0, Green), levels, seconds, step, sum.shift);
        const std::vector<Fit> withU = fitPlanes(inSweep(1, Green), levels, seconds, step, sum.shift);
        for (const Fit& v : withV)
        {
            for (const Fit& u : withU)
            {
                if (v.weights[0] != u.weights[0])
                {
                    continue;
                }
                const std::optional<int32_t> constant = constantOf(
                    std::max(v.low - int64_t(u.weights[1]) * mid, u.low - int64_t(v.weights[1]) * mid),
                    std::min(v.high - int64_t(u.weights[1]) * mid, u.high - int64_t(v.weights[1]) * mid));
                if (!constant)
                {
                    continue;
                }
                sum.weights[Y] = v.weights[0];
                sum.weights[U] = u.weights[1];
                sum.weights[V] = v.weights[1];
                sum.constant = *constant;
                if (fitWrap(Green, 0, 3 * sweep, sum))
                {
                    return true;
                }
            }
        }
        return false;
    };
    // Alpha from the first row of the first sweep, where it takes every level in turn.
    const auto fitAlpha = [&](Sum& sum)
    {
        if (!alpha)
        {
            sum.constant = 255 << sum.shift;
            return fitWrap(Alpha, 0, levels, sum);
        }
        for (const Fit& fit :
             fitPlanes([&observed](int x0, int) { return observed(x0, Alpha); }, levels, 1, 1, sum.shift))
        {
            const std::optional<int32_t> constant = constantOf(fit.low, fit.high);
            if (!constant)
            {
                continue;
            }
            sum.weights[A] = fit.weights[0];
            sum.constant = *constant;
            if (fitWrap(Alpha, 0, levels, sum))
            {
                return true;
            }
        }
        return false;
    };

    // The sums are fitted at the finest shift that keeps the weights within 16 bits, then
    // coarser ones.
    for (int shift = depth + 5; shift > depth + 1; --shift)
    {
        bool fitted = true;
        for (int channel = 0; channel < ChannelCount && fitted; ++channel)
        {
            Sum& sum = p.sums[channel];
            sum = Sum();
            sum.shift = shift;
            switch (channel)
            {
            case Red:
                fitted = fitTwo(Red, 0, V, sum);
                break;
            case Blue:
                fitted = fitTwo(Blue, 1, U, sum);
                break;
            case Green:
                fitted = fitGreen(sum);
                break;
            default:
                fitted = fitAlpha(sum);
                break;
            }
        }
        if (!fitted)
        {
            continue;
        }
        // The model is kept only where its own code gives every byte of the picture.
        const size_t rowByteCount = size_t(width) * 4;
        std::vector<uint8_t> converted(rowByteCount);
        bool exact = true;
        for (int y = 0; y < height && exact; ++y)
        {
            out->convert(*picture.frame, y, y + 1, converted.data(), rowByteCount);
            exact = 0 == std::memcmp(converted.data(), rgba.data() + y * rowByteCount, rowByteCount);
        }
        if (exact)
        {
            return out;
        }
    }
    return nullptr;
}

void ScalerModel444::Private::rowScalar(const uint16_t* const planes[PlaneCount], uint8_t* out,
                                        int first) const
{
    for (int x = first; x < width; ++x)
    {
        const int mask = (1 << depth) - 1;
        const int level[PlaneCount] = {planes[Y][x] & mask, planes[U][x] & mask, planes[V][x] & mask,
                                       alpha ? planes[A][x] & mask : 0};
        uint8_t* const pixel = out + 4 * x;
        for (int channel = 0; channel < ChannelCount; ++channel)
        {
            pixel[channel] = sums[channel].at(level);
        }
    }
}

#if defined(ZYL_SCALER_MODEL_AVX2)
namespace
{
//! A sum's numbers in vectors: the weights of the luma and U pairs, and of the V and alpha pairs,
//! as _mm256_madd_epi16 takes them.
struct SumVectors
{
    __m256i yu;
    __m256i va;
    __m256i constant;
    __m128i wrap;
    __m128i shift;
};

__attribute__((target("avx2"))) inline SumVectors vectorsOf(const Sum& sum)
{
    const auto pair = [](int32_t low, int32_t high)
    {
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                                    static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
    };
    return SumVectors{_mm256_set1_epi32(pair(sum.weights[Y], sum.weights[U])),
                      _mm256_set1_epi32(pair(sum.weights[V], sum.weights[A])),
                      _mm256_set1_epi32(sum.constant), _mm_cvtsi32_si128(sum.wrap),
                      _mm_cvtsi32_si128(sum.shift + sum.wrap)};
}

//! Sixteen levels, taken modulo the format's.
__attribute__((target("avx2"))) inline __m256i levelsOf(const uint16_t* values, __m256i mask)
{
    return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)), mask);
}

//! Eight pixels' values of a channel, from their luma and U levels and their V and alpha levels
//! in pairs.
__attribute__((target("avx2"))) inline __m256i valuesOf(const SumVectors& sum, __m256i yu, __m256i va)
{
    const __m256i total = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(yu, sum.yu), _mm256_madd_epi16(va, sum.va)), sum.constant);
    return _mm256_sra_epi32(_mm256_sll_epi32(total, sum.wrap), sum.shift);
}
} // namespace

template <bool hasAlpha>
__attribute__((target("avx2"))) void
ScalerModel444::Private::rowAVX2(const uint16_t* const planes[PlaneCount], uint8_t* out) const
{
    const __m256i mask = _mm256_set1_epi16(static_cast<int16_t>((1 << depth) - 1));
    const SumVectors r = vectorsOf(sums[Red]);
    const SumVectors g = vectorsOf(sums[Green]);
    const SumVectors b = vectorsOf(sums[Blue]);
    const SumVectors a = vectorsOf(sums[Alpha]);
    const __m256i opaque = _mm256_set1_epi16(255);
    int x = 0;
    for (; x + 16 <= width; x += 16)
    {
        const __m256i luma = levelsOf(planes[Y] + x, mask);
        const __m256i u = levelsOf(planes[U] + x, mask);
        const __m256i v = levelsOf(planes[V] + x, mask);
        const __m256i alpha = hasAlpha ? levelsOf(planes[A] + x, mask) : _mm256_setzero_si256();
        // Within each half of the vectors: the low pairs are pixels 0-3 (8-11), the high ones 4-7
        // (12-15), which packing puts back in order.
        const __m256i yuLow = _mm256_unpacklo_epi16(luma, u);
        const __m256i yuHigh = _mm256_unpackhi_epi16(luma, u);
        const __m256i vaLow = _mm256_unpacklo_epi16(v, alpha);
        const __m256i vaHigh = _mm256_unpackhi_epi16(v, alpha);
        const __m256i R = _mm256_packs_epi32(valuesOf(r, yuLow, vaLow), valuesOf(r, yuHigh, vaHigh));
        const __m256i G = _mm256_packs_epi32(valuesOf(g, yuLow, vaLow), valuesOf(g, yuHigh, vaHigh));
        const __m256i B = _mm256_packs_epi32(valuesOf(b, yuLow, vaLow), valuesOf(b, yuHigh, vaHigh));
        const __m256i A_ =
            hasAlpha ? _mm256_packs_epi32(valuesOf(a, yuLow, vaLow), valuesOf(a, yuHigh, vaHigh)) : opaque;
        // Packing clips to 0-255; within each half, R0-7 B0-7 and G0-7 A0-7, interleaved into
        // pixels 0-3 and 4-7 (8-11 and 12-15).
        const __m256i rb = _mm256_packus_epi16(R, B);
        const __m256i ga = _mm256_packus_epi16(G, A_);
        const __m256i rg = _mm256_unpacklo_epi8(rb, ga);
        const __m256i ba = _mm256_unpackhi_epi8(rb, ga);
        const __m256i low = _mm256_unpacklo_epi16(rg, ba);
        const __m256i high = _mm256_unpackhi_epi16(rg, ba);
        __m256i* const target = reinterpret_cast<__m256i*>(out + 4 * x);
        _mm256_storeu_si256(target, _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(target + 1, _mm256_permute2x128_si256(low, high, 0x31));
    }
    rowScalar(planes, out, x);
}
#endif

void ScalerModel444::convert(const AVFrame& picture, int y0, int y1, uint8_t* rgba, size_t rowByteCount) const
{
    const Private& p = *_p;
    for (int y = y0; y < y1; ++y, rgba += rowByteCount)
    {
        const uint16_t* planes[PlaneCount] = {};
        for (int plane = 0; plane < (p.alpha ? PlaneCount : A); ++plane)
        {
            planes[plane] = reinterpret_cast<const uint16_t*>(
                picture.data[plane] + static_cast<ptrdiff_t>(y) * picture.linesize[plane]);
        }
#if defined(ZYL_SCALER_MODEL_AVX2)
        if (p.avx2)
        {
            if (p.alpha)
            {
                p.rowAVX2<true>(planes, rgba);
            }
            else
            {
                p.rowAVX2<false>(planes, rgba);
            }
            continue;
        }
#endif
        p.rowScalar(planes, rgba, 0);
    }
}
} // namespace zyl::AV::IO::FFmpeg
