// The SIMD form's column passes, written once for any vector of 16-bit
// lanes, and the row coefficient layouts of its row passes. Included by the
// SIMD sources only; everything here has internal linkage, so each
// instruction set compiles its own copy.
#pragma once

#include <array>
#include <cstdint>

#include "kernels/dct/dct_constants.h"

namespace qelt::dct {

// Row coefficients of the forward row pass, by pairs for a 16x16-to-32-bit
// multiply-accumulate. The row's sums and differences are taken as
// (s0 s1 d0 d1) and (s2 s3 d2 d3); c[h][p] holds, for the outputs 4h to
// 4h + 3, the coefficients of the p-th of these. A 64-bit register takes
// each half of c[h][p] (two outputs), a 128-bit one the whole.
struct FdctRowLayout {
    alignas(16) int16_t c[2][2][8];
};

constexpr FdctRowLayout make_fdct_row_layout(const RowCoefficients &g) {
    FdctRowLayout t{};
    for (int h = 0; h < 2; ++h)
        for (int p = 0; p < 2; ++p)
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 2; ++i) t.c[h][p][2 * j + i] = row_basis(g, 4 * h + j, 2 * p + i);
    return t;
}

inline constexpr std::array<FdctRowLayout, 4> FDCT_ROW_LAYOUT = {
    make_fdct_row_layout(FDCT_ROW_TABLES[0]), make_fdct_row_layout(FDCT_ROW_TABLES[1]),
    make_fdct_row_layout(FDCT_ROW_TABLES[2]), make_fdct_row_layout(FDCT_ROW_TABLES[3])};

// Row coefficients of the inverse row pass for 64-bit registers. The row's
// inputs are taken in four pairs (ka, kb), each repeated across the
// register; pair p against coefficients[2p + h] gives the contributions to
// the even (pairs 0, 1) or odd (pairs 2, 3) sums 2h and 2h + 1.
struct IdctRowLayout {
    alignas(8) int16_t coefficients[8][4];
};

struct InputPairs {
    int k[4][2];
};

constexpr IdctRowLayout make_idct_row_layout(const RowCoefficients &g, const InputPairs &pairs) {
    IdctRowLayout t{};
    for (int p = 0; p < 4; ++p)
        for (int h = 0; h < 2; ++h)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    t.coefficients[2 * p + h][2 * j + i] = row_basis(g, pairs.k[p][i], 2 * h + j);
    return t;
}

using IdctRowTables = std::array<IdctRowLayout, 4>;

constexpr IdctRowTables make_idct_row_tables(const InputPairs &pairs) {
    return {make_idct_row_layout(FDCT_ROW_TABLES[0], pairs), make_idct_row_layout(FDCT_ROW_TABLES[1], pairs),
            make_idct_row_layout(FDCT_ROW_TABLES[2], pairs), make_idct_row_layout(FDCT_ROW_TABLES[3], pairs)};
}

// Pairs made by interleaving the two halves of a row.
inline constexpr InputPairs IDCT_PAIRS_MMX = {{{0, 4}, {2, 6}, {1, 5}, {3, 7}}};
// Pairs made by word shuffles within each half.
inline constexpr InputPairs IDCT_PAIRS_MMXEXT = {{{0, 2}, {4, 6}, {1, 3}, {5, 7}}};

inline constexpr IdctRowTables IDCT_ROW_TABLES_MMX = make_idct_row_tables(IDCT_PAIRS_MMX);
inline constexpr IdctRowTables IDCT_ROW_TABLES_MMXEXT = make_idct_row_tables(IDCT_PAIRS_MMXEXT);

// The accurate transform's row constants in the same layouts (one group
// serves every row).
inline constexpr IdctRowLayout ACCURATE_ROW_LAYOUT_MMX = make_idct_row_layout(ACCURATE_ROW_CONSTANTS, IDCT_PAIRS_MMX);
inline constexpr IdctRowLayout ACCURATE_ROW_LAYOUT_MMXEXT =
    make_idct_row_layout(ACCURATE_ROW_CONSTANTS, IDCT_PAIRS_MMXEXT);

// Column constants of the accurate transform for a multiply-accumulate of
// two rows interleaved: (a, b) in every pair of lanes.
struct alignas(16) LanePair {
    int16_t w[8];
};
constexpr LanePair lane_pair(int a, int b) {
    LanePair p{};
    for (int i = 0; i < 8; i += 2) p.w[i] = int16_t(a), p.w[i + 1] = int16_t(b);
    return p;
}

// The factors of the column sums of outputs 0..3 (a LanePair each) on the
// pairs of rows that each kind of column pass takes. Output 7 - j takes
// the even factors of output j and the negated odd ones.
struct AccurateColumnFactors {
    // Every row: (0 4) as p = k4 (x0 + x4) and m = k4 (x0 - x4), (2 6) as
    // the two rotations r0 and r1, then (1 3) and (5 7) for each output.
    LanePair p, m, r0, r1, odd13[4], odd57[4];
    // Rows 0..3: (0 2) and (1 3) for each output.
    LanePair even02[4];
    // Rows 0 and 1: (0 1) for outputs 0..7.
    LanePair top01[8];
};

constexpr AccurateColumnFactors make_accurate_column_factors(const RowCoefficients &k) {
    AccurateColumnFactors f{};
    f.p = lane_pair(k.k4, k.k4);
    f.m = lane_pair(k.k4, -k.k4);
    f.r0 = lane_pair(k.k2, k.k6);
    f.r1 = lane_pair(k.k6, -k.k2);
    for (int j = 0; j < 4; ++j) {
        f.odd13[j] = lane_pair(row_basis(k, 1, j), row_basis(k, 3, j));
        f.odd57[j] = lane_pair(row_basis(k, 5, j), row_basis(k, 7, j));
        f.even02[j] = lane_pair(k.k4, row_basis(k, 2, j));
        f.top01[j] = lane_pair(k.k4, row_basis(k, 1, j));
        f.top01[7 - j] = lane_pair(k.k4, -row_basis(k, 1, j));
    }
    return f;
}

inline constexpr AccurateColumnFactors ACCURATE_COLUMN_FACTORS =
    make_accurate_column_factors(ACCURATE_COLUMN_CONSTANTS);


namespace {

// V: the 16-bit lanes of kernels/simd (mmx::M64Words, sse2::M128Words),
// of which these take set1, adds, subs (saturating), mulhi (high half of
// the signed product), sll (no saturation), sra (arithmetic) and or_. x
// holds the eight rows of a group of columns, top to bottom.
template <class V> inline void fdct_columns(typename V::T *x) {
    using T = typename V::T;
    const T tan1 = V::set1(FDCT_COLUMN_CONSTANTS.tan1), tan2 = V::set1(FDCT_COLUMN_CONSTANTS.tan2);
    const T tan3m1 = V::set1(FDCT_COLUMN_CONSTANTS.tan3m1), cos4 = V::set1(FDCT_COLUMN_CONSTANTS.cos4);
    const T one = V::set1(1);

    const T s07 = V::adds(x[0], x[7]), d07 = V::subs(x[0], x[7]);
    const T s16 = V::adds(x[1], x[6]), d16 = V::subs(x[1], x[6]);
    const T s25 = V::adds(x[2], x[5]), d25 = V::subs(x[2], x[5]);
    const T s34 = V::adds(x[3], x[4]), d34 = V::subs(x[3], x[4]);

    const T e3 = V::subs(s07, s34), e2 = V::subs(s16, s25);
    const T e0 = V::adds(V::adds(s34, s34), e3), e1 = V::adds(V::adds(s25, s25), e2);
    const T E0 = V::sll(e0, 3), E1 = V::sll(e1, 3), E2 = V::sll(e2, 3), E3 = V::sll(e3, 3);
    const T D34 = V::sll(d34, 3), D07 = V::sll(d07, 3), D25 = V::sll(d25, 4), D16 = V::sll(d16, 4);

    x[4] = V::subs(E0, E1);
    x[0] = V::adds(V::adds(E1, E1), x[4]);
    x[2] = V::or_(V::adds(V::mulhi(E2, tan2), E3), one);
    x[6] = V::or_(V::subs(V::mulhi(E3, tan2), E2), one);

    const T D = V::subs(D16, D25);
    const T S = V::adds(V::adds(D25, D25), D);
    const T P = V::or_(V::mulhi(S, cos4), one), Q = V::mulhi(D, cos4);
    const T m3 = V::subs(D34, Q), m1 = V::adds(Q, D34), m0 = V::subs(D07, P), m2 = V::adds(P, D07);

    x[1] = V::adds(V::mulhi(m1, tan1), m2);
    x[7] = V::subs(V::mulhi(m2, tan1), m1);
    x[3] = V::subs(m0, V::adds(V::mulhi(m3, tan3m1), m3));
    x[5] = V::adds(m3, V::adds(V::mulhi(m0, tan3m1), m0));
}

// Rows from Live on (3, 4 or 8) hold zeros, and the terms they enter drop
// out: adding, subtracting or multiplying a zero is exact in saturating
// arithmetic, so the result is the same.
template <class V, int Live = 8> inline void idct_columns(typename V::T *x) {
    static_assert(Live == 3 || Live == 4 || Live == 8);
    constexpr bool row3 = Live > 3, upper = Live > 4;
    using T = typename V::T;
    const T tan1 = V::set1(IDCT_COLUMN_CONSTANTS.tan1), tan2 = V::set1(IDCT_COLUMN_CONSTANTS.tan2);
    const T tan3m1 = V::set1(IDCT_COLUMN_CONSTANTS.tan3m1), cos4 = V::set1(IDCT_COLUMN_CONSTANTS.cos4);

    const T j1 = upper ? V::adds(V::mulhi(x[7], tan1), x[1]) : x[1];
    const T t1 = V::mulhi(x[1], tan1);
    const T j2 = upper ? V::subs(t1, x[7]) : t1;
    T b0 = j1, b3 = j2, d4 = j1, d2 = j2;
    if constexpr (row3) {
        const T t3 = V::adds(V::mulhi(x[3], tan3m1), x[3]);
        const T u0 = upper ? V::subs(t3, x[5]) : t3;
        const T u1 = upper ? V::adds(V::adds(V::mulhi(x[5], tan3m1), x[3]), x[5]) : x[3];
        b0 = V::adds(j1, u1), b3 = V::subs(j2, u0);
        d4 = V::subs(j1, u1), d2 = V::adds(j2, u0);
    }
    T b1 = V::mulhi(V::adds(d4, d2), cos4);
    b1 = V::adds(b1, b1);
    T b2 = V::mulhi(V::subs(d4, d2), cos4);
    b2 = V::adds(b2, b2);

    const T t2 = V::mulhi(x[2], tan2);
    const T w0 = upper ? V::subs(t2, x[6]) : t2;
    const T w7 = upper ? V::adds(V::mulhi(x[6], tan2), x[2]) : x[2];
    const T p = upper ? V::adds(x[0], x[4]) : x[0], m = upper ? V::subs(x[0], x[4]) : x[0];
    const T a0 = V::adds(p, w7), a3 = V::subs(p, w7), a1 = V::adds(m, w0), a2 = V::subs(m, w0);

    x[0] = V::sra(V::adds(a0, b0), 6);
    x[1] = V::sra(V::adds(a1, b1), 6);
    x[2] = V::sra(V::adds(a2, b2), 6);
    x[3] = V::sra(V::adds(a3, b3), 6);
    x[4] = V::sra(V::subs(a3, b3), 6);
    x[5] = V::sra(V::subs(a2, b2), 6);
    x[6] = V::sra(V::subs(a1, b1), 6);
    x[7] = V::sra(V::subs(a0, b0), 6);
}

// The accurate transform's column pass on a group of columns: x holds the
// eight rows of the row pass's results, of which rows from Live on (2, 4
// or 8) are zero; each column becomes its eight sums shifted by s,
// saturated. V: the 32-bit lane operations of an instruction set
// (unpacklo, unpackhi of 16-bit lanes, madd with a LanePair, add, sub, sra
// by a Count, packs of two 32-bit halves into 16-bit lanes).
template <class V, int Live>
[[gnu::always_inline]] inline void accurate_columns(typename V::T *x, typename V::Count s) {
    static_assert(Live == 2 || Live == 4 || Live == 8);
    using T = typename V::T;
    const AccurateColumnFactors &f = ACCURATE_COLUMN_FACTORS;
    // The pairs of rows of the low and the high half of the columns.
    const auto pairs = [&](int a, int b, T out[2]) {
        out[0] = V::unpacklo(x[a], x[b]);
        out[1] = V::unpackhi(x[a], x[b]);
    };
    const auto pack = [&](const T *halves) { return V::packs(V::sra(halves[0], s), V::sra(halves[1], s)); };
    // Outputs j and 7 - j from their even and odd sums.
    const auto both = [&](int j, const T *even, const T *odd) {
        const T plus[2] = {V::add(even[0], odd[0]), V::add(even[1], odd[1])};
        const T minus[2] = {V::sub(even[0], odd[0]), V::sub(even[1], odd[1])};
        x[7 - j] = pack(minus);
        x[j] = pack(plus);
    };
    if constexpr (Live == 2) {
        T v01[2];
        pairs(0, 1, v01);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const T sums[2] = {V::madd(v01[0], f.top01[j]), V::madd(v01[1], f.top01[j])};
            x[j] = pack(sums);
        }
        return;
    }
    T v13[2];
    pairs(1, 3, v13);
    if constexpr (Live == 4) {
        T v02[2];
        pairs(0, 2, v02);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const T even[2] = {V::madd(v02[0], f.even02[j]), V::madd(v02[1], f.even02[j])};
            const T odd[2] = {V::madd(v13[0], f.odd13[j]), V::madd(v13[1], f.odd13[j])};
            both(j, even, odd);
        }
        return;
    }
    T v04[2], v26[2], v57[2];
    pairs(0, 4, v04);
    pairs(2, 6, v26);
    pairs(5, 7, v57);
    T even[4][2];
    for (int h = 0; h < 2; ++h) {
        const T p = V::madd(v04[h], f.p), m = V::madd(v04[h], f.m);
        const T r0 = V::madd(v26[h], f.r0), r1 = V::madd(v26[h], f.r1);
        even[0][h] = V::add(p, r0), even[1][h] = V::add(m, r1), even[2][h] = V::sub(m, r1), even[3][h] = V::sub(p, r0);
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        T odd[2];
        for (int h = 0; h < 2; ++h) odd[h] = V::add(V::madd(v13[h], f.odd13[j]), V::madd(v57[h], f.odd57[j]));
        both(j, even[j], odd);
    }
}

} // namespace

} // namespace qelt::dct
