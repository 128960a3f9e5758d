// The SIMD form of both transforms in 64-bit MMX registers, four columns at
// a time. Shuffle supplies the word moves of the row passes, which is all
// that tells the MMX variants from the MMX-extension ones. Included by the
// 64-bit SIMD sources only; everything has internal linkage.
#pragma once

#include <cstring>

#include "kernels/dct/dct_simd.h"
#include "kernels/simd/m64_ext.h"

namespace qelt::dct {
namespace {

using M64 = mmx::M64Words;
// Coefficient blocks and tables are 8-byte aligned.
inline __m64 load64(const int16_t *p) { return mmx::load8_aligned(p); }
inline void store64(int16_t *p, __m64 v) { mmx::store8_aligned(p, v); }

// Word moves with MMX alone: shifts and unpacking.
struct MmxShuffle {
    static __m64 swap_dwords(__m64 v) { return _mm_or_si64(_mm_srli_si64(v, 32), _mm_slli_si64(v, 32)); }
    static __m64 reverse_words(__m64 v) {
        v = swap_dwords(v);
        return _mm_or_si64(_mm_srli_pi32(v, 16), _mm_slli_pi32(v, 16));
    }
    // (x0 x4), (x2 x6), (x1 x5), (x3 x7), each pair twice.
    static void idct_pairs_of(__m64 lo, __m64 hi, __m64 p[4]) {
        const __m64 t0 = _mm_unpacklo_pi16(lo, hi), t1 = _mm_unpackhi_pi16(lo, hi);
        p[0] = _mm_unpacklo_pi32(t0, t0);
        p[1] = _mm_unpacklo_pi32(t1, t1);
        p[2] = _mm_unpackhi_pi32(t0, t0);
        p[3] = _mm_unpackhi_pi32(t1, t1);
    }
};

// Word moves with the MMX-extension word shuffle.
struct MmxextShuffle {
    static __m64 swap_dwords(__m64 v) { return _mm_shuffle_pi16(v, 0x4E); }
    static __m64 reverse_words(__m64 v) { return _mm_shuffle_pi16(v, 0x1B); }
    // (x0 x2), (x4 x6), (x1 x3), (x5 x7), each pair twice.
    static void idct_pairs_of(__m64 lo, __m64 hi, __m64 p[4]) {
        p[0] = _mm_shuffle_pi16(lo, 0x88);
        p[1] = _mm_shuffle_pi16(hi, 0x88);
        p[2] = _mm_shuffle_pi16(lo, 0xDD);
        p[3] = _mm_shuffle_pi16(hi, 0xDD);
    }
};

inline __m64 madd2(__m64 a, const int16_t *ka, __m64 b, const int16_t *kb) {
    return _mm_add_pi32(_mm_madd_pi16(a, load64(ka)), _mm_madd_pi16(b, load64(kb)));
}

// The columns of the block in two groups of four, in place.
template <void (*Pass)(__m64 *)> inline void column_pass64(int16_t *block) {
    for (int half = 0; half < 8; half += 4) {
        __m64 x[8];
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) x[r] = load64(block + 8 * r + half);
        Pass(x);
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) store64(block + 8 * r + half, x[r]);
    }
}

template <class Shuffle> void fdct_form64(int16_t *block) {
    column_pass64<fdct_columns<M64>>(block);
    for (int r = 0; r < 8; ++r) {
        int16_t *row = block + 8 * r;
        const auto &k = FDCT_ROW_LAYOUT[ROW_GROUP[r]].c;
        const __m64 lo = load64(row), rev = Shuffle::reverse_words(load64(row + 4));
        const __m64 s = _mm_adds_pi16(lo, rev), d = _mm_subs_pi16(lo, rev);
        const __m64 sd01 = _mm_unpacklo_pi32(s, d), sd23 = _mm_unpackhi_pi32(s, d);
        __m64 u[4]; // (u0 u1), (u2 u3), (u4 u5), (u6 u7)
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            u[q] = _mm_srai_pi32(madd2(sd01, k[q / 2][0] + 4 * (q % 2), sd23, k[q / 2][1] + 4 * (q % 2)), 16);
        const int16_t *rounder = FDCT_ROW_ROUNDERS[r];
        store64(row, _mm_srai_pi16(_mm_adds_pi16(_mm_packs_pi32(u[0], u[1]), load64(rounder)), 4));
        store64(row + 4, _mm_srai_pi16(_mm_adds_pi16(_mm_packs_pi32(u[2], u[3]), load64(rounder + 4)), 4));
    }
}

inline uint64_t load_bits(const int16_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store_bits(int16_t *p, uint64_t v) { std::memcpy(p, &v, 8); }

// The row pass's result on a zero row: its rounder alone in every sum.
constexpr uint64_t zero_row_result(int r) {
    return uint64_t(uint16_t(IDCT_ROW_ROUNDERS[r] >> 11)) * 0x0001000100010001u;
}
inline constexpr uint64_t IDCT_ZERO_ROWS[8] = {zero_row_result(0), zero_row_result(1), zero_row_result(2),
                                               zero_row_result(3), zero_row_result(4), zero_row_result(5),
                                               zero_row_result(6), zero_row_result(7)};
// A zero row 3..7 gives zeros, so its column terms can be left out.
static_assert((IDCT_ZERO_ROWS[3] | IDCT_ZERO_ROWS[4] | IDCT_ZERO_ROWS[5] | IDCT_ZERO_ROWS[6] | IDCT_ZERO_ROWS[7]) == 0);

template <int Live> void idct_column_pass64(int16_t *block) { column_pass64<idct_columns<M64, Live>>(block); }

// An inverse row pass on one row, in place, with coefficients in the
// Shuffle's layout: the rounder added to the even sums, the sums shifted by
// shift and saturated.
template <class Shuffle>
inline void idct_row_sums64(int16_t *row, const IdctRowLayout &layout, int32_t rounder,
                            __m64 shift = _mm_cvtsi32_si64(11)) {
    const __m64 lo = load64(row), hi = load64(row + 4);
    const auto &k = layout.coefficients;
    __m64 p[4];
    Shuffle::idct_pairs_of(lo, hi, p);
    const __m64 r = _mm_set1_pi32(rounder);
    const __m64 e01 = _mm_add_pi32(madd2(p[0], k[0], p[1], k[2]), r);
    const __m64 e23 = _mm_add_pi32(madd2(p[0], k[1], p[1], k[3]), r);
    const __m64 o01 = madd2(p[2], k[4], p[3], k[6]), o23 = madd2(p[2], k[5], p[3], k[7]);
    const __m64 y01 = _mm_sra_pi32(_mm_add_pi32(e01, o01), shift);
    const __m64 y23 = _mm_sra_pi32(_mm_add_pi32(e23, o23), shift);
    const __m64 y76 = _mm_sra_pi32(_mm_sub_pi32(e01, o01), shift);
    const __m64 y54 = _mm_sra_pi32(_mm_sub_pi32(e23, o23), shift);
    store64(row, _mm_packs_pi32(y01, y23));
    store64(row + 4, _mm_packs_pi32(Shuffle::swap_dwords(y54), Shuffle::swap_dwords(y76)));
}

inline bool zero_row64(const int16_t *row) { return (load_bits(row) | load_bits(row + 4)) == 0; }

// The row pass of the SIMD form on row r, in place.
template <class Shuffle> inline void idct_row64(int16_t *row, int r, const IdctRowTables &tables) {
    // Zero rows are told apart by the integer unit.
    if (zero_row64(row)) {
        store_bits(row, IDCT_ZERO_ROWS[r]);
        store_bits(row + 4, IDCT_ZERO_ROWS[r]);
        return;
    }
    idct_row_sums64<Shuffle>(row, tables[ROW_GROUP[r]], IDCT_ROW_ROUNDERS[r]);
}

// Four columns when rows 1..7 were zero: the row pass leaves 1 in rows 1
// and 2 and 0 below, every product of a 1 with a column constant is 0,
// and the column reduces to its top entry x: rows 0..7 are x + 1 + 1, x,
// x, x - 1, x - 1, x, x, x + 1 - 1 in saturating steps, shifted by 6.
static_assert(IDCT_ZERO_ROWS[1] == 0x0001000100010001u && IDCT_ZERO_ROWS[2] == 0x0001000100010001u);
static_assert(IDCT_COLUMN_CONSTANTS.tan1 > 0 && IDCT_COLUMN_CONSTANTS.tan2 > 0 && IDCT_COLUMN_CONSTANTS.cos4 > 0);
inline void idct_columns_of_top_row64(int16_t *half) {
    const __m64 x = load64(half), one = _mm_set1_pi16(1);
    const __m64 a0 = _mm_adds_pi16(x, one), a3 = _mm_subs_pi16(x, one);
    const __m64 middle = _mm_srai_pi16(x, 6), lower = _mm_srai_pi16(a3, 6);
    store64(half, _mm_srai_pi16(_mm_adds_pi16(a0, one), 6));
    store64(half + 8, middle);
    store64(half + 16, middle);
    store64(half + 24, lower);
    store64(half + 32, lower);
    store64(half + 40, middle);
    store64(half + 48, middle);
    store64(half + 56, _mm_srai_pi16(_mm_subs_pi16(a0, one), 6));
}

// The row pass on the rows that the column pass reads, then the column
// pass: coded has bit r set for a row r with a coefficient, some row
// below row 0 among them. Zero rows from 3 on give zeros, which the
// column pass leaves out unread.
template <class Shuffle>
[[gnu::noinline]] void idct_rows_and_columns64(int16_t *block, unsigned coded, const IdctRowTables &tables) {
    const int rows = coded >> 4 ? 8 : coded >> 3 ? 4 : 3;
    for (int r = 0; r < rows; ++r) idct_row64<Shuffle>(block + 8 * r, r, tables);
    if (rows == 8) idct_column_pass64<8>(block);
    else if (rows == 4) idct_column_pass64<4>(block);
    else idct_column_pass64<3>(block);
}

template <class Shuffle> void idct_form64(int16_t *block, const IdctRowTables &tables) {
    unsigned coded = 0; // rows 1..7
#pragma GCC unroll 7
    for (int r = 1; r < 8; ++r) coded |= unsigned((load_bits(block + 8 * r) | load_bits(block + 8 * r + 4)) != 0) << r;
    if (coded) {
        idct_rows_and_columns64<Shuffle>(block, coded, tables);
        return;
    }
    // The usual block: row 0 alone.
    idct_row64<Shuffle>(block, 0, tables);
    idct_columns_of_top_row64(block);
    idct_columns_of_top_row64(block + 4);
}

// 32-bit lanes for the accurate column pass, two to a register.
struct Lanes32x2 {
    using T = __m64;
    static T unpacklo(T a, T b) { return _mm_unpacklo_pi16(a, b); }
    static T unpackhi(T a, T b) { return _mm_unpackhi_pi16(a, b); }
    static T madd(T a, const LanePair &k) { return _mm_madd_pi16(a, load64(k.w)); }
    static T add(T a, T b) { return _mm_add_pi32(a, b); }
    static T sub(T a, T b) { return _mm_sub_pi32(a, b); }
    using Count = __m64;
    static T sra(T a, Count n) { return _mm_sra_pi32(a, n); }
    static T packs(T lo, T hi) { return _mm_packs_pi32(lo, hi); }
};

template <int Live> inline void accurate_column_pass64(int16_t *block, __m64 shift) {
    for (int half = 0; half < 8; half += 4) {
        __m64 x[8];
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) x[r] = load64(block + 8 * r + half);
        accurate_columns<Lanes32x2, Live>(x, shift);
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) store64(block + 8 * r + half, x[r]);
    }
}

// The last row below row 0 with a coefficient, 0 when none has one.
inline int last_coded_row64(const int16_t *block) {
    for (int r = 7; r > 0; --r)
        if (!zero_row64(block + 8 * r)) return r;
    return 0;
}

// The accurate transform with e more fraction bits between the passes: the
// rows up to the last coded one (taken as 1, 3 or 7), then the columns,
// leaving out the zero rows below; with rows 1..7 zero every column is its
// top entry shifted by 6 + e.
template <class Shuffle> void accurate_idct64(int16_t *block, const IdctRowLayout &layout, int last, int e) {
    const __m64 row_shift = _mm_cvtsi32_si64(ACCURATE_ROW_SHIFT - e);
    idct_row_sums64<Shuffle>(block, layout, accurate_row_rounder(0, e), row_shift);
    if (!last) {
        const __m64 top = _mm_cvtsi32_si64(6 + e);
        const __m64 lo = _mm_sra_pi16(load64(block), top), hi = _mm_sra_pi16(load64(block + 4), top);
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) {
            store64(block + 8 * r, lo);
            store64(block + 8 * r + 4, hi);
        }
        return;
    }
    const __m64 column_shift = _mm_cvtsi32_si64(ACCURATE_COLUMN_SHIFT + e);
    const int32_t rounder = accurate_row_rounder(1, e);
    const auto rows_then_columns = [&]<int Live>() {
#pragma GCC unroll 7
        for (int r = 1; r < Live; ++r) idct_row_sums64<Shuffle>(block + 8 * r, layout, rounder, row_shift);
        accurate_column_pass64<Live>(block, column_shift);
    };
    if (last >= 4) rows_then_columns.template operator()<8>();
    else if (last >= 2) rows_then_columns.template operator()<4>();
    else rows_then_columns.template operator()<2>();
}

template <class Shuffle> void idct_accurate_form64(int16_t *block, const IdctRowLayout &layout) {
    accurate_idct64<Shuffle>(block, layout, last_coded_row64(block), 0);
}

// The precise transform: the bits of x ^ (x >> 15) over the block first.
template <class Shuffle> void idct_precise_form64(int16_t *block, const IdctRowLayout &layout) {
    __m64 bits = _mm_setzero_si64();
#pragma GCC unroll 16
    for (int i = 0; i < 64; i += 4) {
        const __m64 x = load64(block + i);
        bits = _mm_or_si64(bits, _mm_xor_si64(x, _mm_srai_pi16(x, 15)));
    }
    bits = _mm_or_si64(bits, _mm_srli_si64(bits, 32));
    bits = _mm_or_si64(bits, _mm_srli_si64(bits, 16));
    const int e = precise_extra_bits(uint16_t(_mm_cvtsi64_si32(bits)));
    accurate_idct64<Shuffle>(block, layout, last_coded_row64(block), e);
}

} // namespace
} // namespace qelt::dct
