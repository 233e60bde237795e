#include <zylAV/IO/OpenEXR/OpenEXRPiz.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zyl::AV::IO::OpenEXR
{
namespace
{
constexpr size_t valueCount = 65536;
constexpr size_t bitmapBytes = valueCount / 8;
// Every 16-bit value, and one symbol more that the encoder takes for runs of the last value.
constexpr uint32_t symbolCount = valueCount + 1;
constexpr int longestCode = 58;
// In the table of code lengths, 59 to 62 stand for 2 to 5 symbols without a code, and 63 for a
// longer run, whose length less 6 follows in 8 bits.
constexpr uint32_t shortRun = 59;
constexpr uint32_t longRun = 63;
constexpr uint32_t longRunBase = 6;
// The codes up to this length are looked up in one step.
constexpr int tableBits = 12;
// A table entry whose code is longer: above it, where the lengths to try start.
constexpr uint32_t longEntry = 0x80;

uint16_t readU16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int64_t floorDivide(int64_t value, int64_t divisor)
{
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// The bits of the Huffman stream, first the top bit of its first byte; zeros beyond its end.
class Bits
{
public:
    Bits(const uint8_t* data, size_t size) : _data(data), _size(size) {}

    //! The bits from `position` on, the first at the top: at least 57 of them are the stream's.
    uint64_t at(uint64_t position) const
    {
        const size_t byte = size_t(position >> 3);
        uint64_t value = 0;
        if (byte + 8 <= _size)
        {
            std::memcpy(&value, _data + byte, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            value = __builtin_bswap64(value);
#endif
        }
        else
        {
            for (size_t i = 0; i < 8; ++i)
                value = (value << 8) | (byte + i < _size ? _data[byte + i] : 0);
        }
        return value << (position & 7);
    }

private:
    const uint8_t* _data;
    size_t _size;
};

// The two inverse steps of the wavelet, for values of up to 14 bits and for any 16-bit values.
struct Step14
{
    void operator()(uint16_t low, uint16_t high, uint16_t& a, uint16_t& b) const
    {
        const int h = int16_t(high);
        const int sum = int16_t(low) + (h & 1) + (h >> 1);
        a = uint16_t(sum);
        b = uint16_t(sum - h);
    }
#if defined(__SSE2__)
    void operator()(__m128i& a, __m128i& b) const
    {
        const __m128i sum =
            _mm_add_epi16(_mm_add_epi16(a, _mm_and_si128(b, _mm_set1_epi16(1))), _mm_srai_epi16(b, 1));
        b = _mm_sub_epi16(sum, b);
        a = sum;
    }
#endif
};

struct Step16
{
    void operator()(uint16_t low, uint16_t high, uint16_t& a, uint16_t& b) const
    {
        const uint16_t second = uint16_t(low - (high >> 1));
        a = uint16_t(high + second + 0x8000U);
        b = second;
    }
#if defined(__SSE2__)
    void operator()(__m128i& a, __m128i& b) const
    {
        const __m128i second = _mm_sub_epi16(a, _mm_srli_epi16(b, 1));
        a = _mm_xor_si128(_mm_add_epi16(b, second), _mm_set1_epi16(-0x8000));
        b = second;
    }
#endif
};

// The finest level's vertical step, between two whole rows of `count` words.
template <typename Step> void stepRows(uint16_t* a, uint16_t* b, size_t count, Step step)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8)
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        step(x, y);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), y);
    }
#endif
    for (; i < count; ++i)
        step(a[i], b[i], a[i], b[i]);
}

// The finest level's horizontal step along a row, between samples 2k and 2k + 1 for k < pairs,
// a sample `ox` words.
template <int ox, typename Step> void stepColumns(uint16_t* row, size_t pairs, Step step)
{
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 8 <= pairs; k += 8)
    {
        __m128i* at = reinterpret_cast<__m128i*>(row + 2 * k * ox);
        for (int half = 0; half < ox; ++half)
        {
            const __m128i v0 = _mm_loadu_si128(at + 2 * half);
            const __m128i v1 = _mm_loadu_si128(at + 2 * half + 1);
            __m128i even;
            __m128i odd;
            if (1 == ox)
            {
                // Words e0 o0 e1 o1 ... apart into e0..e3 o0..o3 in each vector.
                const __m128i s0 =
                    _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v0, 0xD8), 0xD8), 0xD8);
                const __m128i s1 =
                    _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v1, 0xD8), 0xD8), 0xD8);
                even = _mm_unpacklo_epi64(s0, s1);
                odd = _mm_unpackhi_epi64(s0, s1);
                step(even, odd);
                _mm_storeu_si128(at + 2 * half, _mm_unpacklo_epi16(even, odd));
                _mm_storeu_si128(at + 2 * half + 1, _mm_unpackhi_epi16(even, odd));
            }
            else
            {
                // Samples of two words: u0 u1 u2 u3 apart into u0 u2 and u1 u3.
                const __m128i s0 = _mm_shuffle_epi32(v0, 0xD8);
                const __m128i s1 = _mm_shuffle_epi32(v1, 0xD8);
                even = _mm_unpacklo_epi64(s0, s1);
                odd = _mm_unpackhi_epi64(s0, s1);
                step(even, odd);
                _mm_storeu_si128(at + 2 * half, _mm_unpacklo_epi32(even, odd));
                _mm_storeu_si128(at + 2 * half + 1, _mm_unpackhi_epi32(even, odd));
            }
        }
    }
#endif
    for (; k < pairs; ++k)
    {
        uint16_t* a = row + 2 * k * ox;
        for (int j = 0; j < ox; ++j)
            step(a[j], a[j + ox], a[j], a[j + ox]);
    }
}

// The inverse of the two-dimensional wavelet of one plane, from the coarsest level to the finest.
// At each level the blocks of four whose corners lie `p` apart take a vertical step, then a
// horizontal one; an odd column only the vertical one, an odd row only the horizontal one. A
// sample is `ox` words, each word its own wavelet; a row is `oy` words.
template <int ox, typename Step> void inverseWavelet(uint16_t* data, int nx, int ny, size_t oy, Step step)
{
    const int n = std::min(nx, ny);
    int p2 = 1;
    while (p2 <= n / 2)
        p2 *= 2;
    for (int p = p2 / 2; p >= 1; p2 = p, p /= 2)
    {
        const size_t ox1 = size_t(ox) * p;
        const size_t oy1 = oy * p;
        const size_t blocks = size_t(nx / p2);
        int y = 0;
        if (1 == p)
        {
            const size_t columns = size_t(nx) * ox;
            for (; y + 2 <= ny; y += 2)
            {
                uint16_t* row = data + size_t(y) * oy;
                stepRows(row, row + oy, columns, step);
                stepColumns<ox>(row, blocks, step);
                stepColumns<ox>(row + oy, blocks, step);
            }
            if (ny & 1)
                stepColumns<ox>(data + size_t(y) * oy, blocks, step);
            break;
        }
        for (; y + p2 <= ny; y += p2)
        {
            uint16_t* row = data + size_t(y) * oy;
            size_t x = 0;
            for (; x < blocks; ++x)
            {
                for (int j = 0; j < ox; ++j)
                {
                    uint16_t* a = row + x * ox * size_t(p2) + j;
                    uint16_t* b = a + ox1;
                    uint16_t* c = a + oy1;
                    uint16_t* d = c + ox1;
                    uint16_t i00 = 0;
                    uint16_t i01 = 0;
                    uint16_t i10 = 0;
                    uint16_t i11 = 0;
                    step(*a, *c, i00, i10);
                    step(*b, *d, i01, i11);
                    step(i00, i01, *a, *b);
                    step(i10, i11, *c, *d);
                }
            }
            if (nx & p)
            {
                for (int j = 0; j < ox; ++j)
                {
                    uint16_t* a = row + x * ox * size_t(p2) + j;
                    uint16_t* c = a + oy1;
                    step(*a, *c, *a, *c);
                }
            }
        }
        if (ny & p)
        {
            uint16_t* row = data + size_t(y) * oy;
            for (size_t x = 0; x < blocks; ++x)
            {
                for (int j = 0; j < ox; ++j)
                {
                    uint16_t* a = row + x * ox * size_t(p2) + j;
                    uint16_t* b = a + ox1;
                    step(*a, *b, *a, *b);
                }
            }
        }
    }
}

template <int ox> void inverseWavelet(uint16_t* data, int nx, int ny, size_t oy, bool small)
{
    if (small)
        inverseWavelet<ox>(data, nx, ny, oy, Step14());
    else
        inverseWavelet<ox>(data, nx, ny, oy, Step16());
}
} // namespace

struct PizDecoder::Private
{
    std::vector<uint16_t> values; //!< Each channel's plane in turn.
    std::array<uint8_t, bitmapBytes> bitmap = {};
    std::vector<uint16_t> lut = std::vector<uint16_t>(valueCount);
    std::vector<uint8_t> lengths = std::vector<uint8_t>(symbolCount);

    // The canonical code: for each length, its first code, how many codes it has, that first
    // code at the top of 64 bits, and where its symbols start in `symbols` (in code order).
    std::array<uint64_t, longestCode + 1> first = {};
    std::array<uint64_t, longestCode + 1> count = {};
    std::array<uint64_t, longestCode + 1> top = {};
    std::array<uint32_t, longestCode + 1> offset = {};
    std::vector<int> longLengths; //!< The lengths beyond the table's, shortest first.
    std::vector<uint32_t> symbols = std::vector<uint32_t>(symbolCount);
    //! For the first bits of a code of up to `tableBits`: its symbol above its length; zero
    //! where the code is longer.
    std::vector<uint32_t> table = std::vector<uint32_t>(size_t(1) << tableBits);

    uint16_t buildLut();
    bool readLengths(const uint8_t* in, size_t size, uint32_t im, uint32_t iM, size_t& used);
    bool buildCode(uint32_t im, uint32_t iM);
    bool decodeHuffman(const uint8_t* in, size_t size, uint16_t* out, size_t n);
};

// The values that occur, in order: index 0 is always 0, which the bitmap does not hold.
uint16_t PizDecoder::Private::buildLut()
{
    size_t k = 0;
    lut[k++] = 0;
    for (size_t i = 0; i < bitmapBytes; ++i)
    {
        unsigned byte = bitmap[i];
        if (0 == i)
            byte &= ~1U;
        while (byte)
        {
            const int bit = __builtin_ctz(byte);
            lut[k++] = uint16_t(i * 8 + size_t(bit));
            byte &= byte - 1;
        }
    }
    const uint16_t maxValue = uint16_t(k - 1);
    std::fill(lut.begin() + std::ptrdiff_t(k), lut.end(), uint16_t(0));
    return maxValue;
}

// The code lengths of the symbols from im to iM: 6 bits each, first bit at the top, with runs of
// symbols that have none; `used` is the whole bytes they take.
bool PizDecoder::Private::readLengths(const uint8_t* in, size_t size, uint32_t im, uint32_t iM, size_t& used)
{
    uint64_t buffer = 0;
    int buffered = 0;
    size_t next = 0;
    auto read = [&](int bitCount, uint32_t& value)
    {
        while (buffered < bitCount)
        {
            if (next >= size)
                return false;
            buffer = (buffer << 8) | in[next++];
            buffered += 8;
        }
        buffered -= bitCount;
        value = uint32_t(buffer >> buffered) & ((1U << bitCount) - 1);
        return true;
    };
    count.fill(0);
    for (uint32_t s = im; s <= iM; ++s)
    {
        uint32_t length = 0;
        if (!read(6, length))
            return false;
        if (length >= shortRun)
        {
            uint32_t run = length - shortRun + 2;
            if (longRun == length)
            {
                if (!read(8, run))
                    return false;
                run += longRunBase;
            }
            if (run > iM + 1 - s)
                return false;
            std::memset(lengths.data() + s, 0, run);
            s += run - 1;
        }
        else
        {
            lengths[s] = uint8_t(length);
            ++count[length];
        }
    }
    used = next;
    return true;
}

// The codes follow from their lengths: the longest take the smallest values. Lengths that give
// codes too long for their bits, or a code that begins another, are a damaged table.
bool PizDecoder::Private::buildCode(uint32_t im, uint32_t iM)
{
    uint64_t code = 0;
    for (int l = longestCode; l > 0; --l)
    {
        first[l] = code;
        code = (code + count[l]) >> 1;
    }
    for (int l = 1; l <= longestCode; ++l)
    {
        if (!count[l])
            continue;
        if ((first[l] + count[l] - 1) >> l)
            return false;
        for (int m = l + 1; m <= longestCode; ++m)
        {
            if (!count[m])
                continue;
            const uint64_t low = first[m] >> (m - l);
            const uint64_t high = (first[m] + count[m] - 1) >> (m - l);
            if (high >= first[l] && low < first[l] + count[l])
                return false;
        }
    }

    uint32_t total = 0;
    longLengths.clear();
    for (int l = 1; l <= longestCode; ++l)
    {
        offset[l] = total;
        total += uint32_t(count[l]);
        top[l] = first[l] << (64 - l);
        if (l > tableBits && count[l])
            longLengths.push_back(l);
    }
    std::array<uint32_t, longestCode + 1> placed = offset;
    for (uint32_t s = im; s <= iM; ++s)
    {
        if (lengths[s])
            symbols[placed[lengths[s]]++] = s;
    }
    // Where a longer code starts with the entry's bits, the first of the longer lengths it can
    // have: the codes of each length lie below those of the shorter ones.
    size_t candidate = 0;
    for (size_t v = table.size(); v-- > 0;)
    {
        while (candidate < longLengths.size() &&
               (top[size_t(longLengths[candidate])] >> (64 - tableBits)) > v)
            ++candidate;
        table[v] = longEntry | uint32_t(candidate << 8);
    }
    for (int l = 1; l <= tableBits; ++l)
    {
        for (uint64_t k = 0; k < count[l]; ++k)
        {
            const uint32_t entry = (symbols[offset[l] + k] << 8) | uint32_t(l);
            const size_t start = size_t(first[l] + k) << (tableBits - l);
            std::fill(table.begin() + std::ptrdiff_t(start),
                      table.begin() + std::ptrdiff_t(start + (size_t(1) << (tableBits - l))), entry);
        }
    }
    return true;
}

// The Huffman stream: a header of five 32-bit words (the first and last symbol with a code, the
// stream's length in bits in the fourth), the code lengths, then the codes, the last symbol
// standing for a run of the previous value whose length follows in 8 bits.
bool PizDecoder::Private::decodeHuffman(const uint8_t* in, size_t size, uint16_t* out, size_t n)
{
    if (0 == size)
        return 0 == n;
    if (size < 20)
        return false;
    const uint32_t im = readU32(in);
    const uint32_t iM = readU32(in + 4);
    const uint64_t bitCount = readU32(in + 12);
    if (im >= symbolCount || iM >= symbolCount)
        return false;
    size_t tableSize = 0;
    if (!readLengths(in + 20, size - 20, im, iM, tableSize) || !buildCode(im, iM))
        return false;
    const uint8_t* stream = in + 20 + tableSize;
    const size_t streamSize = size - 20 - tableSize;
    if (bitCount > uint64_t(streamSize) * 8)
        return false;

    const Bits bits(stream, size_t((bitCount + 7) / 8));
    const bool exact = !longLengths.empty() && longLengths.back() > 57;
    const uint32_t run = iM;
    uint16_t* o = out;
    uint16_t* const end = out + n;
    uint64_t position = 0;
    while (position < bitCount)
    {
        uint64_t next = bits.at(position);
        const uint32_t entry = table[next >> (64 - tableBits)];
        uint32_t symbol = entry >> 8;
        int length = int(entry & 0xFF);
        if (entry & longEntry)
        {
            if (exact)
                next |= bits.at(position + 57) >> 57;
            length = 0;
            for (size_t i = symbol; i < longLengths.size(); ++i)
            {
                if (next >= top[size_t(longLengths[i])])
                {
                    length = longLengths[i];
                    break;
                }
            }
            if (!length)
                return false;
            const uint64_t index = (next - top[length]) >> (64 - length);
            if (index >= count[length])
                return false;
            symbol = symbols[offset[length] + index];
        }
        if (uint64_t(length) > bitCount - position)
            return false;
        position += uint64_t(length);
        if (symbol == run)
        {
            if (bitCount - position < 8)
                return false;
            const size_t repeat = size_t(bits.at(position) >> 56);
            position += 8;
            if (o == out || size_t(end - o) < repeat)
                return false;
            std::fill(o, o + repeat, o[-1]);
            o += repeat;
        }
        else
        {
            if (o == end)
                return false;
            *o++ = uint16_t(symbol);
        }
    }
    return o == end;
}

PizDecoder::PizDecoder() : _p(new Private) {}

PizDecoder::~PizDecoder() = default;

bool PizDecoder::decode(const uint8_t* in, size_t inSize, const std::vector<PizChannel>& channels,
                        int32_t firstRow, int32_t rows, uint8_t* out, size_t outSize)
{
    Private& p = *_p;
    uint64_t total = 0;
    if (rows < 0)
        return false;
    for (const auto& channel : channels)
    {
        // A channel has the rows of the chunk that are multiples of its sampling.
        if (channel.width < 0 || channel.words < 1 || channel.words > 2 || channel.ySampling < 1 ||
            channel.height != floorDivide(int64_t(firstRow) + rows - 1, channel.ySampling) -
                                  floorDivide(int64_t(firstRow) - 1, channel.ySampling))
            return false;
        total += uint64_t(channel.width) * uint64_t(channel.height) * uint64_t(channel.words);
    }
    if (total * 2 != outSize)
        return false;

    // The range of bytes of the bitmap that the chunk holds, those bytes, and the stream.
    if (inSize < 4)
        return false;
    const size_t minByte = readU16(in);
    const size_t maxByte = readU16(in + 2);
    size_t position = 4;
    if (maxByte >= bitmapBytes)
        return false;
    p.bitmap.fill(0);
    if (minByte <= maxByte)
    {
        const size_t count = maxByte - minByte + 1;
        if (count > inSize - position)
            return false;
        std::memcpy(p.bitmap.data() + minByte, in + position, count);
        position += count;
    }
    const uint16_t maxValue = p.buildLut();
    if (inSize - position < 4)
        return false;
    const int32_t length = int32_t(readU32(in + position));
    position += 4;
    if (length < 0 || size_t(length) > inSize - position)
        return false;
    p.values.resize(size_t(total));
    if (!p.decodeHuffman(in + position, size_t(length), p.values.data(), size_t(total)))
        return false;

    const bool small = maxValue < (1 << 14);
    size_t start = 0;
    for (const auto& channel : channels)
    {
        uint16_t* plane = p.values.data() + start;
        const size_t oy = size_t(channel.width) * size_t(channel.words);
        if (1 == channel.words)
        {
            inverseWavelet<1>(plane, channel.width, channel.height, oy, small);
        }
        else
        {
            inverseWavelet<2>(plane, channel.width, channel.height, oy, small);
        }
        start += oy * size_t(channel.height);
    }

    // Row by row, each channel that has the row, the values mapped back.
    std::vector<size_t> planes(channels.size());
    std::vector<int32_t> taken(channels.size(), 0);
    start = 0;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        planes[c] = start;
        start += size_t(channels[c].width) * size_t(channels[c].words) * size_t(channels[c].height);
    }
    const uint16_t* lut = p.lut.data();
    uint8_t* o = out;
    const int64_t end = int64_t(firstRow) + rows;
    for (int64_t y = firstRow; y < end;)
    {
        // The rows between that no channel has are passed over, however sparse a channel's rows.
        int64_t next = end;
        for (size_t c = 0; c < channels.size(); ++c)
        {
            const auto& channel = channels[c];
            const int64_t sampling = channel.ySampling;
            const int64_t phase = ((y % sampling) + sampling) % sampling;
            next = std::min(next, y + sampling - phase);
            if (phase != 0)
                continue;
            const size_t count = size_t(channel.width) * size_t(channel.words);
            const uint16_t* from = p.values.data() + planes[c] + size_t(taken[c]) * count;
            for (size_t i = 0; i < count; ++i)
            {
                const uint16_t value = lut[from[i]];
                o[2 * i] = uint8_t(value);
                o[2 * i + 1] = uint8_t(value >> 8);
            }
            o += 2 * count;
            ++taken[c];
        }
        y = next;
    }
    return o == out + outSize;
}
} // namespace zyl::AV::IO::OpenEXR
