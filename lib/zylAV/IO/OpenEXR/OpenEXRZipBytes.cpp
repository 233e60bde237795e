#include <zylAV/IO/OpenEXR/OpenEXRZipBytes.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zyl::AV::IO::OpenEXR
{
namespace
{
#if defined(__SSE2__)
// The running sums of the 16 bytes, plus the carry in every byte.
inline __m128i prefixSum(__m128i x, __m128i carry)
{
    x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    return _mm_add_epi8(x, carry);
}

// The last byte in every byte.
inline __m128i broadcastLast(__m128i x)
{
    x = _mm_srli_si128(x, 15);
    x = _mm_unpacklo_epi8(x, x);
    x = _mm_unpacklo_epi16(x, x);
    return _mm_shuffle_epi32(x, 0);
}
#endif
} // namespace

void restoreZipBytes(const uint8_t* in, size_t size, uint8_t* out)
{
    if (0 == size)
        return;
    // Each byte but the first adds its value less 128 (its top bit turned over) to the running
    // sum; the first starts it. With every byte's top bit turned over, the sum starts at 128.
    const size_t firstSize = (size + 1) / 2;
    const size_t pairs = size / 2;
    const uint8_t* first = in;
    const uint8_t* second = in + firstSize;
    uint8_t sumA = 0x80;
    // The sum at the start of the second half: that of the whole first half.
    uint8_t sumB = 0x80;
    size_t i = 0;
#if defined(__SSE2__)
    {
        const __m128i top = _mm_set1_epi8(char(0x80));
        __m128i total = _mm_setzero_si128();
        for (; i + 16 <= firstSize; i += 16)
            total = _mm_add_epi64(
                total,
                _mm_sad_epu8(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i)), top),
                             _mm_setzero_si128()));
        sumB = uint8_t(sumB + uint8_t(_mm_cvtsi128_si32(total)) +
                       uint8_t(_mm_cvtsi128_si32(_mm_srli_si128(total, 8))));
    }
#endif
    for (; i < firstSize; ++i)
        sumB = uint8_t(sumB + (first[i] ^ 0x80));

    i = 0;
#if defined(__SSE2__)
    {
        const __m128i top = _mm_set1_epi8(char(0x80));
        __m128i carryA = _mm_set1_epi8(char(sumA));
        __m128i carryB = _mm_set1_epi8(char(sumB));
        for (; i + 16 <= pairs; i += 16)
        {
            const __m128i a = prefixSum(
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i)), top), carryA);
            const __m128i b = prefixSum(
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second + i)), top), carryB);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(a, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(a, b));
            carryA = broadcastLast(a);
            carryB = broadcastLast(b);
        }
        if (i > 0)
        {
            sumA = uint8_t(_mm_cvtsi128_si32(carryA));
            sumB = uint8_t(_mm_cvtsi128_si32(carryB));
        }
    }
#endif
    for (; i < pairs; ++i)
    {
        sumA = uint8_t(sumA + (first[i] ^ 0x80));
        sumB = uint8_t(sumB + (second[i] ^ 0x80));
        out[2 * i] = sumA;
        out[2 * i + 1] = sumB;
    }
    if (size % 2)
        out[size - 1] = uint8_t(sumA + (first[pairs] ^ 0x80));
}
} // namespace zyl::AV::IO::OpenEXR
