// SSE2 forms: one 16-sample row per register, in bytes.
#include <emmintrin.h>

#include <cstddef>

#include "recon/average16.h"

namespace qelt {

namespace {

[[gnu::always_inline]] inline __m128i load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

} // namespace

void average2_16x16_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding) {
    const ptrdiff_t s = stride;
    // The rounded-up mean, less the odd sums' one bit when rounding down.
    const __m128i down = _mm_set1_epi8(char(rounding & 1));
#pragma GCC unroll 4
    for (int y = 0; y < 16; ++y) {
        const ptrdiff_t o = y * s;
        const __m128i a = load(src1 + o), b = load(src2 + o);
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), down));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + o), mean);
    }
}

namespace {

// With x and y the rounded-up means of a, b and of c, d, the four-source
// average is the rounded-up mean of x and y less a low bit: rounding 0
// takes it where x and y differ in it and a sum was odd, rounding 1 where
// they differ in it or both sums were odd.
template <bool RoundDown>
void average4_rows(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3, const uint8_t *src4,
                   ptrdiff_t s) {
    const __m128i one = _mm_set1_epi8(1);
#pragma GCC unroll 2
    for (int y = 0; y < 16; ++y) {
        const ptrdiff_t o = y * s;
        const __m128i a = load(src1 + o), b = load(src2 + o), c = load(src3 + o), d = load(src4 + o);
        const __m128i x = _mm_avg_epu8(a, b), z = _mm_avg_epu8(c, d);
        const __m128i odd_ab = _mm_xor_si128(a, b), odd_cd = _mm_xor_si128(c, d), differ = _mm_xor_si128(x, z);
        const __m128i low = RoundDown ? _mm_or_si128(differ, _mm_and_si128(odd_ab, odd_cd))
                                      : _mm_and_si128(differ, _mm_or_si128(odd_ab, odd_cd));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + o),
                         _mm_sub_epi8(_mm_avg_epu8(x, z), _mm_and_si128(low, one)));
    }
}

} // namespace

void average4_16x16_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                         const uint8_t *src4, int32_t stride, int32_t rounding) {
    if (rounding & 1)
        average4_rows<true>(dst, src1, src2, src3, src4, stride);
    else
        average4_rows<false>(dst, src1, src2, src3, src4, stride);
}

} // namespace qelt
