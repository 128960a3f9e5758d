// Plain inverse DCT: 32-bit integer arithmetic, rows first, the output
// clamped to -256..255 through idct_clamp.
#include <algorithm>
#include <cstddef>

#include "kernels/dct/dct.h"
#include "kernels/dct/idct_forms.h"
#include "kernels/dct/wrap32.h"

namespace qelt {

int16_t idct_clamp_table[1024];
const int16_t *idct_clamp = nullptr;

void init_idct_clamp_table() {
    idct_clamp = idct_clamp_table + 512;
    for (int i = -512; i < 512; ++i) idct_clamp_table[i + 512] = int16_t(std::clamp(i, -256, 255));
}

namespace {

constexpr int V1 = 2841, V2 = 2676, V3 = 2408, V5 = 1609, V6 = 1108, V7 = 565;

// A column result through the clamp table; results beyond the table's
// -512..511 saturate like its ends.
int16_t clamp_sample(Wrap32 v) { return idct_clamp[std::clamp(v.value(), -512, 511)]; }

// The eight outputs of one pass over x[0], x[step], ..., x[7 step], before
// the final shift (8 bits in the row pass, 14 in the column pass). The
// column pass starts from 8-bit scaled inputs and rounds the products by
// 3 bits.
template <bool column> void idct_8(const int16_t *x, int step, Wrap32 out[8]) {
    const Wrap32 x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
    const Wrap32 x4 = x[4 * step], x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];
    const int in_shift = column ? 8 : 11;
    const Wrap32 bias = column ? 4 : 0;
    const int product_shift = column ? 3 : 0;

    const Wrap32 a = (x0 << in_shift) + (column ? 8192 : 128), b = x4 << in_shift;
    Wrap32 e = Wrap32(V7) * (x1 + x7) + bias;
    const Wrap32 p1 = (e + Wrap32(V1 - V7) * x1) >> product_shift;
    const Wrap32 p7 = (e - Wrap32(V1 + V7) * x7) >> product_shift;
    e = Wrap32(V3) * (x5 + x3) + bias;
    const Wrap32 p5 = (e - Wrap32(V3 - V5) * x5) >> product_shift;
    const Wrap32 p3 = (e - Wrap32(V3 + V5) * x3) >> product_shift;

    const Wrap32 s = a + b, t = a - b;
    e = Wrap32(V6) * (x2 + x6) + bias;
    const Wrap32 q6 = (e - Wrap32(V2 + V6) * x6) >> product_shift;
    const Wrap32 q2 = (e + Wrap32(V2 - V6) * x2) >> product_shift;
    const Wrap32 g1 = p1 + p5, g4 = p1 - p5, g6 = p7 + p3, g5 = p7 - p3;

    const Wrap32 h7 = s + q2, h8 = s - q2, h3 = t + q6, h0 = t - q6;
    const Wrap32 r2 = (Wrap32(181) * (g4 + g5) + 128) >> 8;
    const Wrap32 r4 = (Wrap32(181) * (g4 - g5) + 128) >> 8;

    out[0] = h7 + g1;
    out[1] = h3 + r2;
    out[2] = h0 + r4;
    out[3] = h8 + g6;
    out[4] = h8 - g6;
    out[5] = h0 - r4;
    out[6] = h3 - r2;
    out[7] = h7 - g1;
}

bool only_first_nonzero(const int16_t *x, int step) {
    for (int i = 1; i < 8; ++i)
        if (x[i * step]) return false;
    return true;
}

} // namespace

void idct_c(int16_t *block) {
    Wrap32 out[8];
    for (int r = 0; r < 8; ++r) {
        int16_t *row = block + 8 * r;
        if (only_first_nonzero(row, 1)) {
            std::fill(row, row + 8, (Wrap32(row[0]) << 3).low16());
            continue;
        }
        idct_8<false>(row, 1, out);
        for (int i = 0; i < 8; ++i) row[i] = (out[i] >> 8).low16();
    }
    for (int c = 0; c < 8; ++c) {
        int16_t *col = block + c;
        if (only_first_nonzero(col, 8)) {
            const int16_t v = clamp_sample((Wrap32(col[0]) + 32) >> 6);
            for (int i = 0; i < 8; ++i) col[8 * i] = v;
            continue;
        }
        idct_8<true>(col, 8, out);
        for (int i = 0; i < 8; ++i) col[8 * i] = clamp_sample(out[i] >> 14);
    }
}

// The DC form: with a lone DC every row but the first stays zero, and each
// column's top entry alone gives every sample.
void idct_dc_add_c(uint8_t *dst, int32_t stride, const int16_t *block) {
    dct::add_constant(dst, stride, clamp_sample((Wrap32((Wrap32(block[0]) << 3).low16()) + 32) >> 6));
}

} // namespace qelt
