// Both transforms' SIMD form in 128-bit registers, eight columns at a time
// and a whole row per register; the forward block must be 16-byte aligned,
// the inverse one may lie anywhere.
#include "kernels/dct/dct.h"
#include "kernels/dct/dct_simd.h"
#include "kernels/dct/idct_forms.h"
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

__m128i load_row(const int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
void store_row(int16_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// The inverse row pass on row r, in place, with the MMX-extension tables:
// the input pairs (x0 x2), (x4 x6), (x1 x3), (x5 x7), each across the
// register, against the coefficients of sums 0..3 in one step.
[[gnu::always_inline]] inline void idct_row(int16_t *row, int r) {
    const auto &k = dct::IDCT_ROW_TABLES_MMXEXT[dct::ROW_GROUP[r]].coefficients;
    const __m128i x = load_row(row);
    const __m128i even = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0x88), 0x88);
    const __m128i odd = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xDD), 0xDD);
    const auto madd2 = [&](__m128i pairs, int first) {
        return _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(pairs, 0x00), load_row(k[first])),
                             _mm_madd_epi16(_mm_shuffle_epi32(pairs, 0xAA), load_row(k[first + 2])));
    };
    const __m128i e = _mm_add_epi32(madd2(even, 0), _mm_set1_epi32(dct::IDCT_ROW_ROUNDERS[r]));
    const __m128i o = madd2(odd, 4);
    const __m128i y0123 = _mm_srai_epi32(_mm_add_epi32(e, o), 11);
    const __m128i y7654 = _mm_srai_epi32(_mm_sub_epi32(e, o), 11);
    store_row(row, _mm_packs_epi32(y0123, _mm_shuffle_epi32(y7654, 0x1B)));
}

template <int Live> void idct_column_pass(int16_t *block) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) x[r] = load_row(block + 8 * r);
    dct::idct_columns<sse2::M128Words, Live>(x);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) store_row(block + 8 * r, x[r]);
}

// The columns when rows 1..7 were zero: after the row pass rows 1 and 2
// hold 1 and the rows below 0, and each column reduces to its top entry x:
// rows 0..7 are x + 1 + 1, x, x, x - 1, x - 1, x, x, x + 1 - 1 in
// saturating steps, shifted by 6.
void idct_columns_of_top_row(int16_t *block) {
    const __m128i x = load_row(block), one = _mm_set1_epi16(1);
    const __m128i a0 = _mm_adds_epi16(x, one), a3 = _mm_subs_epi16(x, one);
    const __m128i middle = _mm_srai_epi16(x, 6), lower = _mm_srai_epi16(a3, 6);
    store_row(block, _mm_srai_epi16(_mm_adds_epi16(a0, one), 6));
    for (int r : {1, 2, 5, 6}) store_row(block + 8 * r, middle);
    for (int r : {3, 4}) store_row(block + 8 * r, lower);
    store_row(block + 56, _mm_srai_epi16(_mm_subs_epi16(a0, one), 6));
}

bool zero_row(const int16_t *row) {
    return _mm_movemask_epi8(_mm_cmpeq_epi16(load_row(row), _mm_setzero_si128())) == 0xFFFF;
}

} // namespace

// A zero row gives its rounder alone, as the 64-bit form's shortcut does;
// zero rows from 3 on give zeros, which the column pass leaves out.
void idct_sse2(int16_t *block) {
    int rows = 0; // rows up to the last coded one below row 0
    for (int r = 7; r > 0; --r)
        if (!zero_row(block + 8 * r)) {
            rows = r + 1;
            break;
        }
    if (!rows) {
        idct_row(block, 0);
        idct_columns_of_top_row(block);
        return;
    }
    const int live = rows > 4 ? 8 : rows > 3 ? 4 : 3;
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
        if (r < live) idct_row(block + 8 * r, r);
    if (live == 8) idct_column_pass<8>(block);
    else if (live == 4) idct_column_pass<4>(block);
    else idct_column_pass<3>(block);
}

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

// The sparse forms: the row pass on the coded rows alone (zero rows give
// their rounder, which is 0 from row 3 on), the column pass in registers
// and the sum with the prediction in the same step.
namespace {

// The row pass on a row whose inputs 4..7 are zero: the pairs (x0 x2) and
// (x1 x3) alone, the terms of the others being 0.
[[gnu::always_inline]] inline __m128i idct_left_row(const int16_t *row, int r) {
    const auto &k = dct::IDCT_ROW_TABLES_MMXEXT[dct::ROW_GROUP[r]].coefficients;
    const __m128i x = load_row(row);
    const __m128i even = _mm_shuffle_epi32(_mm_shufflelo_epi16(x, 0x88), 0x00);
    const __m128i odd = _mm_shuffle_epi32(_mm_shufflelo_epi16(x, 0xDD), 0x00);
    const __m128i e = _mm_add_epi32(_mm_madd_epi16(even, load_row(k[0])), _mm_set1_epi32(dct::IDCT_ROW_ROUNDERS[r]));
    const __m128i o = _mm_madd_epi16(odd, load_row(k[4]));
    const __m128i y0123 = _mm_srai_epi32(_mm_add_epi32(e, o), 11);
    const __m128i y7654 = _mm_srai_epi32(_mm_sub_epi32(e, o), 11);
    return _mm_packs_epi32(y0123, _mm_shuffle_epi32(y7654, 0x1B));
}

// dst row r += x[r], saturated as transfer_16to8add_sse2 does.
[[gnu::always_inline]] inline void add_to_rows(uint8_t *dst, int32_t stride, const __m128i x[8]) {
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        __m128i *d = reinterpret_cast<__m128i *>(dst + std::ptrdiff_t(r) * stride);
        const __m128i sum = _mm_adds_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(d), zero), x[r]);
        _mm_storel_epi64(d, _mm_packus_epi16(sum, sum));
    }
}

template <bool Last> void add_4x4(uint8_t *dst, int32_t stride, const int16_t *block) {
    __m128i x[8];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) x[r] = idct_left_row(block + 8 * r, r);
    for (int r = 4; r < 8; ++r) x[r] = _mm_setzero_si128();
    if constexpr (Last) {
        alignas(16) int16_t row7[8] = {0, 0, 0, 0, 0, 0, 0, block[63]};
        idct_row(row7, 7);
        x[7] = load_row(row7);
        dct::idct_columns<sse2::M128Words, 8>(x);
    } else {
        dct::idct_columns<sse2::M128Words, 4>(x);
    }
    add_to_rows(dst, stride, x);
}

} // namespace

void idct_dc_add_sse2(uint8_t *dst, int32_t stride, const int16_t *block) {
    const dct::DcRows v = dct::simd_dc_rows(block[0]);
    __m128i x[8];
    for (int r = 0; r < 8; ++r) x[r] = _mm_set1_epi16(dct::dc_row_value(v, r));
    add_to_rows(dst, stride, x);
}

void idct_4x4_add_sse2(uint8_t *dst, int32_t stride, const int16_t *block) { add_4x4<false>(dst, stride, block); }
void idct_4x4_63_add_sse2(uint8_t *dst, int32_t stride, const int16_t *block) { add_4x4<true>(dst, stride, block); }

} // namespace qelt
