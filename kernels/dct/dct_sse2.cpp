// Both transforms' SIMD form in 128-bit registers, eight columns at a time
// and a whole row per register; the forward block must be 16-byte aligned,
// the inverse one may lie anywhere.
#include <array>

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

__m128i load_row(const int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
void store_row(int16_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// An inverse row pass on the row x, with coefficients in the MMX-extension
// layout: the input pairs (x0 x2), (x4 x6), (x1 x3), (x5 x7), each across
// the register, against the coefficients of sums 0..3 in one step; the
// rounder added to the even sums, the sums shifted by shift and saturated.
[[gnu::always_inline]] inline __m128i idct_row_of(__m128i x, const dct::IdctRowLayout &layout, int32_t rounder,
                                                  __m128i shift = _mm_cvtsi32_si128(11)) {
    const auto &k = layout.coefficients;
    const __m128i even = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0x88), 0x88);
    const __m128i odd = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xDD), 0xDD);
    const auto madd2 = [&](__m128i pairs, int first) {
        return _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(pairs, 0x00), load_row(k[first])),
                             _mm_madd_epi16(_mm_shuffle_epi32(pairs, 0xAA), load_row(k[first + 2])));
    };
    const __m128i e = _mm_add_epi32(madd2(even, 0), _mm_set1_epi32(rounder));
    const __m128i o = madd2(odd, 4);
    const __m128i y0123 = _mm_sra_epi32(_mm_add_epi32(e, o), shift);
    const __m128i y7654 = _mm_sra_epi32(_mm_sub_epi32(e, o), shift);
    return _mm_packs_epi32(y0123, _mm_shuffle_epi32(y7654, 0x1B));
}

// The row pass of the SIMD form on row r, in place.
[[gnu::always_inline]] inline void idct_row(int16_t *row, int r) {
    const dct::IdctRowLayout &layout = dct::IDCT_ROW_TABLES_MMXEXT[dct::ROW_GROUP[r]];
    store_row(row, idct_row_of(load_row(row), layout, dct::IDCT_ROW_ROUNDERS[r]));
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

// 32-bit lanes for the accurate passes.
struct Lanes32 {
    using T = __m128i;
    static T unpacklo(T a, T b) { return _mm_unpacklo_epi16(a, b); }
    static T unpackhi(T a, T b) { return _mm_unpackhi_epi16(a, b); }
    static T madd(T a, const dct::LanePair &k) { return _mm_madd_epi16(a, load16_aligned(k.w)); }
    static T add(T a, T b) { return _mm_add_epi32(a, b); }
    static T sub(T a, T b) { return _mm_sub_epi32(a, b); }
    using Count = __m128i;
    static T sra(T a, Count n) { return _mm_sra_epi32(a, n); }
    static T packs(T lo, T hi) { return _mm_packs_epi32(lo, hi); }
};

// The last row below row 0 that holds a coefficient, 0 when none does.
int last_coded_row(const int16_t *block) {
    for (int r = 7; r > 0; --r)
        if (!zero_row(block + 8 * r)) return r;
    return 0;
}

} // namespace

// A zero row gives its rounder alone, as the 64-bit form's shortcut does;
// zero rows from 3 on give zeros, which the column pass leaves out.
void idct_sse2(int16_t *block) {
    const int last = last_coded_row(block);
    const int rows = last ? last + 1 : 0; // rows up to the last coded one below row 0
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

namespace {

bool zero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) == 0xFFFF; }

// The shift counts (in the low 64 bits) and the rounders of row 0 and of
// the other rows for each e.
struct AccurateShifts {
    alignas(16) int32_t row_shift[4], column_shift[4], top_shift[4];
    int32_t rounders[2];
};
constexpr AccurateShifts make_accurate_shifts(int e) {
    return {{dct::ACCURATE_ROW_SHIFT - e, 0, 0, 0},
            {dct::ACCURATE_COLUMN_SHIFT + e, 0, 0, 0},
            {6 + e, 0, 0, 0},
            {dct::accurate_row_rounder(0, e), dct::accurate_row_rounder(1, e)}};
}
// By the bit width of the block's largest magnitude (of x ^ (x >> 15)).
constexpr auto ACCURATE_SHIFTS_BY_WIDTH = [] {
    std::array<AccurateShifts, 17> t{};
    for (int w = 0; w <= 16; ++w) t[size_t(w)] = make_accurate_shifts(dct::precise_extra_bits(uint16_t((1 << w) - 1)));
    return t;
}();
static_assert(ACCURATE_SHIFTS_BY_WIDTH[16].row_shift[0] == dct::ACCURATE_ROW_SHIFT);

// The accurate transform with the extra bits of k on the rows x of the
// block, of which rows from Live on are zero: the row pass on each row up
// to Live, then the column pass, which leaves out the rows from Live on.
template <int Live>
[[gnu::always_inline]] inline void accurate_passes(int16_t *block, __m128i *x, const AccurateShifts &k) {
    const __m128i row_shift = load16_aligned(k.row_shift);
#pragma GCC unroll 8
    for (int r = 0; r < Live; ++r)
        x[r] = idct_row_of(x[r], dct::ACCURATE_ROW_LAYOUT_MMXEXT, k.rounders[r ? 1 : 0], row_shift);
    dct::accurate_columns<Lanes32, Live>(x, load16_aligned(k.column_shift));
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) store_row(block + 8 * r, x[r]);
}

// The rows of the block, how many of them hold coefficients (1, 2, 4 or 8
// taken) and, for the precise transform, the extra bits from the bit width
// of its largest magnitude. With rows 1..7 zero every column is its top
// entry shifted by 6 + e.
template <bool Precise> [[gnu::always_inline]] inline void accurate_idct(int16_t *block) {
    __m128i x[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) x[r] = load_row(block + 8 * r);
    // Rows 4..7, 2..7 and 1..7: their ORs, or for the precise transform their
    // largest and smallest entries (all zero exactly when both are).
    __m128i below4, below2, below1;
    const AccurateShifts *k = &ACCURATE_SHIFTS_BY_WIDTH[16];
    if constexpr (Precise) {
        const auto range = [](__m128i a, __m128i b, __m128i *hi, __m128i *lo) {
            *hi = _mm_max_epi16(a, b);
            *lo = _mm_min_epi16(a, b);
        };
        __m128i hi[4], lo[4];
        range(x[4], x[5], &hi[0], &lo[0]);
        range(x[6], x[7], &hi[1], &lo[1]);
        range(hi[0], hi[1], &hi[0], &hi[1]), lo[0] = _mm_min_epi16(lo[0], lo[1]);
        below4 = _mm_or_si128(hi[0], lo[0]);
        range(x[2], x[3], &hi[2], &lo[2]);
        hi[2] = _mm_max_epi16(hi[2], hi[0]), lo[2] = _mm_min_epi16(lo[2], lo[0]);
        below2 = _mm_or_si128(hi[2], lo[2]);
        hi[3] = _mm_max_epi16(x[1], hi[2]), lo[3] = _mm_min_epi16(x[1], lo[2]);
        below1 = _mm_or_si128(hi[3], lo[3]);
        // The bit width of max(x) and of ~min(x) is that of every x ^ (x >> 15)
        // taken together.
        __m128i m = _mm_max_epi16(_mm_max_epi16(x[0], hi[3]),
                                  _mm_xor_si128(_mm_min_epi16(x[0], lo[3]), _mm_set1_epi16(-1)));
        m = _mm_max_epi16(m, _mm_srli_si128(m, 8));
        m = _mm_max_epi16(m, _mm_srli_si128(m, 4));
        m = _mm_max_epi16(m, _mm_srli_si128(m, 2));
        const uint32_t bits = uint16_t(_mm_cvtsi128_si32(m));
        k = &ACCURATE_SHIFTS_BY_WIDTH[31 - __builtin_clz(2 * bits + 1)];
    } else {
        below4 = _mm_or_si128(_mm_or_si128(x[4], x[5]), _mm_or_si128(x[6], x[7]));
        below2 = _mm_or_si128(_mm_or_si128(x[2], x[3]), below4);
        below1 = _mm_or_si128(x[1], below2);
    }
    if (zero(below1)) {
        const __m128i top =
            idct_row_of(x[0], dct::ACCURATE_ROW_LAYOUT_MMXEXT, k->rounders[0], load16_aligned(k->row_shift));
        const __m128i v = _mm_sra_epi16(top, load16_aligned(k->top_shift));
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) store_row(block + 8 * r, v);
        return;
    }
    if (!zero(below4)) accurate_passes<8>(block, x, *k);
    else if (!zero(below2)) accurate_passes<4>(block, x, *k);
    else accurate_passes<2>(block, x, *k);
}

} // namespace

void idct_accurate_sse2(int16_t *block) { accurate_idct<false>(block); }
void idct_precise_sse2(int16_t *block) { accurate_idct<true>(block); }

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
