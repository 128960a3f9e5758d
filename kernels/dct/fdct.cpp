// Plain forward DCT: 32-bit integer arithmetic, rows first, nothing
// truncated to 16 bits between the passes.
#include "kernels/dct/dct.h"
#include "kernels/dct/wrap32.h"

namespace qelt {

namespace {

// Transforms the eight values x[0], x[step], ..., x[7 step] into out with
// the same spacing (out may be x). The row pass keeps the even outputs
// 0 and 4 scaled by 4 and rounds the others by 11 bits; the column pass
// rounds outputs 0 and 4 by 2 bits and the others by 15.
template <bool column, class In> void fdct_8(const In *x, Wrap32 *out, int step) {
    const Wrap32 x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
    const Wrap32 x4 = x[4 * step], x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];
    const int shift = column ? 15 : 11;
    const Wrap32 round = Wrap32(1) << (shift - 1);

    const Wrap32 s07 = x0 + x7, d07 = x0 - x7, s16 = x1 + x6, d16 = x1 - x6;
    const Wrap32 s25 = x2 + x5, d25 = x2 - x5, s34 = x3 + x4, d34 = x3 - x4;
    const Wrap32 e0 = s07 + s34, e3 = s07 - s34, e1 = s16 + s25, e2 = s16 - s25;

    if (column) {
        out[0] = (e0 + e1 + 2) >> 2;
        out[4 * step] = (e0 - e1 + 2) >> 2;
    } else {
        out[0] = (e0 + e1) << 2;
        out[4 * step] = (e0 - e1) << 2;
    }
    const Wrap32 m = (e2 + e3) * 4433;
    out[2 * step] = (m + e3 * 6270 + round) >> shift;
    out[6 * step] = (m - e2 * 15137 + round) >> shift;

    const Wrap32 o1 = d34 + d07, o2 = d25 + d16, o3 = d34 + d16, o4 = d25 + d07;
    const Wrap32 o5 = (o3 + o4) * 9633;
    const Wrap32 O1 = o1 * -7373, O2 = o2 * -20995;
    const Wrap32 O3 = o3 * -16069 + o5, O4 = o4 * -3196 + o5;
    out[7 * step] = (d34 * 2446 + O1 + O3 + round) >> shift;
    out[5 * step] = (d25 * 16819 + O2 + O4 + round) >> shift;
    out[3 * step] = (d16 * 25172 + O2 + O3 + round) >> shift;
    out[1 * step] = (d07 * 12299 + O1 + O4 + round) >> shift;
}

} // namespace

void fdct_c(int16_t *block) {
    Wrap32 temp[64];
    for (int r = 0; r < 8; ++r) fdct_8<false>(block + 8 * r, temp + 8 * r, 1);
    for (int c = 0; c < 8; ++c) fdct_8<true>(temp + c, temp + c, 8);
    for (int i = 0; i < 64; ++i) block[i] = ((temp[i] + 4) >> 3).low16();
}

} // namespace qelt
