// SSE2 form of the general warp's 16x16 luma block inside the picture: the
// source positions, offsets and weights of a row four pixels per register,
// the sample pairs read one pixel at a time, both bilinear sums by pmaddwd.
// Pictures and strides beyond 16-bit offsets take the plain form.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <utility>

#include "recon/gmc.h"

namespace qelt {

namespace {

// (16 - f) in the low and f in the high 16 bits of each lane.
[[gnu::always_inline]] inline __m128i weight_pairs(__m128i f) {
    return _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(16), f), _mm_slli_epi32(f, 16));
}

// The two samples at p as one 16-bit value, the first in the low byte.
[[gnu::always_inline]] inline int pair_at(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The pairs at src + offset[0..7] into top and those a row below into
// bottom, in the eight 16-bit lanes.
template <int... Lane>
[[gnu::always_inline]] inline void pairs_of(const uint8_t *src, ptrdiff_t stride, const int32_t *offset, __m128i *top,
                                            __m128i *bottom, std::integer_sequence<int, Lane...>) {
    __m128i t = _mm_setzero_si128(), b = _mm_setzero_si128();
    ((t = _mm_insert_epi16(t, pair_at(src + offset[Lane]), Lane),
      b = _mm_insert_epi16(b, pair_at(src + offset[Lane] + stride), Lane)),
     ...);
    *top = t;
    *bottom = b;
}

} // namespace

void gmc_warp_16x16_inside_sse2(const GmcWarp *w, uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride,
                                uint32_t u, uint32_t v, uint32_t bias) {
    // The offsets take 16-bit rows, columns and strides.
    constexpr int32_t kLimit = 32767;
    if (src_stride < 0 || src_stride > kLimit || w->width_16 >= kLimit * 16 || w->height_16 >= kLimit * 16) {
        gmc_warp_16x16_inside_c(w, dst, src, dst_stride, src_stride, u, v, bias);
        return;
    }
    const __m128i up = _mm_cvtsi32_si128(3 - w->warp_accuracy);
    const __m128i fraction = _mm_set1_epi32(15);
    const __m128i round = _mm_set1_epi32(int32_t(128 - bias));
    const __m128i zero = _mm_setzero_si128();
    const ptrdiff_t stride = src_stride;
    const __m128i column_and_row = _mm_set1_epi32(1 | src_stride << 16);
    // The steps of pixels 0..15 of a row, wrapping as the plain sums do.
    __m128i step_u[4], step_v[4];
    for (int g = 0; g < 4; ++g) {
        const uint32_t i = uint32_t(4 * g);
        const uint32_t du = uint32_t(w->du_dx), dv = uint32_t(w->dv_dx);
        step_u[g] = _mm_setr_epi32(int32_t(i * du), int32_t((i + 1) * du), int32_t((i + 2) * du),
                                   int32_t((i + 3) * du));
        step_v[g] = _mm_setr_epi32(int32_t(i * dv), int32_t((i + 1) * dv), int32_t((i + 2) * dv),
                                   int32_t((i + 3) * dv));
    }
    for (int j = 0; j < 16; ++j) {
        // Each pixel's source offset: the row times the stride plus the
        // column, by one multiply-add of the two 16-bit halves.
        alignas(16) int32_t offset[16];
        __m128i wx[4], wy[4];
        const __m128i row_u = _mm_set1_epi32(int32_t(u)), row_v = _mm_set1_epi32(int32_t(v));
        for (int g = 0; g < 4; ++g) {
            const __m128i x = _mm_sll_epi32(_mm_srai_epi32(_mm_add_epi32(row_u, step_u[g]), 16), up);
            const __m128i y = _mm_sll_epi32(_mm_srai_epi32(_mm_add_epi32(row_v, step_v[g]), 16), up);
            const __m128i pair = _mm_or_si128(_mm_srai_epi32(x, 4), _mm_slli_epi32(_mm_srai_epi32(y, 4), 16));
            _mm_store_si128(reinterpret_cast<__m128i *>(offset + 4 * g), _mm_madd_epi16(pair, column_and_row));
            wx[g] = weight_pairs(_mm_and_si128(x, fraction));
            wy[g] = weight_pairs(_mm_and_si128(y, fraction));
        }
        // Each pixel's two pairs: the sample and its right neighbour, in
        // its row and the next; eight pixels a register.
        __m128i top[2], bottom[2];
        for (int h = 0; h < 2; ++h)
            pairs_of(src, stride, offset + 8 * h, &top[h], &bottom[h], std::make_integer_sequence<int, 8>());
        __m128i sums[4];
        for (int h = 0; h < 2; ++h) {
            const __m128i t = top[h], b = bottom[h];
            for (int q = 0; q < 2; ++q) {
                const int g = 2 * h + q;
                const __m128i tw = q ? _mm_unpackhi_epi8(t, zero) : _mm_unpacklo_epi8(t, zero);
                const __m128i bw = q ? _mm_unpackhi_epi8(b, zero) : _mm_unpacklo_epi8(b, zero);
                // At most 16 * 255 each: the pair fits two 16-bit lanes.
                const __m128i pair =
                    _mm_or_si128(_mm_madd_epi16(tw, wx[g]), _mm_slli_epi32(_mm_madd_epi16(bw, wx[g]), 16));
                sums[g] = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pair, wy[g]), round), 8);
            }
        }
        const __m128i bytes =
            _mm_packus_epi16(_mm_packs_epi32(sums[0], sums[1]), _mm_packs_epi32(sums[2], sums[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + ptrdiff_t(j) * dst_stride), bytes);
        u += uint32_t(w->du_dy);
        v += uint32_t(w->dv_dy);
    }
}

} // namespace qelt
