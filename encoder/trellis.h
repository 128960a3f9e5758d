// Trellis requantisation of an inter block: along the scan, each level may
// stay, move one step toward zero, or (from 0 or 1) become +-1, choosing
// the events that minimise lambda * d^2 + 2048 * bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qelt {

// Distortion weight by quantiser: floor(2032 / q^2), entry 0 unused.
inline constexpr std::array<int32_t, 32> TRELLIS_LAMBDA = [] {
    std::array<int32_t, 32> t{};
    for (int q = 1; q < 32; ++q) t[std::size_t(q)] = 2032 / (q * q);
    return t;
}();

// Bits of an inter coefficient event (sign included) by (last, level,
// run): the code of the inter table, else the shorter of its two short
// escapes, else the 30-bit fixed-length escape. Rows exist for levels 1..24 (not last) and
// 1..6 (last); every other level costs 30 bits at every run.
inline constexpr int TRELLIS_ESCAPE_BITS = 30;
inline constexpr int TRELLIS_LEVEL_ROWS = 25; // row 25 and up: 30 bits

struct TrellisBitTables {
    uint8_t length[2][TRELLIS_LEVEL_ROWS + 1][64]; // [last][min(level, 25)][run]
};

// Derived from the inter coefficient codes with the escape rules.
extern const TrellisBitTables TRELLIS_BIT_TABLES;

inline int trellis_bits(const TrellisBitTables &t, int last, int level, int run) {
    return t.length[last][level < TRELLIS_LEVEL_ROWS ? level : TRELLIS_LEVEL_ROWS][run];
}

// Requantises levels (raster order, in and out) of the DCT block coeff at
// quantiser q (1..31), along scan up to scan position last_index, with the
// inter weights (16 everywhere for H.263 quantisation). Returns the new sum
// of the absolute levels, 0 when no level is non-zero, or level_sum when
// coding nothing beats every coded path (the levels are then unchanged).
int trellis_requant_block(int16_t levels[64], const int16_t coeff[64], int q, const uint16_t zigzag[64],
                          const uint16_t weights[64], int last_index, int level_sum);

} // namespace qelt
