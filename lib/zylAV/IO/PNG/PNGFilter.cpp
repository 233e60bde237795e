/*
 * Scores the five PNG row filters and applies the one picked. chooseFilter returns a flag that
 * filterRow turns into filtered bytes and a type byte; both need the same unfiltered rows and
 * pixel size, as the sums predict what filterRow writes. No state is kept between rows, so the
 * caller supplies the previous one.
 */
#include <zylAV/IO/PNG/PNGFilter.h>

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zyl::AV::IO::PNG
{
namespace
{
//! A filtered byte read as a signed number, its magnitude: 255 is -1 and counts 1.
inline unsigned magnitude(uint8_t value)
{
    // The cast wraps the negation to 256 - value: 200 gives min(200, 56) = 56, and 128 gives 128,
    // the largest result.
    return std::min<unsigned>(value, static_cast<uint8_t>(0U - value));
}

inline uint8_t paeth(int a, int b, int c)
{
    // The estimate is a + b - c, so p, q and p + q are its distances from a, b and c. For a = 10,
    // b = 20, c = 12 they are 8, -2 and 6, and b wins.
    const int p = b - c;
    const int q = a - c;
    const int pa = std::abs(p);
    const int pb = std::abs(q);
    const int pc = std::abs(p + q);
    return static_cast<uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc) ? b : c);
}
} // namespace

int chooseFilter(const uint8_t* row, const uint8_t* previous, size_t byteCount, size_t bytesPerPixel)
{
    // byteCount must not be 0 here: row[0] is read below and byteCount - 1 would wrap.
    if (0 == std::memcmp(row, previous, byteCount))
    {
        // Up makes every byte 0; only a row of zeros, which None and Sub leave at 0 as well,
        // goes to the earlier filter.
        const bool zeros = 0 == row[0] && 0 == std::memcmp(row, row + 1, byteCount - 1);
        return zeros ? PNG_FILTER_NONE : PNG_FILTER_UP;
    }
    // The first pixel has no left neighbour (0): Sub keeps it, Average takes half the one above,
    // Paeth the one above.
    size_t none = 0;
    size_t sub = 0;
    size_t up = 0;
    size_t average = 0;
    size_t paethSum = 0;
    const size_t first = std::min(bytesPerPixel, byteCount);
    for (size_t i = 0; i < first; ++i)
    {
        const uint8_t r = row[i];
        const uint8_t b = previous[i];
        none += magnitude(r);
        sub += magnitude(r);
        up += magnitude(static_cast<uint8_t>(r - b));
        average += magnitude(static_cast<uint8_t>(r - (b >> 1)));
        paethSum += magnitude(static_cast<uint8_t>(r - b));
    }
    for (size_t i = first; i < byteCount; ++i)
    {
        const uint8_t r = row[i];
        const uint8_t a = row[i - bytesPerPixel];
        const uint8_t b = previous[i];
        const uint8_t c = previous[i - bytesPerPixel];
        none += magnitude(r);
        sub += magnitude(static_cast<uint8_t>(r - a));
        up += magnitude(static_cast<uint8_t>(r - b));
        // The sum is taken as int, so 255 and 255 average to 255 instead of wrapping first.
        average += magnitude(static_cast<uint8_t>(r - ((a + b) >> 1)));
        paethSum += magnitude(static_cast<uint8_t>(r - paeth(a, b, c)));
    }
    int out = PNG_FILTER_NONE;
    size_t least = none;
    for (const auto& candidate :
         {std::make_pair(sub, PNG_FILTER_SUB), std::make_pair(up, PNG_FILTER_UP),
          std::make_pair(average, PNG_FILTER_AVG), std::make_pair(paethSum, PNG_FILTER_PAETH)})
    {
        // Strictly less, so a tie keeps the earlier filter: sums of 40, 40, 30, 30, 35 end at Up.
        if (candidate.first < least)
        {
            least = candidate.first;
            out = candidate.second;
        }
    }
    return out;
}

uint8_t filterRow(int filter, const uint8_t* row, const uint8_t* previous, size_t byteCount,
                  size_t bytesPerPixel, uint8_t* out)
{
    // Each filter reads only the unfiltered rows, so every loop runs over whole rows at once.
    const size_t first = std::min(bytesPerPixel, byteCount);
    switch (filter)
    {
    case PNG_FILTER_SUB:
        std::memcpy(out, row, first);
        // The left neighbour is read from row, so out must be another buffer, or it would already
        // be filtered. With 3 bytes per pixel, 5 5 5 7 8 9 becomes 5 5 5 2 3 4.
        for (size_t i = first; i < byteCount; ++i)
            out[i] = static_cast<uint8_t>(row[i] - row[i - bytesPerPixel]);
        return PNG_FILTER_VALUE_SUB;
    case PNG_FILTER_UP:
        for (size_t i = 0; i < byteCount; ++i)
            out[i] = static_cast<uint8_t>(row[i] - previous[i]);
        return PNG_FILTER_VALUE_UP;
    case PNG_FILTER_AVG:
        for (size_t i = 0; i < first; ++i)
            out[i] = static_cast<uint8_t>(row[i] - (previous[i] >> 1));
        for (size_t i = first; i < byteCount; ++i)
            out[i] = static_cast<uint8_t>(row[i] - ((row[i - bytesPerPixel] + previous[i]) >> 1));
        return PNG_FILTER_VALUE_AVG;
    case PNG_FILTER_PAETH:
        for (size_t i = 0; i < first; ++i)
            out[i] = static_cast<uint8_t>(row[i] - previous[i]);
        for (size_t i = first; i < byteCount; ++i)
            out[i] = static_cast<uint8_t>(
                row[i] - paeth(row[i - bytesPerPixel], previous[i], previous[i - bytesPerPixel]));
        return PNG_FILTER_VALUE_PAETH;
    // Any other flag also copies the row unchanged, so the type byte returned still matches the
    // bytes.
    default:
        std::memcpy(out, row, byteCount);
        return PNG_FILTER_VALUE_NONE;
    }
}
} // namespace zyl::AV::IO::PNG
