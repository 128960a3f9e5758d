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

[[gnu::always_inline]] inline __m128i load16(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// (a + b + 1 - rounding) >> 1: the rounded-up mean, less the odd sums' one
// bit when rounding down.
[[gnu::always_inline]] inline __m128i mean2(__m128i a, __m128i b, __m128i down) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), down));
}

// A row's sums of horizontal neighbours, widened: low and high eight lanes.
struct PairSums {
    __m128i low, high;
};

[[gnu::always_inline]] inline PairSums pair_sums(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    return {_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
            _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero))};
}

// (a + b + c + d + 2 - rounding) >> 2 from the pair sums of a, b and of c, d.
[[gnu::always_inline]] inline __m128i diagonal(const PairSums &p, const PairSums &q, __m128i bias) {
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p.low, q.low), bias), 2),
                            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p.high, q.high), bias), 2));
}

// Rows y .. y + Rows - 1 of the planes at column x, Width (16 or 8) samples
// wide: each source row is loaded once and its pair sums serve both
// diagonal rows it enters.
template <int Width, int Rows>
[[gnu::always_inline]] inline void halfpel_rows(uint8_t *h, uint8_t *v, uint8_t *hv, const uint8_t *src,
                                                std::ptrdiff_t s, std::ptrdiff_t at, __m128i down, __m128i bias) {
    const auto load = [](const uint8_t *q) {
        if constexpr (Width == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        else return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q));
    };
    const auto store = [](uint8_t *q, __m128i value) {
        if constexpr (Width == 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(q), value);
        else _mm_storel_epi64(reinterpret_cast<__m128i *>(q), value);
    };
    __m128i a = load(src + at), b = load(src + at + 1);
    PairSums sums = pair_sums(a, b);
#pragma GCC unroll 8
    for (int r = 0; r < Rows; ++r) {
        const std::ptrdiff_t o = at + r * s;
        const __m128i c = load(src + o + s), d = load(src + o + s + 1);
        const PairSums next = pair_sums(c, d);
        store(h + o, mean2(a, b, down));
        store(v + o, mean2(a, c, down));
        store(hv + o, diagonal(sums, next, bias));
        a = c, b = d, sums = next;
    }
}

} // namespace

void interp_halfpel_planes_sse2(uint8_t *h, uint8_t *v, uint8_t *hv, const uint8_t *src, int32_t stride,
                                int32_t width, int32_t height, int32_t rounding) {
    const std::ptrdiff_t s = stride;
    const __m128i down = _mm_set1_epi8(char(rounding & 1));
    const __m128i bias = _mm_set1_epi16(int16_t(2 - (rounding & 1)));
    // Bands of eight rows, then single rows.
    const auto band = [&]<int Rows>(std::ptrdiff_t row) {
        int x = 0;
        for (; x + 16 <= width; x += 16) halfpel_rows<16, Rows>(h, v, hv, src, s, row + x, down, bias);
        if (x < width) halfpel_rows<8, Rows>(h, v, hv, src, s, row + x, down, bias);
    };
    int y = 0;
    for (; y + 8 <= height; y += 8) band.template operator()<8>(y * s);
    for (; y < height; ++y) band.template operator()<1>(y * s);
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
                   diagonal(pair_sums(load_rows(src1 + o, s), load_rows(src2 + o, s)),
                            pair_sums(load_rows(src3 + o, s), load_rows(src4 + o, s)), bias));
    }
}

void average2_16x16_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding) {
    const std::ptrdiff_t s = stride;
    const __m128i down = _mm_set1_epi8(char(rounding & 1));
#pragma GCC unroll 4
    for (int y = 0; y < 16; ++y) {
        const std::ptrdiff_t o = y * s;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + o), mean2(load16(src1 + o), load16(src2 + o), down));
    }
}

namespace {

// With x and y the rounded-up means of a, b and of c, d, the four-source
// average is the rounded-up mean of x and y less a low bit: rounding 0
// takes it where x and y differ in it and a sum was odd, rounding 1 where
// they differ in it or both sums were odd.
template <bool RoundDown>
void average4_rows(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3, const uint8_t *src4,
                   std::ptrdiff_t s) {
    const __m128i one = _mm_set1_epi8(1);
#pragma GCC unroll 2
    for (int y = 0; y < 16; ++y) {
        const std::ptrdiff_t o = y * s;
        const __m128i a = load16(src1 + o), b = load16(src2 + o), c = load16(src3 + o), d = load16(src4 + o);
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
