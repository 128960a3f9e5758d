// SSE2 forms: one 16-sample row per register.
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

void average4_16x16_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                         const uint8_t *src4, int32_t stride, int32_t rounding) {
    const ptrdiff_t s = stride;
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(int16_t(2 - (rounding & 1)));
#pragma GCC unroll 2
    for (int y = 0; y < 16; ++y) {
        const ptrdiff_t o = y * s;
        const __m128i a = load(src1 + o), b = load(src2 + o), c = load(src3 + o), d = load(src4 + o);
        const __m128i low = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                          _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
        const __m128i high = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                           _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + o),
                         _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(low, bias), 2),
                                          _mm_srli_epi16(_mm_add_epi16(high, bias), 2)));
    }
}

} // namespace qelt
