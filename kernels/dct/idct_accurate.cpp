// Plain accurate and precise inverse DCTs: rows, then columns, each the
// exact 32-bit sums of the constants' products, shifted and saturated to 16
// bits; the precise one keeps more fraction bits between the passes when
// the block's coefficients are small.
#include <algorithm>

#include "kernels/dct/dct.h"
#include "kernels/dct/dct_constants.h"
#include "kernels/dct/wrap32.h"

namespace qelt {

namespace {

int16_t sat16(Wrap32 v) { return int16_t(std::clamp(v.value(), -32768, 32767)); }

// One pass over x[0], x[step], ..., x[7 step], in place: the even and odd
// halves of the inverse transform with the constants k, the rounder added
// and the sums shifted right.
void accurate_pass(int16_t *x, int step, const dct::RowCoefficients &k, Wrap32 rounder, int shift) {
    Wrap32 v[8];
    for (int i = 0; i < 8; ++i) v[i] = x[i * step];
    const Wrap32 k1 = k.k1, k2 = k.k2, k3 = k.k3, k4 = k.k4, k5 = k.k5, k6 = k.k6, k7 = k.k7;
    const Wrap32 p = k4 * v[0] + k4 * v[4] + rounder, m = k4 * v[0] - k4 * v[4] + rounder;
    const Wrap32 r0 = k2 * v[2] + k6 * v[6], r1 = k6 * v[2] - k2 * v[6];
    const Wrap32 even[4] = {p + r0, m + r1, m - r1, p - r0};
    const Wrap32 odd[4] = {
        k1 * v[1] + k3 * v[3] + k5 * v[5] + k7 * v[7],
        k3 * v[1] - k7 * v[3] - k1 * v[5] - k5 * v[7],
        k5 * v[1] - k1 * v[3] + k7 * v[5] + k3 * v[7],
        k7 * v[1] - k5 * v[3] + k3 * v[5] - k1 * v[7],
    };
    for (int j = 0; j < 4; ++j) {
        x[j * step] = sat16((even[j] + odd[j]) >> shift);
        x[(7 - j) * step] = sat16((even[j] - odd[j]) >> shift);
    }
}

bool zero_after(const int16_t *x, int first, int step) {
    for (int i = first; i < 8; ++i)
        if (x[i * step]) return false;
    return true;
}

// A zero row below row 0 gives zeros and is left alone; a column whose
// entries below the top are zero is its top entry shifted by 6 + e, the
// column sums being 8192 times it.
void accurate_idct(int16_t *block, int e) {
    for (int r = 0; r < 8; ++r)
        if (r == 0 || !zero_after(block + 8 * r, 0, 1))
            accurate_pass(block + 8 * r, 1, dct::ACCURATE_ROW_CONSTANTS, dct::accurate_row_rounder(r, e),
                          dct::ACCURATE_ROW_SHIFT - e);
    static_assert(dct::ACCURATE_COLUMN_CONSTANTS.k4 << 6 == 1 << dct::ACCURATE_COLUMN_SHIFT);
    for (int c = 0; c < 8; ++c) {
        int16_t *col = block + c;
        if (zero_after(col, 1, 8)) {
            const int16_t v = int16_t(col[0] >> (6 + e));
            for (int i = 0; i < 8; ++i) col[8 * i] = v;
            continue;
        }
        accurate_pass(col, 8, dct::ACCURATE_COLUMN_CONSTANTS, 0, dct::ACCURATE_COLUMN_SHIFT + e);
    }
}

} // namespace

void idct_accurate_c(int16_t *block) { accurate_idct(block, 0); }

void idct_precise_c(int16_t *block) {
    uint16_t bits = 0;
    for (int i = 0; i < 64; ++i) bits |= uint16_t(block[i] ^ (block[i] >> 15));
    accurate_idct(block, dct::precise_extra_bits(bits));
}

} // namespace qelt
