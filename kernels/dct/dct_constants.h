// Constants of the SIMD form of both transforms.
#pragma once

#include <bit>
#include <cstdint>

namespace qelt::dct {

// Row coefficients K1..K7 of one row group, Ki close to the row factor
// times sqrt(2) cos(i pi / 16), K4 the row factor.
struct RowCoefficients {
    int16_t k4, k1, k2, k3, k5, k6, k7;

    // K1..K7 by index (0 for index 0).
    constexpr int16_t k(int i) const {
        const int16_t by_index[8] = {0, k1, k2, k3, k4, k5, k6, k7};
        return by_index[i];
    }
};

inline constexpr RowCoefficients FDCT_ROW_TABLES[4] = {
    {16384, 22725, 21407, 19266, 12873, 8867, 4520},  // rows 0 and 4
    {22725, 31521, 29692, 26722, 17855, 12299, 6270}, // rows 1 and 7
    {21407, 29692, 27969, 25172, 16819, 11585, 5906}, // rows 2 and 6
    {19266, 26722, 25172, 22654, 15137, 10426, 5315}, // rows 3 and 5
};

// The group of FDCT_ROW_TABLES that serves each row.
inline constexpr int ROW_GROUP[8] = {0, 1, 2, 3, 0, 3, 2, 1};

// Coefficient of frequency k on the i-th sum s_i = w_i + w_(7-i) (k even)
// or difference d_i = w_i - w_(7-i) (k odd) of a row: +-K at that index.
inline constexpr int8_t ROW_BASIS[8][4] = {
    {4, 4, 4, 4},   {1, 3, 5, 7},   {2, 6, -6, -2}, {3, -7, -1, -5},
    {4, -4, -4, 4}, {5, -1, 7, 3},  {6, -2, 2, -6}, {7, -5, 3, -1},
};

constexpr int16_t row_basis(const RowCoefficients &g, int k, int i) {
    int n = ROW_BASIS[k][i];
    return int16_t(n < 0 ? -g.k(-n) : g.k(n));
}

// Per row and output, added with saturation before the final shift by 4.
alignas(16) inline constexpr int16_t FDCT_ROW_ROUNDERS[8][8] = {
    {6, 8, 8, 8, 6, 8, 8, 8},  {10, 8, 8, 8, 8, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8},
    {6, 8, 8, 8, 6, 8, 8, 8},  {8, 8, 8, 8, 8, 8, 8, 8},  {8, 8, 8, 8, 8, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8},
};

// Added to the even sums of each row of the inverse row pass.
inline constexpr int32_t IDCT_ROW_ROUNDERS[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};

struct ColumnConstants {
    int16_t tan1;   // tan(pi/16) * 65536
    int16_t tan2;   // tan(2 pi/16) * 65536
    int16_t tan3m1; // (tan(3 pi/16) - 1) * 65536
    int16_t cos4;   // cos(pi/4) * 32768
};

inline constexpr ColumnConstants FDCT_COLUMN_CONSTANTS = {13036, 27146, -21746, 23170};
inline constexpr ColumnConstants IDCT_COLUMN_CONSTANTS = FDCT_COLUMN_CONSTANTS;

} // namespace qelt::dct

namespace qelt::dct {

// The accurate inverse transform: each pass is the 8-point inverse DCT as
// exact products of 16-bit values and these constants, summed in 32 bits.
// The row pass is scaled by 1/sqrt(2), the column pass by sqrt(2), so that
// the DC weights are powers of two: k4 = 2^S / 4 for both, and the
// others round(2^S cos(i pi / 16) / (2 sqrt 2)) with S = 16 for the rows
// and 15 for the columns.
inline constexpr RowCoefficients ACCURATE_ROW_CONSTANTS = {16384, 22725, 21407, 19266, 12873, 8867, 4520};
inline constexpr RowCoefficients ACCURATE_COLUMN_CONSTANTS = {8192, 11363, 10703, 9633, 6436, 4433, 2260};
// Row sums are rounded and shifted by 11 - e, the column sums by 19 + e:
// e = 0 in the accurate transform, the precise one keeps e more fraction
// bits in the rows' results. Row 0 adds 2^16 more, 32 << e in each of its
// results, which the column pass's shift takes as its rounding
// (8192 * (32 << e) = 2^(18 + e)).
inline constexpr int ACCURATE_ROW_SHIFT = 11, ACCURATE_COLUMN_SHIFT = 19;
constexpr int32_t accurate_row_rounder(int row, int e) { return (1 << (10 - e)) + (row ? 0 : 1 << 16); }

// The precise transform's e for a block whose coefficients x all have
// x ^ (x >> 15) within bits (so |x| <= 2^b, b the bit width of bits): as
// large as keeps every row result within 16 bits, up to 8. A row result
// is at most |x| 122426 2^e / 2^11 + 2^(5 + e) <= 59.8 2^(b + e) + 2^13.
inline constexpr int PRECISE_MAX_EXTRA_BITS = 8;
constexpr int precise_extra_bits(uint16_t bits) {
    const int e = PRECISE_MAX_EXTRA_BITS - int(std::bit_width(bits));
    return e < 0 ? 0 : e;
}
static_assert(accurate_row_rounder(0, 0) == (1 << 10) + (1 << 16));

} // namespace qelt::dct
