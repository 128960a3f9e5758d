// The forward transform's SIMD form in 128-bit registers, eight columns at
// a time; the block must be 16-byte aligned.
#include "kernels/dct/dct.h"
#include "kernels/dct/dct_simd.h"
#include "kernels/simd/m128.h"

namespace qelt {

namespace {

using sse2::load16_aligned;

__m128i madd2(__m128i a, const int16_t *ka, __m128i b, const int16_t *kb) {
    return _mm_add_epi32(_mm_madd_epi16(a, load16_aligned(ka)), _mm_madd_epi16(b, load16_aligned(kb)));
}

// Row r from its sums and differences (s0 s1 d0 d1 s2 s3 d2 d3).
[[gnu::always_inline]] inline void fdct_row(int16_t *row, int r, __m128i sd) {
    const auto &k = dct::FDCT_ROW_LAYOUT[dct::ROW_GROUP[r]].c;
    const __m128i sd01 = _mm_shuffle_epi32(sd, 0x44), sd23 = _mm_shuffle_epi32(sd, 0xEE);
    const __m128i lo = _mm_srai_epi32(madd2(sd01, k[0][0], sd23, k[0][1]), 16);
    const __m128i hi = _mm_srai_epi32(madd2(sd01, k[1][0], sd23, k[1][1]), 16);
    const __m128i rounded = _mm_adds_epi16(_mm_packs_epi32(lo, hi), load16_aligned(dct::FDCT_ROW_ROUNDERS[r]));
    sse2::store16_aligned(row, _mm_srai_epi16(rounded, 4));
}

} // namespace

void fdct_sse2(int16_t *block) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) x[r] = load16_aligned(block + 8 * r);
    dct::fdct_columns<sse2::M128Words>(x);

    // Two rows at a time: words 4..7 reversed face words 0..3.
#pragma GCC unroll 4
    for (int r = 0; r < 8; r += 2) {
        const __m128i a = _mm_shufflehi_epi16(x[r], 0x1B), b = _mm_shufflehi_epi16(x[r + 1], 0x1B);
        const __m128i lo = _mm_unpacklo_epi64(a, b), hi = _mm_unpackhi_epi64(a, b);
        const __m128i s = _mm_adds_epi16(lo, hi), d = _mm_subs_epi16(lo, hi);
        fdct_row(block + 8 * r, r, _mm_unpacklo_epi32(s, d));
        fdct_row(block + 8 * r + 8, r + 1, _mm_unpackhi_epi32(s, d));
    }
}

} // namespace qelt
