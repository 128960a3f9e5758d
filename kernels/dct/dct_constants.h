// Constants of the SIMD form of both transforms.
#pragma once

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
