// SSE2 forms of the two- and four-source averages (two 8-sample rows per
// register) and of the half-sample planes (sixteen samples per register).
#include <cstddef>
#include <cstring>

#include "kernels/interp/interp.h"
#include "kernels/simd/m128.h"

namespace qelt {

namespace {

// Rows y and y + 1 of an 8-wide block in one register.
[[gnu::always_inline]] inline __m128i load_rows(const uint8_t *p, std::ptrdiff_t stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + stride)));
}

[[gnu::always_inline]] inline void store_rows(uint8_t *p, std::ptrdiff_t stride, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p + stride), _mm_unpackhi_epi64(v, v));
}

// (a + b + 1 - rounding) >> 1: the rounded-up mean, less the odd sums' one
// bit when rounding down.
[[gnu::always_inline]] inline __m128i mean2(__m128i a, __m128i b, __m128i down) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), down));
}

// (a + b + c + d + 2 - rounding) >> 2 in 16-bit lanes.
[[gnu::always_inline]] inline __m128i mean4(__m128i a, __m128i b, __m128i c, __m128i d, __m128i bias) {
    const __m128i zero = _mm_setzero_si128();
    const auto sum = [&](auto unpack) {
        const __m128i ab = _mm_add_epi16(unpack(a, zero), unpack(b, zero));
        const __m128i cd = _mm_add_epi16(unpack(c, zero), unpack(d, zero));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(ab, cd), bias), 2);
    };
    return _mm_packus_epi16(sum([](__m128i v, __m128i z) { return _mm_unpacklo_epi8(v, z); }),
                            sum([](__m128i v, __m128i z) { return _mm_unpackhi_epi8(v, z); }));
}

} // namespace

void interp_halfpel_planes_sse2(uint8_t *h, uint8_t *v, uint8_t *hv, const uint8_t *src, int32_t stride,
                                int32_t width, int32_t height, int32_t rounding) {
    const std::ptrdiff_t s = stride;
    const __m128i down = _mm_set1_epi8(char(rounding & 1));
    const __m128i bias = _mm_set1_epi16(int16_t(2 - (rounding & 1)));
    for (int y = 0; y < height; ++y) {
        const std::ptrdiff_t row = y * s;
        const uint8_t *p = src + row;
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x + 1));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + s + x));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + s + x + 1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(h + row + x), mean2(a, b, down));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(v + row + x), mean2(a, c, down));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(hv + row + x), mean4(a, b, c, d, bias));
        }
        if (x < width) {
            const auto load8 = [](const uint8_t *q) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q)); };
            const __m128i a = load8(p + x), b = load8(p + x + 1), c = load8(p + s + x), d = load8(p + s + x + 1);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(h + row + x), mean2(a, b, down));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(v + row + x), mean2(a, c, down));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(hv + row + x), mean4(a, b, c, d, bias));
        }
    }
}

void interp_avg2_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding,
                      int32_t height) {
    const std::ptrdiff_t s = stride;
    const __m128i down = _mm_set1_epi8(char(rounding & 1));
    int y = 0;
    for (; y + 2 <= height; y += 2) {
        const std::ptrdiff_t o = y * s;
        store_rows(dst + o, s, mean2(load_rows(src1 + o, s), load_rows(src2 + o, s), down));
    }
    if (y < height) {
        const std::ptrdiff_t o = y * s;
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src1 + o));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src2 + o));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + o), mean2(a, b, down));
    }
}

void interp_avg4_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                      const uint8_t *src4, int32_t stride, int32_t rounding) {
    const std::ptrdiff_t s = stride;
    const __m128i bias = _mm_set1_epi16(int16_t(2 - (rounding & 1)));
#pragma GCC unroll 4
    for (int y = 0; y < 8; y += 2) {
        const std::ptrdiff_t o = y * s;
        store_rows(dst + o, s,
                   mean4(load_rows(src1 + o, s), load_rows(src2 + o, s), load_rows(src3 + o, s),
                         load_rows(src4 + o, s), bias));
    }
}

} // namespace qelt
