// Plain accurate and precise inverse DCTs: rows, then columns, each the
// exact 32-bit sums of the constants' products, shifted and saturated to 16
// bits; the precise one keeps more fraction bits between the passes when
// the block's coefficients are small.
#include <algorithm>

#include "kernels/dct/dct.h"
#include "kernels/dct/dct_constants.h"
#include "kernels/dct/idct_forms.h"
#include "kernels/dct/wrap32.h"

namespace qelt {

namespace {

int16_t sat16(Wrap32 v) { return int16_t(std::clamp(v.value(), -32768, 32767)); }

// c a + s b and s a - c b, from the one product s (a + b) they share.
struct Rotation {
    Wrap32 first, second;
};
Rotation rotate(Wrap32 a, Wrap32 b, Wrap32 c, Wrap32 s) {
    const Wrap32 t = s * (a + b);
    return {t + (c - s) * a, t - (c + s) * b};
}

// One pass over x[0], x[step], ..., x[7 step], in place: the even and odd
// halves of the inverse transform with the constants k, the rounder added
// and the sums shifted right. The sums are exact (32-bit wrap-around), so
// that they are taken here through rotations of shared products:
//   even: k4 (x0 +- x4) + (k2 x2 + k6 x6 | k6 x2 - k2 x6)
//   odd 0: k1 x1 + k3 x3 + k5 x5 + k7 x7    odd 1: k3 x1 - k7 x3 - k1 x5 - k5 x7
//   odd 2: k5 x1 - k1 x3 + k7 x5 + k3 x7    odd 3: k7 x1 - k5 x3 + k3 x5 - k1 x7
template <int step>
[[gnu::always_inline]] inline void accurate_pass(int16_t *x, const dct::RowCoefficients &k, Wrap32 rounder,
                                                 int shift) {
    Wrap32 v[8];
    for (int i = 0; i < 8; ++i) v[i] = x[i * step];
    const Wrap32 k4 = k.k4;
    const Wrap32 p = k4 * (v[0] + v[4]) + rounder, m = k4 * (v[0] - v[4]) + rounder;
    const Rotation r = rotate(v[2], v[6], k.k2, k.k6);
    const Wrap32 even[4] = {p + r.first, m + r.second, m - r.second, p - r.first};
    const Rotation a = rotate(v[1], v[7], k.k1, k.k7), b = rotate(v[1], v[7], k.k3, -k.k5);
    const Rotation c = rotate(v[3], v[5], k.k3, k.k5), d = rotate(v[3], v[5], k.k7, k.k1);
    const Wrap32 odd[4] = {a.first + c.first, b.first - d.first, Wrap32(0) - b.second - d.second,
                           a.second - c.second};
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

// A zero row below row 0 gives zeros and is left alone, a row with its
// first entry alone gives k4 times it in every sum; a column whose entries
// below the top are zero is its top entry shifted by 6 + e, the column sums
// being 8192 times it.
void accurate_idct(int16_t *block, int e) {
    for (int r = 0; r < 8; ++r) {
        int16_t *row = block + 8 * r;
        if (!zero_after(row, 1, 1))
            accurate_pass<1>(row, dct::ACCURATE_ROW_CONSTANTS, dct::accurate_row_rounder(r, e),
                             dct::ACCURATE_ROW_SHIFT - e);
        else if (r == 0 || row[0])
            std::fill(row, row + 8,
                      sat16((Wrap32(dct::ACCURATE_ROW_CONSTANTS.k4) * row[0] + dct::accurate_row_rounder(r, e)) >>
                            (dct::ACCURATE_ROW_SHIFT - e)));
    }
    static_assert(dct::ACCURATE_COLUMN_CONSTANTS.k4 << 6 == 1 << dct::ACCURATE_COLUMN_SHIFT);
    for (int c = 0; c < 8; ++c) {
        int16_t *col = block + c;
        if (zero_after(col, 1, 8)) {
            const int16_t v = int16_t(col[0] >> (6 + e));
            for (int i = 0; i < 8; ++i) col[8 * i] = v;
            continue;
        }
        accurate_pass<8>(col, dct::ACCURATE_COLUMN_CONSTANTS, 0, dct::ACCURATE_COLUMN_SHIFT + e);
    }
}

} // namespace

void idct_accurate_c(int16_t *block) { accurate_idct(block, 0); }

void idct_precise_c(int16_t *block) {
    uint16_t bits = 0;
    for (int i = 0; i < 64; ++i) bits |= uint16_t(block[i] ^ (block[i] >> 15));
    accurate_idct(block, dct::precise_extra_bits(bits));
}

// The DC forms: a lone DC gives one value in every sample.
void idct_accurate_dc_add_c(uint8_t *dst, int32_t stride, const int16_t *block) {
    dct::add_constant(dst, stride, dct::accurate_dc_value(block[0], 0));
}

void idct_precise_dc_add_c(uint8_t *dst, int32_t stride, const int16_t *block) {
    const int16_t d = block[0];
    dct::add_constant(dst, stride, dct::accurate_dc_value(d, dct::precise_extra_bits(uint16_t(d ^ (d >> 15)))));
}

} // namespace qelt
