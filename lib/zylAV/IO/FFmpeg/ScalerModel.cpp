#include <zylAV/IO/FFmpeg/ScalerModel.h>

#include <zylAV/IO/FFmpeg/LearningPicture.h>
#include <zylAV/IO/FFmpeg/ScalerModel444.h>

extern "C"
{
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <random>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZYL_SCALER_MODEL_AVX2
#endif

namespace zyl::AV::IO::FFmpeg
{
namespace
{
struct Layout
{
    int depth = 0;
    //! 1 for 4:2:0: a chroma row serves two picture rows; 0 for 4:2:2.
    int rowShift = 0;
};

//! The formats whose conversion the model reproduces (8-bit ones of an even height: the scaler
//! interpolates the chroma of odd ones between neighbouring samples). Not 10-bit 4:2:0, whose
//! chroma it interpolates between rows (the model's check at learning fails for it).
bool getLayout(int format, Layout& out)
{
    switch (format)
    {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        out = Layout{8, 1};
        return true;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        out = Layout{8, 0};
        return true;
    case AV_PIX_FMT_YUV422P10LE:
        out = Layout{10, 0};
        return true;
    default:
        break;
    }
    return false;
}

//! The learning pictures are made at the picture's width, where the scaler may choose its code
//! by the width; narrower pictures are cheap to convert anyway.
const int minimumWidth = 256;

int64_t floorDivide(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

//! The bounds that observations put on a value, in 65536ths of an output level.
struct Bounds
{
    int64_t low = std::numeric_limits<int64_t>::min();
    int64_t high = std::numeric_limits<int64_t>::max();

    bool isClosed() const
    {
        return low != std::numeric_limits<int64_t>::min() && high != std::numeric_limits<int64_t>::max();
    }

    //! A channel came out as value (clipped to 0-255) for the bounded value plus base.
    void add(int64_t base, int value)
    {
        if (value > 0)
        {
            low = std::max(low, (int64_t(value) << 16) - base);
        }
        if (value < 255)
        {
            high = std::min(high, (int64_t(value) << 16) + 65535 - base);
        }
    }

    //! A whole number of steps within the bounds; false where there is none.
    bool pick(int64_t step, int64_t& out) const
    {
        if (low > high)
        {
            return false;
        }
        const int64_t n =
            low != std::numeric_limits<int64_t>::min() ? -floorDivide(-low, step) : floorDivide(high, step);
        out = n * step;
        return out >= low && out <= high && out > -(int64_t(1) << 28) && out < (int64_t(1) << 28);
    }
};

//! A line a + b i within the bounds at each index i; false where there is none. Its slope lies
//! between what the first and the last closed bounds allow.
bool fitLine(const std::vector<Bounds>& at, int64_t& a, int64_t& b)
{
    int first = -1;
    int last = -1;
    for (int i = 0; i < static_cast<int>(at.size()); ++i)
    {
        if (at[i].isClosed())
        {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    if (first < 0 || last <= first)
    {
        return false;
    }
    const int64_t span = last - first;
    const int64_t lowSlope = floorDivide(at[last].low - at[first].high, span);
    const int64_t highSlope = floorDivide(at[last].high - at[first].low, span) + 1;
    for (int64_t slope = lowSlope; slope <= highSlope; ++slope)
    {
        Bounds start;
        for (int i = 0; i < static_cast<int>(at.size()) && start.low <= start.high; ++i)
        {
            if (at[i].low != std::numeric_limits<int64_t>::min())
            {
                start.low = std::max(start.low, at[i].low - slope * i);
            }
            if (at[i].high != std::numeric_limits<int64_t>::max())
            {
                start.high = std::min(start.high, at[i].high - slope * i);
            }
        }
        if (start.low <= start.high)
        {
            a = start.low != std::numeric_limits<int64_t>::min() ? start.low : start.high;
            b = slope;
            return std::abs(a) < (int64_t(1) << 30) && std::abs(b) < (int64_t(1) << 20);
        }
    }
    return false;
}

inline uint8_t clip(int32_t value)
{
    return static_cast<uint8_t>(std::min(255, std::max(0, value >> 16)));
}

//! The chroma offsets of a channel: whole multiples of a step, their number on a line of the
//! chroma level's 8-bit index, which stops at a top index.
struct Line
{
    int32_t a = 0;
    int32_t b = 0;
    int32_t top = 0;

    int32_t at(int32_t index) const { return (a + b * std::min(index, top)) >> 16; }
};

//! The search both 16-bit lines fit by: at each shift, finest first, the multipliers within 256 of
//! the line's slope at that shift (`centreAt(shift)`, none where the shift cannot hold the line),
//! each handed to `tryMultiplier(shift, multiplier)` until one fits.
template <typename CentreAt, typename TryMultiplier>
bool searchMultipliers(CentreAt centreAt, TryMultiplier tryMultiplier)
{
    for (int shift = 15; shift >= 0; --shift)
    {
        const std::optional<int64_t> centre = centreAt(shift);
        if (!centre || *centre - 256 > 65535)
        {
            continue;
        }
        for (int64_t m = std::max<int64_t>(0, *centre - 256); m <= std::min<int64_t>(65535, *centre + 256);
             ++m)
        {
            if (tryMultiplier(shift, m))
            {
                return true;
            }
        }
    }
    return false;
}

//! A line's values at the 8-bit indices in 16-bit vector arithmetic: with x = (min(i, top) <<
//! inputShift) + offset and g(i) = ((x * multiplier) >> 16 (unsigned: the high half of the product) +
//! addend (modulo 65536)) >> shift (unsigned), the value is sign × (g(i) - bias) for every index.
//! Fitted to a model's line and checked on every index, so that the vector code gives the line's
//! values exactly.
//!
//! As for StepLine16 below, the floors compose: g(i) = floor((x × multiplier + 65536 × addend) /
//! 2^(16 + shift)), whose intercept the offset sets finer than the addend alone, which the indices
//! to 256 need (their shift of 7 leaves a coarser shift).
struct Line16
{
    int top = 255;
    int sign = 1;
    //! 8, or 7 where the indices reach 256.
    int inputShift = 8;
    int offset = 0;
    uint16_t multiplier = 0;
    uint16_t addend = 0;
    int shift = 0;
    int bias = 0;

    int at(int index) const
    {
        const uint32_t x = static_cast<uint32_t>((std::min(index, top) << inputShift) + offset);
        const uint32_t high = (x * multiplier) >> 16;
        return sign * (static_cast<int>(static_cast<uint16_t>(high + addend) >> shift) - bias);
    }

    //! Fits the values of the indices 0 to count - 1 (those beyond top equal to its) with the sign
    //! given, with offsets below the count given; false where no multiplier, addend and shift give
    //! them all.
    bool fit(const int32_t* values, int top_, int sign_, int count, int offsets)
    {
        top = top_;
        sign = sign_;
        inputShift = top > 255 ? 7 : 8;
        offsets = std::min(offsets, 65536 - (top << inputShift));
        int lowest = std::numeric_limits<int>::max();
        int highest = std::numeric_limits<int>::min();
        for (int i = 0; i < count; ++i)
        {
            lowest = std::min(lowest, sign * values[i]);
            highest = std::max(highest, sign * values[i]);
        }
        bias = -lowest;
        const double slope = double(sign * (values[top] - values[0])) / double(top);
        const auto centreAt = [&](int shift_) -> std::optional<int64_t>
        {
            if ((int64_t(highest - lowest) + 1) << shift_ > 65536)
            {
                return std::nullopt;
            }
            return std::llround(slope * double((int64_t(65536) >> inputShift) << shift_));
        };
        const auto tryMultiplier = [&](int shift_, int64_t m)
        {
            const int64_t unit = int64_t(1) << (16 + shift_);
            // The intercepts e that give every index's value from (i << inputShift) × m + e.
            int64_t low = std::numeric_limits<int64_t>::min();
            int64_t high = std::numeric_limits<int64_t>::max();
            for (int i = 0; i <= top && low <= high; ++i)
            {
                const int64_t line = (int64_t(i) << inputShift) * m;
                const int64_t wanted = int64_t(sign * values[i] + bias) * unit;
                low = std::max(low, wanted - line);
                high = std::min(high, wanted + unit - 1 - line);
            }
            // An offset and an addend that make such an intercept.
            for (int o = 0; o < offsets && low <= high; ++o)
            {
                const int64_t a = -floorDivide(o * m - low, 65536);
                if (o * m + 65536 * a > high)
                {
                    continue;
                }
                shift = shift_;
                offset = o;
                multiplier = static_cast<uint16_t>(m);
                addend = static_cast<uint16_t>(a & 0xffff);
                bool exact = true;
                for (int i = 0; i < count && exact; ++i)
                {
                    exact = at(i) == values[i];
                }
                if (exact)
                {
                    return true;
                }
            }
            return false;
        };
        return searchMultipliers(centreAt, tryMultiplier);
    }
};

//! A line of whole luma steps, clipped: clip(floor((base + n × step) / 65536)) for n from low to
//! high, in 16-bit vector arithmetic: with x = ((n - low) << inputShift) + offset, the high half
//! of x × multiplier (unsigned), less subtrahend (saturating at 0), >> shift, then packed to 8 bits
//! with saturation. Fitted and checked on every n, as Line16.
//!
//! The floors of the high half and of the shift compose into one: the value is floor((x ×
//! multiplier - 65536 × subtrahend) / 2^(16 + shift)), a line in n whose slope is multiplier <<
//! inputShift and whose intercept, offset × multiplier - 65536 × subtrahend, the offset sets in
//! steps much finer than the subtrahend's alone; only the n that land between 0 and 255 bound it
//! on both sides.
struct StepLine16
{
    int low = 0;
    int inputShift = 0;
    int offset = 0;
    uint16_t multiplier = 0;
    uint16_t subtrahend = 0;
    int shift = 0;

    int at(int n) const
    {
        const uint32_t x = static_cast<uint32_t>(((n - low) << inputShift) + offset);
        const int high = static_cast<int>((x * multiplier) >> 16);
        const int16_t packed =
            static_cast<int16_t>(static_cast<uint16_t>(std::max(0, high - int(subtrahend)) >> shift));
        return std::min<int>(255, std::max<int>(0, packed));
    }

    bool fit(int64_t base, int64_t step, int low_, int high_)
    {
        low = low_;
        // The widest x that stays within 16 bits with an offset below 1 << inputShift.
        for (inputShift = 0; (int64_t(high_ - low_) + 1) << (inputShift + 1) <= 65536; ++inputShift)
        {
        }
        const auto wanted = [&](int n) { return (base + int64_t(n) * step) >> 16; };
        const int64_t offsets = int64_t(1) << inputShift;
        const int64_t maxOffset =
            std::min<int64_t>(offsets - 1, 65535 - (int64_t(high_ - low_) << inputShift));
        const auto centreAt = [&](int shift_) -> std::optional<int64_t> {
            return std::llround(double(step) * double(int64_t(1) << shift_) /
                                double(int64_t(1) << inputShift));
        };
        const auto tryMultiplier = [&](int shift_, int64_t m)
        {
            const int64_t unit = int64_t(1) << (16 + shift_);
            // The intercepts e that give every n's clipped value from (n - low) × slope + e.
            const int64_t slope = m << inputShift;
            int64_t lowest = std::numeric_limits<int64_t>::min();
            int64_t highest = std::numeric_limits<int64_t>::max();
            for (int n = low; n <= high_ && lowest <= highest; ++n)
            {
                const int64_t line = int64_t(n - low) * slope;
                const int64_t t = wanted(n);
                // The ends are clipped: 0 and 255 bound the line on one side only.
                if (t <= 0)
                {
                    highest = std::min(highest, unit - 1 - line);
                }
                else if (t >= 255)
                {
                    // At least 255, and not beyond the signed 16 bits that packing reads.
                    lowest = std::max(lowest, 255 * unit - line);
                    highest = std::min(highest, 32768 * unit - 1 - line);
                }
                else
                {
                    lowest = std::max(lowest, t * unit - line);
                    highest = std::min(highest, (t + 1) * unit - 1 - line);
                }
            }
            // An offset and a subtrahend that make such an intercept.
            for (int64_t o = 0; o <= maxOffset && lowest <= highest; ++o)
            {
                const int64_t s = std::max<int64_t>(0, floorDivide(o * m - highest + 65535, 65536));
                if (s <= 65535 && o * m - 65536 * s >= lowest)
                {
                    shift = shift_;
                    offset = static_cast<int>(o);
                    multiplier = static_cast<uint16_t>(m);
                    subtrahend = static_cast<uint16_t>(s);
                    bool exact = true;
                    for (int n = low; n <= high_ && exact; ++n)
                    {
                        exact = at(n) == std::min<int64_t>(255, std::max<int64_t>(0, wanted(n)));
                    }
                    if (exact)
                    {
                        return true;
                    }
                }
            }
            return false;
        };
        return searchMultipliers(centreAt, tryMultiplier);
    }
};
} // namespace

struct ScalerModel::Private
{
    //! The model of 10- and 12-bit 4:4:4, which the scaler converts at full precision, where it is
    //! one.
    std::unique_ptr<const ScalerModel444> full;

    Layout layout;
    int width = 0;
    bool avx2 = false;

    //! A sample level's 8-bit index: (level + rounding) >> shift.
    int32_t rounding = 0;
    int32_t shift = 0;
    //! The luma line: base + index * step, in 65536ths of an output level; a channel is (luma +
    //! its chroma offsets) >> 16, clipped.
    int32_t base = 0;
    int32_t step = 0;
    //! Chroma offsets are whole multiples of this.
    int32_t multiple = 0;
    enum Offset
    {
        Red,
        GreenU,
        GreenV,
        Blue,
        OffsetCount
    };
    Line lines[OffsetCount];

    //! Where the offsets are whole output levels and the samples 8-bit: the luma line's values
    //! and the offsets' counts in 16-bit vector arithmetic (exact), for the quicker kernel.
    bool lanes16 = false;
    Line16 luma16;
    Line16 lines16[OffsetCount];

    //! Where the offsets are whole luma steps (the scaler's tables): the offsets' counts and the
    //! clipped luma line of the steps in 16-bit vector arithmetic (exact).
    bool steps16 = false;
    Line16 counts16[OffsetCount];
    StepLine16 stepLine16;

    //! The same, a table a level, for the scalar code.
    std::vector<int32_t> luma;
    std::vector<int32_t> offsets[OffsetCount];

    int32_t index(int32_t level) const { return (level + rounding) >> shift; }

    //! Each chroma sample's offsets of red, green and blue.
    template <typename T> void chromaRow(const T* u, const T* v, int32_t* out[3]) const;
    template <typename T> void lumaRow(const T* y, const int32_t* const chroma[3], uint8_t* out) const;
#if defined(ZYL_SCALER_MODEL_AVX2)
    template <typename T> int chromaRowAVX2(const T* u, const T* v, int32_t* out[3]) const;
    template <typename T> int lumaRowAVX2(const T* y, const int32_t* const chroma[3], uint8_t* out) const;
    //! One or two 8-bit picture rows that share a chroma row, in 16-bit lanes.
    template <int rowCount>
    void rows8AVX2(const uint8_t* u, const uint8_t* v, const uint8_t* const y[2],
                   uint8_t* const out[2]) const;
    //! The same where the offsets are whole output levels.
    template <int rowCount, bool streamed>
    void rows16AVX2(const uint8_t* u, const uint8_t* v, const uint8_t* const y[2],
                    uint8_t* const out[2]) const;
    //! The same where the offsets are whole luma steps, for 8-bit and 10-bit samples.
    template <typename T, int rowCount, bool streamed>
    void rowsSteps16AVX2(const T* u, const T* v, const T* const y[2], uint8_t* const out[2]) const;
    //! One of the two above, with stores round the caches where the rows allow them.
    template <typename T, int rowCount>
    void rowsSteps16AVX2(const T* u, const T* v, const T* const y[2], uint8_t* const out[2]) const;
#endif
    //! The same from the tables, from the pixel first.
    template <typename T>
    void rowsScalar(const T* u, const T* v, const T* const y[2], uint8_t* const out[2], int rowCount,
                    int first) const;
};

ScalerModel::ScalerModel() : _p(new Private) {}

ScalerModel::~ScalerModel() {}

bool ScalerModel::isQuickerThanScaler() const
{
    // The scaler converts 8-bit 4:2:0 and 4:2:2 with vector code of its own, quicker than the
    // model's 32-bit arithmetic, slower than its 16-bit; in 4:2:2, where each chroma row serves
    // one picture row only, the kernel of whole luma steps is no quicker than the scaler.
    const Private& p = *_p;
    return p.full || p.layout.depth > 8 || (p.avx2 && (p.lanes16 || (p.steps16 && p.layout.rowShift > 0)));
}

bool ScalerModel::isIn16BitLanes() const
{
    return _p->full || _p->lanes16 || _p->steps16;
}

bool ScalerModel::isCandidate(int format, int width, int height)
{
    Layout layout;
    return ScalerModel444::isCandidate(format, width, height) ||
           (getLayout(format, layout) && width >= minimumWidth && 0 == width % 2 && height > 0 &&
            0 == height % (1 << layout.rowShift) && (layout.depth > 8 || 0 == height % 2));
}

std::shared_ptr<const ScalerModel> ScalerModel::learn(int format, int width, const Reference& reference)
{
    if (ScalerModel444::isCandidate(format, width, 1))
    {
        auto full = ScalerModel444::learn(format, width, reference);
        if (!full)
        {
            return nullptr;
        }
        std::shared_ptr<ScalerModel> out(new ScalerModel);
        out->_p->full = std::move(full);
        return out;
    }
    Layout layout;
    if (!getLayout(format, layout) || width < minimumWidth || width % 2 != 0)
    {
        return nullptr;
    }
    std::shared_ptr<ScalerModel> out(new ScalerModel);
    Private& p = *out->_p;
    p.layout = layout;
    p.width = width;
#if defined(ZYL_SCALER_MODEL_AVX2)
    p.avx2 = __builtin_cpu_supports("avx2");
#endif
    const int levels = 1 << layout.depth;
    const int mid = levels / 2;
    // The levels that the scaler rounds to one 8-bit index.
    p.shift = layout.depth - 8;
    p.rounding = p.shift > 0 ? 1 << (p.shift - 1) : 0;
    const int indexCount = p.index(levels - 1) + 1;

    // A luma level of each 8-bit index beside every level of U (V at its middle), then beside
    // every level of V. The pixels that share a chroma sample (two, or four in 4:2:0) take
    // consecutive indices. (The noise below has every luma level.)
    const auto lumaOf = [&](int index) { return std::min(levels - 1, index << p.shift); };
    const int shared = 2 << layout.rowShift;
    const int chromaWidth = width / 2;
    const int groupsPerSweep = (indexCount + shared - 1) / shared;
    const int groupCount = 2 * levels * groupsPerSweep;
    // An even height, as the pictures' (isCandidate).
    const int chromaRows = ((groupCount + chromaWidth - 1) / chromaWidth + 1) & ~1;
    const int height = chromaRows << layout.rowShift;
    const auto place = [&](int group, int member, int& x, int& y)
    {
        x = 2 * (group % chromaWidth) + (member & 1);
        y = ((group / chromaWidth) << layout.rowShift) + (member >> 1);
    };
    LearningPicture sweeps(format, width, height);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            sweeps.set(0, x, y, 0, layout.depth);
        }
    }
    for (int y = 0; y < chromaRows; ++y)
    {
        for (int x = 0; x < chromaWidth; ++x)
        {
            sweeps.set(1, x, y, mid, layout.depth);
            sweeps.set(2, x, y, mid, layout.depth);
        }
    }
    for (int group = 0; group < groupCount; ++group)
    {
        const int sweep = group / groupsPerSweep;
        const int level = sweep % levels;
        const bool isV = sweep >= levels;
        for (int member = 0; member < shared; ++member)
        {
            int x = 0;
            int y = 0;
            place(group, member, x, y);
            const int index = (group % groupsPerSweep) * shared + member;
            sweeps.set(0, x, y, index < indexCount ? lumaOf(index) : 0, layout.depth);
        }
        const int cx = group % chromaWidth;
        const int cy = group / chromaWidth;
        sweeps.set(1, cx, cy, isV ? mid : level, layout.depth);
        sweeps.set(2, cx, cy, isV ? level : mid, layout.depth);
    }
    std::vector<uint8_t> rgba;
    if (!reference(*sweeps.frame, rgba) || rgba.size() != size_t(width) * height * 4)
    {
        return nullptr;
    }
    const auto observed = [&](int sweep, int luma, int channel)
    {
        int x = 0;
        int y = 0;
        place(sweep * groupsPerSweep + luma / shared, luma % shared, x, y);
        return rgba[(size_t(y) * width + x) * 4 + channel];
    };

    // Red beside the middle chroma gives the luma line, clipped; it must rise from 0 to 255
    // within the levels, so that it is clipped at both ends beyond them.
    std::vector<Bounds> lumaBounds(indexCount);
    for (int index = 0; index < indexCount; ++index)
    {
        if (p.index(lumaOf(index)) != index)
        {
            return nullptr;
        }
        lumaBounds[index].add(0, observed(mid, index, 0));
    }
    int64_t base = 0;
    int64_t step = 0;
    if (observed(mid, 0, 0) != 0 || observed(mid, indexCount - 1, 0) != 255 ||
        !fitLine(lumaBounds, base, step) || step <= 0)
    {
        return nullptr;
    }
    p.base = static_cast<int32_t>(base);
    p.step = static_cast<int32_t>(step);

    // Each chroma level's offset, by channel, within the bounds of every luma level beside it.
    std::vector<Bounds> bounds(size_t(Private::OffsetCount) * levels);
    for (int level = 0; level < levels; ++level)
    {
        for (int index = 0; index < indexCount; ++index)
        {
            const int64_t line = base + index * step;
            bounds[size_t(Private::GreenU) * levels + level].add(line, observed(level, index, 1));
            bounds[size_t(Private::Blue) * levels + level].add(line, observed(level, index, 2));
            bounds[size_t(Private::Red) * levels + level].add(line, observed(levels + level, index, 0));
            bounds[size_t(Private::GreenV) * levels + level].add(line, observed(levels + level, index, 1));
        }
    }
    // The offsets are whole steps of the line (the scaler's tables are indexed by the sum) or
    // whole output levels (its vector code adds clipped terms), and lie on a line of the chroma
    // index that may stop short of the last; green's U and V parts add up.
    const auto fitOffsets = [&](int64_t multiple)
    {
        for (int which = 0; which < Private::OffsetCount; ++which)
        {
            std::vector<int64_t> counts(indexCount, std::numeric_limits<int64_t>::min());
            for (int level = 0; level < levels; ++level)
            {
                int64_t offset = 0;
                if (!bounds[size_t(which) * levels + level].pick(multiple, offset))
                {
                    return false;
                }
                int64_t& count = counts[p.index(level)];
                if (count != std::numeric_limits<int64_t>::min() && count != offset / multiple)
                {
                    return false;
                }
                count = offset / multiple;
            }
            if (Private::GreenV == which)
            {
                const int64_t middle = counts[p.index(mid)];
                for (int64_t& count : counts)
                {
                    count -= middle;
                }
            }
            bool fitted = false;
            for (const int top : {indexCount - 1, indexCount - 2})
            {
                std::vector<Bounds> at(top + 1);
                for (int i = 0; i <= top; ++i)
                {
                    at[i].low = counts[i] * 65536;
                    at[i].high = counts[i] * 65536 + 65535;
                }
                int64_t a = 0;
                int64_t b = 0;
                if (fitLine(at, a, b))
                {
                    Line& line = p.lines[which];
                    line = Line{static_cast<int32_t>(a), static_cast<int32_t>(b), top};
                    fitted = true;
                    for (int i = top + 1; i < indexCount && fitted; ++i)
                    {
                        fitted = line.at(i) == counts[i];
                    }
                    if (fitted)
                    {
                        break;
                    }
                }
            }
            if (!fitted)
            {
                return false;
            }
        }
        return true;
    };
    if (fitOffsets(step))
    {
        p.multiple = p.step;
    }
    else if (fitOffsets(65536))
    {
        p.multiple = 65536;
    }
    else
    {
        return nullptr;
    }
    p.luma.resize(levels);
    for (int level = 0; level < levels; ++level)
    {
        p.luma[level] = p.base + p.index(level) * p.step;
        for (int which = 0; which < Private::OffsetCount; ++which)
        {
            p.offsets[which].resize(levels);
            p.offsets[which][level] = p.lines[which].at(p.index(level)) * p.multiple;
        }
    }

    if (8 == layout.depth && 65536 == p.multiple)
    {
        int32_t values[256];
        for (int i = 0; i < 256; ++i)
        {
            values[i] = (p.base + i * p.step) >> 16;
        }
        p.lanes16 = p.luma16.fit(values, 255, 1, 256, 1);
        for (int which = 0; which < Private::OffsetCount && p.lanes16; ++which)
        {
            for (int i = 0; i < 256; ++i)
            {
                values[i] = p.lines[which].at(i);
            }
            // Red rises with V, blue with U, green falls with both (in every matrix). The kernel
            // does not clip the indices: a line that stops short of the last fits only where its
            // values happen to give the flat end.
            p.lanes16 = p.lines16[which].fit(
                values, 255, Private::GreenU == which || Private::GreenV == which ? -1 : 1, 256, 1);
        }
    }

    if (p.multiple == p.step && (8 == layout.depth || (0 == layout.rowShift && 257 == indexCount)))
    {
        int32_t values[257];
        int lowest[Private::OffsetCount];
        int highest[Private::OffsetCount];
        p.steps16 = true;
        for (int which = 0; which < Private::OffsetCount && p.steps16; ++which)
        {
            for (int i = 0; i < indexCount; ++i)
            {
                values[i] = p.lines[which].at(i);
            }
            Line16& line = p.counts16[which];
            p.steps16 =
                line.fit(values, p.lines[which].top,
                         Private::GreenU == which || Private::GreenV == which ? -1 : 1, indexCount, 256);
            lowest[which] = *std::min_element(values, values + indexCount);
            highest[which] = *std::max_element(values, values + indexCount);
        }
        if (p.steps16)
        {
            const int low = std::min({lowest[Private::Red], lowest[Private::GreenU] + lowest[Private::GreenV],
                                      lowest[Private::Blue]});
            const int high =
                indexCount - 1 +
                std::max({highest[Private::Red], highest[Private::GreenU] + highest[Private::GreenV],
                          highest[Private::Blue]});
            p.steps16 = p.stepLine16.fit(p.base, p.step, low, high);
        }
    }

    // The model is kept only where it gives the scaler's bytes for the learning pictures and for
    // noise, in which every pixel has chroma of its own.
    const auto matches = [&](const LearningPicture& picture, const std::vector<uint8_t>& expected)
    {
        std::vector<uint8_t> converted(expected.size());
        out->convert(*picture.frame, 0, picture.frame->height, converted.data(), size_t(width) * 4);
        return converted == expected;
    };
    if (!matches(sweeps, rgba))
    {
        return nullptr;
    }
    const int noiseHeight = std::max(2, ((1 << 18) / width + 1) & ~1);
    LearningPicture noise(format, width, noiseHeight);
    std::mt19937 random(1);
    for (int plane = 0; plane < 3; ++plane)
    {
        const int rows = plane > 0 ? noiseHeight >> layout.rowShift : noiseHeight;
        const int columns = plane > 0 ? chromaWidth : width;
        for (int y = 0; y < rows; ++y)
        {
            for (int x = 0; x < columns; ++x)
            {
                // Luma through every level in turn, chroma at random.
                const int level = 0 == plane ? (y * width + x) % levels : static_cast<int>(random() % levels);
                noise.set(plane, x, y, level, layout.depth);
            }
        }
    }
    if (!reference(*noise.frame, rgba) || !matches(noise, rgba))
    {
        return nullptr;
    }
    return out;
}

template <typename T> void ScalerModel::Private::chromaRow(const T* u, const T* v, int32_t* out[3]) const
{
    const int mask = static_cast<int>(luma.size()) - 1;
    int x = 0;
#if defined(ZYL_SCALER_MODEL_AVX2)
    if (avx2)
    {
        x = chromaRowAVX2(u, v, out);
    }
#endif
    for (; x < width / 2; ++x)
    {
        const int cu = u[x] & mask;
        const int cv = v[x] & mask;
        out[0][x] = offsets[Red][cv];
        out[1][x] = offsets[GreenU][cu] + offsets[GreenV][cv];
        out[2][x] = offsets[Blue][cu];
    }
}

template <typename T>
void ScalerModel::Private::lumaRow(const T* y, const int32_t* const chroma[3], uint8_t* out) const
{
    const int mask = static_cast<int>(luma.size()) - 1;
    int x = 0;
#if defined(ZYL_SCALER_MODEL_AVX2)
    if (avx2)
    {
        x = lumaRowAVX2(y, chroma, out);
    }
#endif
    for (; x < width; ++x)
    {
        const int c = x / 2;
        const int32_t l = luma[y[x] & mask];
        out[4 * x + 0] = clip(l + chroma[0][c]);
        out[4 * x + 1] = clip(l + chroma[1][c]);
        out[4 * x + 2] = clip(l + chroma[2][c]);
        out[4 * x + 3] = 255;
    }
}

#if defined(ZYL_SCALER_MODEL_AVX2)
namespace
{
//! Eight samples widened to 32 bits and kept within the format's levels.
__attribute__((target("avx2"))) inline __m256i widen(const uint8_t* values, __m256i)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values)));
}

__attribute__((target("avx2"))) inline __m256i widen(const uint16_t* values, __m256i mask)
{
    return _mm256_and_si256(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values))),
                            mask);
}

//! Eight pixels from their luma and chroma offsets, clipped and stored as RGBA.
__attribute__((target("avx2"))) inline void store(uint8_t* out, __m256i l, __m256i r, __m256i g, __m256i b)
{
    const __m256i alpha = _mm256_set1_epi32(255);
    const __m256i rg = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(l, r), 16),
                                          _mm256_srai_epi32(_mm256_add_epi32(l, g), 16));
    const __m256i ba = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(l, b), 16), alpha);
    // Within each half: R0-3 G0-3 B0-3 A0-3, to R0 G0 B0 A0 R1 ...
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12,
                                           1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_shuffle_epi8(_mm256_packus_epi16(rg, ba), order));
}

//! Eight pixels' values on the luma line.
__attribute__((target("avx2"))) inline __m256i lumaOf(__m256i levels, __m256i round, __m128i shift,
                                                      __m256i step, __m256i base)
{
    const __m256i index = _mm256_sra_epi32(_mm256_add_epi32(levels, round), shift);
    return _mm256_add_epi32(_mm256_mullo_epi32(index, step), base);
}

//! A line of chroma offsets, its numbers in vectors.
struct LineVectors
{
    __m256i top;
    __m256i a;
    __m256i b;
};

__attribute__((target("avx2"))) inline LineVectors vectorsOf(const Line& line)
{
    return LineVectors{_mm256_set1_epi32(line.top), _mm256_set1_epi32(line.a), _mm256_set1_epi32(line.b)};
}

//! A line's offsets for eight 8-bit indices.
__attribute__((target("avx2"))) inline __m256i offsetsOf(const LineVectors& line, __m256i index,
                                                         __m256i multiple)
{
    const __m256i top = _mm256_min_epi32(index, line.top);
    const __m256i count = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(top, line.b), line.a), 16);
    return _mm256_mullo_epi32(count, multiple);
}
} // namespace

template <typename T>
__attribute__((target("avx2"))) int ScalerModel::Private::chromaRowAVX2(const T* u, const T* v,
                                                                        int32_t* out[3]) const
{
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(luma.size()) - 1);
    const __m256i round = _mm256_set1_epi32(rounding);
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i m = _mm256_set1_epi32(multiple);
    const LineVectors r = vectorsOf(lines[Red]);
    const LineVectors gu = vectorsOf(lines[GreenU]);
    const LineVectors gv = vectorsOf(lines[GreenV]);
    const LineVectors b = vectorsOf(lines[Blue]);
    int32_t* const red = out[0];
    int32_t* const green = out[1];
    int32_t* const blue = out[2];
    const int end = width / 2;
    int x = 0;
    for (; x + 8 <= end; x += 8)
    {
        const __m256i cu = _mm256_sra_epi32(_mm256_add_epi32(widen(u + x, mask), round), count);
        const __m256i cv = _mm256_sra_epi32(_mm256_add_epi32(widen(v + x, mask), round), count);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(red + x), offsetsOf(r, cv, m));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(green + x),
                            _mm256_add_epi32(offsetsOf(gu, cu, m), offsetsOf(gv, cv, m)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(blue + x), offsetsOf(b, cu, m));
    }
    return x;
}

template <typename T>
__attribute__((target("avx2"))) int
ScalerModel::Private::lumaRowAVX2(const T* y, const int32_t* const chroma[3], uint8_t* out) const
{
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(luma.size()) - 1);
    const __m256i round = _mm256_set1_epi32(rounding);
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i lumaStep = _mm256_set1_epi32(step);
    const __m256i lumaBase = _mm256_set1_epi32(base);
    const __m256i firstPairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i secondPairs = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    const int32_t* const red = chroma[0];
    const int32_t* const green = chroma[1];
    const int32_t* const blue = chroma[2];
    const int end = width;
    int x = 0;
    for (; x + 16 <= end; x += 16)
    {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(red + x / 2));
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(green + x / 2));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + x / 2));
        store(out + 4 * x, lumaOf(widen(y + x, mask), round, count, lumaStep, lumaBase),
              _mm256_permutevar8x32_epi32(r, firstPairs), _mm256_permutevar8x32_epi32(g, firstPairs),
              _mm256_permutevar8x32_epi32(b, firstPairs));
        store(out + 4 * x + 32, lumaOf(widen(y + x + 8, mask), round, count, lumaStep, lumaBase),
              _mm256_permutevar8x32_epi32(r, secondPairs), _mm256_permutevar8x32_epi32(g, secondPairs),
              _mm256_permutevar8x32_epi32(b, secondPairs));
    }
    return x;
}

namespace
{
//! A Line16's numbers in vectors.
struct Line16Vectors
{
    __m256i multiplier;
    __m256i addend;
    __m128i shift;
    __m256i offset;
};

__attribute__((target("avx2"))) inline Line16Vectors vectorsOf(const Line16& line)
{
    return Line16Vectors{_mm256_set1_epi16(static_cast<int16_t>(line.multiplier)),
                         _mm256_set1_epi16(static_cast<int16_t>(line.addend)), _mm_cvtsi32_si128(line.shift),
                         _mm256_set1_epi16(static_cast<int16_t>(line.offset))};
}

//! The line's g of sixteen indices, each in the high byte of its lane.
__attribute__((target("avx2"))) inline __m256i valuesOf(const Line16Vectors& line, __m256i high)
{
    return _mm256_srl_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(high, line.multiplier), line.addend),
                            line.shift);
}

//! A chroma row's offsets, each given to the two pixels that share it: the low and the high
//! sixteen pixels of a group of thirty-two, in the order the luma is loaded.
struct Paired
{
    __m256i low;
    __m256i high;
};

__attribute__((target("avx2"))) inline Paired paired(__m256i offsets)
{
    return Paired{_mm256_unpacklo_epi16(offsets, offsets), _mm256_unpackhi_epi16(offsets, offsets)};
}

//! Whether rows can be stored round the caches: each of their groups of thirty-two pixels lies
//! on whole 32-byte lines.
inline bool isStreamable(const uint8_t* const out[2])
{
    return 0 == (reinterpret_cast<uintptr_t>(out[0]) & 31) && 0 == (reinterpret_cast<uintptr_t>(out[1]) & 31);
}

//! Thirty-two pixels of the packed channels, in the order loaded, stored as RGBA. A picture is
//! written once and read long after, by the player or the next stage, when its lines have left
//! the caches: stores that go round the caches (streamed) spare the read of each line before it
//! is written, and leave the caches to the decoder, whose threads share them. They are not
//! ordered with the other stores: the kernels fence them before the rows are handed on.
template <bool streamed>
__attribute__((target("avx2"))) inline void storePixels(uint8_t* out, __m256i R, __m256i G, __m256i B)
{
    const __m256i alpha = _mm256_set1_epi8(-1);
    const __m256i rgLow = _mm256_unpacklo_epi8(R, G);
    const __m256i rgHigh = _mm256_unpackhi_epi8(R, G);
    const __m256i baLow = _mm256_unpacklo_epi8(B, alpha);
    const __m256i baHigh = _mm256_unpackhi_epi8(B, alpha);
    __m256i* const target = reinterpret_cast<__m256i*>(out);
    const __m256i pixels[4] = {_mm256_unpacklo_epi16(rgLow, baLow), _mm256_unpackhi_epi16(rgLow, baLow),
                               _mm256_unpacklo_epi16(rgHigh, baHigh), _mm256_unpackhi_epi16(rgHigh, baHigh)};
    for (int i = 0; i < 4; ++i)
    {
        if constexpr (streamed)
        {
            _mm256_stream_si256(target + i, pixels[i]);
        }
        else
        {
            _mm256_storeu_si256(target + i, pixels[i]);
        }
    }
}

} // namespace

template <int rowCount>
void ScalerModel::Private::rows8AVX2(const uint8_t* u, const uint8_t* v, const uint8_t* const y[2],
                                     uint8_t* const out[2]) const
{
    if (!lanes16)
    {
        rowsSteps16AVX2<uint8_t, rowCount>(u, v, y, out);
    }
    else
    {
        if (isStreamable(out))
        {
            rows16AVX2<rowCount, true>(u, v, y, out);
        }
        else
        {
            rows16AVX2<rowCount, false>(u, v, y, out);
        }
    }
}

template <int rowCount, bool streamed>
__attribute__((target("avx2"))) void ScalerModel::Private::rows16AVX2(const uint8_t* u, const uint8_t* v,
                                                                      const uint8_t* const y[2],
                                                                      uint8_t* const out[2]) const
{
    const Line16Vectors l = vectorsOf(luma16);
    const Line16Vectors r = vectorsOf(lines16[Red]);
    const Line16Vectors gu = vectorsOf(lines16[GreenU]);
    const Line16Vectors gv = vectorsOf(lines16[GreenV]);
    const Line16Vectors b = vectorsOf(lines16[Blue]);
    // Each sum of luma and chroma values carries the biases of both, taken off the chroma's.
    const __m256i redBias = _mm256_set1_epi16(static_cast<int16_t>(-lines16[Red].bias - luma16.bias));
    const __m256i greenBias =
        _mm256_set1_epi16(static_cast<int16_t>(lines16[GreenU].bias + lines16[GreenV].bias - luma16.bias));
    const __m256i blueBias = _mm256_set1_epi16(static_cast<int16_t>(-lines16[Blue].bias - luma16.bias));
    const __m256i zero = _mm256_setzero_si256();
    // The luma of 32 pixels is loaded in the order (by groups of four pixels) 0 2 4 6 | 1 3 5 7,
    // so that the interleave below, within each half of the vectors, ends with whole groups
    // of eight pixels in order; the chroma in the same order: samples (by pairs) 0 2 4 6 1 3 5 7.
    const __m256i lumaOrder = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    // Each chroma sample goes to the high byte of its lane (-1 clears the low byte), from the
    // sixteen samples in both halves.
    const __m256i chromaOrder = _mm256_setr_epi8(-1, 0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1,
                                                 2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15);
    const int end = width & ~31;
    uint8_t* const first = out[0];
    uint8_t* const second = out[1];
    const uint8_t* const firstLuma = y[0];
    const uint8_t* const secondLuma = y[1];
    for (int x = 0; x < end; x += 32)
    {
        // Sixteen chroma samples' offsets, each for the two pixels that share it, in the order
        // of the luma's unpacked halves.
        const __m256i cu = _mm256_shuffle_epi8(
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2))),
            chromaOrder);
        const __m256i cv = _mm256_shuffle_epi8(
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2))),
            chromaOrder);
        const __m256i red = _mm256_add_epi16(valuesOf(r, cv), redBias);
        const __m256i green =
            _mm256_sub_epi16(_mm256_sub_epi16(greenBias, valuesOf(gu, cu)), valuesOf(gv, cv));
        const __m256i blue = _mm256_add_epi16(valuesOf(b, cu), blueBias);
        const Paired redOf = paired(red);
        const Paired greenOf = paired(green);
        const Paired blueOf = paired(blue);
        for (int row = 0; row < rowCount; ++row)
        {
            const uint8_t* const luma = row > 0 ? secondLuma : firstLuma;
            uint8_t* const rgba = row > 0 ? second : first;
            const __m256i levels = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + x)), lumaOrder);
            const __m256i lumaLow = valuesOf(l, _mm256_unpacklo_epi8(zero, levels));
            const __m256i lumaHigh = valuesOf(l, _mm256_unpackhi_epi8(zero, levels));
            // Packing clips to 0-255 and puts the pixels back in the order loaded.
            const __m256i R = _mm256_packus_epi16(_mm256_add_epi16(lumaLow, redOf.low),
                                                  _mm256_add_epi16(lumaHigh, redOf.high));
            const __m256i G = _mm256_packus_epi16(_mm256_add_epi16(lumaLow, greenOf.low),
                                                  _mm256_add_epi16(lumaHigh, greenOf.high));
            const __m256i B = _mm256_packus_epi16(_mm256_add_epi16(lumaLow, blueOf.low),
                                                  _mm256_add_epi16(lumaHigh, blueOf.high));
            storePixels<streamed>(rgba + 4 * x, R, G, B);
        }
    }
    if constexpr (streamed)
    {
        _mm_sfence();
    }
    rowsScalar(u, v, y, out, rowCount, end);
}

namespace
{
//! Sixteen samples in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i samplesOf(const uint8_t* values)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
}

__attribute__((target("avx2"))) inline __m256i samplesOf(const uint16_t* values)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
}
} // namespace

template <typename T, int rowCount>
void ScalerModel::Private::rowsSteps16AVX2(const T* u, const T* v, const T* const y[2],
                                           uint8_t* const out[2]) const
{
    if (isStreamable(out))
    {
        rowsSteps16AVX2<T, rowCount, true>(u, v, y, out);
    }
    else
    {
        rowsSteps16AVX2<T, rowCount, false>(u, v, y, out);
    }
}

template <typename T, int rowCount, bool streamed>
__attribute__((target("avx2"))) void ScalerModel::Private::rowsSteps16AVX2(const T* u, const T* v,
                                                                           const T* const y[2],
                                                                           uint8_t* const out[2]) const
{
    const Line16Vectors r = vectorsOf(counts16[Red]);
    const Line16Vectors gu = vectorsOf(counts16[GreenU]);
    const Line16Vectors gv = vectorsOf(counts16[GreenV]);
    const Line16Vectors b = vectorsOf(counts16[Blue]);
    const StepLine16& steps = stepLine16;
    // Each chroma count less the line's low end, in the luma's units (the biases taken off), then
    // shifted, with the line's offset (the sums wrap, as x does not).
    const __m256i redBias = _mm256_set1_epi16(
        static_cast<int16_t>((-counts16[Red].bias - steps.low) * (1 << steps.inputShift) + steps.offset));
    const __m256i greenBias =
        _mm256_set1_epi16(static_cast<int16_t>(counts16[GreenU].bias + counts16[GreenV].bias - steps.low));
    const __m256i offset = _mm256_set1_epi16(static_cast<int16_t>(steps.offset));
    const __m256i blueBias = _mm256_set1_epi16(
        static_cast<int16_t>((-counts16[Blue].bias - steps.low) * (1 << steps.inputShift) + steps.offset));
    const __m128i inputShift = _mm_cvtsi32_si128(steps.inputShift);
    const __m256i multiplier = _mm256_set1_epi16(static_cast<int16_t>(steps.multiplier));
    const __m256i subtrahend = _mm256_set1_epi16(static_cast<int16_t>(steps.subtrahend));
    const __m128i outputShift = _mm_cvtsi32_si128(steps.shift);
    __m256i tops[OffsetCount];
    __m128i countShifts[OffsetCount];
    for (int which = 0; which < OffsetCount; ++which)
    {
        tops[which] = _mm256_set1_epi16(static_cast<int16_t>(counts16[which].top));
        countShifts[which] = _mm_cvtsi32_si128(counts16[which].inputShift);
    }
    // As in rows16AVX2: the luma by groups of four pixels 0 2 1 3 in each sixteen, the chroma by
    // pairs 0 2 4 6 1 3 5 7, so that the interleave ends with whole groups of eight pixels.
    const __m256i chromaOrder = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    // 8-bit samples are their own indices, 10-bit ones (the only deeper samples) rounded to them
    // (index()), in numbers known here: a shift by a number in a register, and that register, cost
    // more than an immediate one.
#define indices(levels)                                                                                      \
    (sizeof(T) > 1                                                                                           \
         ? _mm256_srli_epi16(                                                                                \
               _mm256_add_epi16(_mm256_and_si256(levels, _mm256_set1_epi16(1023)), _mm256_set1_epi16(2)), 2) \
         : (levels))
#define countsOf(line, which, index)                                                                         \
    valuesOf(line,                                                                                           \
             _mm256_add_epi16(_mm256_sll_epi16(_mm256_min_epu16(index, tops[which]), countShifts[which]),    \
                              line.offset))
#define channel(x)                                                                                           \
    _mm256_srl_epi16(_mm256_subs_epu16(_mm256_mulhi_epu16(x, multiplier), subtrahend), outputShift)
    const int end = width & ~31;
    for (int x = 0; x < end; x += 32)
    {
        const __m256i cu = indices(_mm256_permutevar8x32_epi32(samplesOf(u + x / 2), chromaOrder));
        const __m256i cv = indices(_mm256_permutevar8x32_epi32(samplesOf(v + x / 2), chromaOrder));
        const __m256i red = _mm256_add_epi16(_mm256_sll_epi16(countsOf(r, Red, cv), inputShift), redBias);
        const __m256i green = _mm256_add_epi16(
            _mm256_sll_epi16(_mm256_sub_epi16(_mm256_sub_epi16(greenBias, countsOf(gu, GreenU, cu)),
                                              countsOf(gv, GreenV, cv)),
                             inputShift),
            offset);
        const __m256i blue = _mm256_add_epi16(_mm256_sll_epi16(countsOf(b, Blue, cu), inputShift), blueBias);
        const Paired redOf = paired(red);
        const Paired greenOf = paired(green);
        const Paired blueOf = paired(blue);
        for (int row = 0; row < rowCount; ++row)
        {
            const T* const luma = y[row];
            const __m256i lumaLow =
                _mm256_sll_epi16(indices(_mm256_permute4x64_epi64(samplesOf(luma + x), 0xd8)), inputShift);
            const __m256i lumaHigh = _mm256_sll_epi16(
                indices(_mm256_permute4x64_epi64(samplesOf(luma + x + 16), 0xd8)), inputShift);
            const __m256i R = _mm256_packus_epi16(channel(_mm256_add_epi16(lumaLow, redOf.low)),
                                                  channel(_mm256_add_epi16(lumaHigh, redOf.high)));
            const __m256i G = _mm256_packus_epi16(channel(_mm256_add_epi16(lumaLow, greenOf.low)),
                                                  channel(_mm256_add_epi16(lumaHigh, greenOf.high)));
            const __m256i B = _mm256_packus_epi16(channel(_mm256_add_epi16(lumaLow, blueOf.low)),
                                                  channel(_mm256_add_epi16(lumaHigh, blueOf.high)));
            storePixels<streamed>(out[row] + 4 * x, R, G, B);
        }
    }
#undef indices
#undef countsOf
#undef channel
    if constexpr (streamed)
    {
        _mm_sfence();
    }
    rowsScalar(u, v, y, out, rowCount, end);
}
#endif

template <typename T>
void ScalerModel::Private::rowsScalar(const T* u, const T* v, const T* const y[2], uint8_t* const out[2],
                                      int rowCount, int first) const
{
    const int mask = static_cast<int>(luma.size()) - 1;
    for (int row = 0; row < rowCount; ++row)
    {
        for (int x = first; x < width; ++x)
        {
            const int c = x / 2;
            const int cu = u[c] & mask;
            const int cv = v[c] & mask;
            const int32_t l = luma[y[row][x] & mask];
            uint8_t* const pixel = out[row] + 4 * x;
            pixel[0] = clip(l + offsets[Red][cv]);
            pixel[1] = clip(l + offsets[GreenU][cu] + offsets[GreenV][cv]);
            pixel[2] = clip(l + offsets[Blue][cu]);
            pixel[3] = 255;
        }
    }
}

void ScalerModel::convert(const AVFrame& picture, int y0, int y1, uint8_t* rgba, size_t rowByteCount) const
{
    const Private& p = *_p;
    if (p.full)
    {
        p.full->convert(picture, y0, y1, rgba, rowByteCount);
        return;
    }
#if defined(ZYL_SCALER_MODEL_AVX2)
    if (p.steps16 && p.avx2 && 10 == p.layout.depth)
    {
        for (int y = y0; y < y1; ++y, rgba += rowByteCount)
        {
            const auto row = [&](int plane)
            {
                return reinterpret_cast<const uint16_t*>(picture.data[plane] +
                                                         static_cast<ptrdiff_t>(y) * picture.linesize[plane]);
            };
            const uint16_t* const luma[2] = {row(0), row(0)};
            uint8_t* const out[2] = {rgba, rgba};
            p.rowsSteps16AVX2<uint16_t, 1>(row(1), row(2), luma, out);
        }
        return;
    }
#endif
    if (8 == p.layout.depth && (p.lanes16 || p.steps16))
    {
        // The rows that share a chroma row are converted together, from its offsets in registers.
        for (int y = y0; y < y1;)
        {
            const int rowCount = 1 == p.layout.rowShift && 0 == y % 2 && y + 1 < y1 ? 2 : 1;
            const uint8_t* const luma[2] = {picture.data[0] + static_cast<ptrdiff_t>(y) * picture.linesize[0],
                                            picture.data[0] + static_cast<ptrdiff_t>(y + rowCount - 1) *
                                                                  picture.linesize[0]};
            uint8_t* const out[2] = {rgba, rgba + (rowCount - 1) * rowByteCount};
            const int c = y >> p.layout.rowShift;
            const uint8_t* const u = picture.data[1] + static_cast<ptrdiff_t>(c) * picture.linesize[1];
            const uint8_t* const v = picture.data[2] + static_cast<ptrdiff_t>(c) * picture.linesize[2];
#if defined(ZYL_SCALER_MODEL_AVX2)
            if (p.avx2)
            {
                if (2 == rowCount)
                {
                    p.rows8AVX2<2>(u, v, luma, out);
                }
                else
                {
                    p.rows8AVX2<1>(u, v, luma, out);
                }
            }
            else
#endif
            {
                p.rowsScalar(u, v, luma, out, rowCount, 0);
            }
            y += rowCount;
            rgba += rowCount * rowByteCount;
        }
        return;
    }
    // A chroma row's offsets serve the picture rows that share it.
    const size_t chromaWidth = static_cast<size_t>(p.width / 2);
    std::vector<int32_t> offsets(chromaWidth * 3);
    int32_t* rows[3] = {offsets.data(), offsets.data() + chromaWidth, offsets.data() + 2 * chromaWidth};
    int chromaRow = -1;
    for (int y = y0; y < y1; ++y, rgba += rowByteCount)
    {
        const uint8_t* luma = picture.data[0] + static_cast<ptrdiff_t>(y) * picture.linesize[0];
        const int c = y >> p.layout.rowShift;
        if (c != chromaRow)
        {
            const uint8_t* u = picture.data[1] + static_cast<ptrdiff_t>(c) * picture.linesize[1];
            const uint8_t* v = picture.data[2] + static_cast<ptrdiff_t>(c) * picture.linesize[2];
            if (p.layout.depth > 8)
            {
                p.chromaRow(reinterpret_cast<const uint16_t*>(u), reinterpret_cast<const uint16_t*>(v), rows);
            }
            else
            {
                p.chromaRow(u, v, rows);
            }
            chromaRow = c;
        }
        if (p.layout.depth > 8)
        {
            p.lumaRow(reinterpret_cast<const uint16_t*>(luma), rows, rgba);
        }
        else
        {
            p.lumaRow(luma, rows, rgba);
        }
    }
}
} // namespace zyl::AV::IO::FFmpeg
