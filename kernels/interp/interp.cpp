// Plain interpolation kernels.
// Scalar code: these are the reference forms the SIMD variants are held and
// timed against, so the compiler does not vectorise them.
#pragma GCC optimize("no-tree-vectorize")

#include <algorithm>
#include <cstddef>

#include "kernels/interp/interp_variants.h"

namespace qelt {

namespace {

// The half-sample value at s displaced by dx and dy (each 0 or 1).
int half_sample(const uint8_t *s, int32_t stride, int dx, int dy, int32_t rounding) {
    // One shift over all four samples, so no rounding builds up from averaging averages: 1, 2, 2,
    // 1 sum to 6 and give 8 >> 2 = 2 with rounding 0, but 7 >> 2 = 1 with rounding 1.
    if (dx && dy) return (s[0] + s[1] + s[stride] + s[stride + 1] + 2 - rounding) >> 2;
    // With dx and dy both 0 the sample is paired with itself, and (2a + 1 - rounding) >> 1 is a
    // for either rounding, so the copy kernels need no case of their own. Samples 3 and 4 give 4
    // with rounding 0 and 3 with rounding 1.
    return (s[0] + s[dx + dy * stride] + 1 - rounding) >> 1;
}

template <int Dx, int Dy, int Rows>
void interp(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    // Dx makes the last column read a ninth sample, and Dy makes the last row read row Rows of the
    // source, so both must be readable.
    for (int y = 0; y < Rows; ++y)
        for (int x = 0; x < 8; ++x)
            dst[y * stride + x] = uint8_t(half_sample(src + y * stride + x, stride, Dx, Dy, rounding));
}

// The half-sample value averaged into the destination, rounding up.
template <int Dx, int Dy>
void interp_add(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t &d = dst[y * stride + x];
            // The rounding argument reaches only the half-sample value; the merge always adds 1.
            // Samples 3 and 4 with rounding 1 give 3, and a destination of 4 then stays (4 + 3 +
            // 1) >> 1 = 4.
            d = uint8_t((d + half_sample(src + y * stride + x, stride, Dx, Dy, rounding) + 1) >> 1);
        }
}

// (1, -5, 20, 20, -5, 1) / 32 over p[-2 * step] .. p[3 * step], clamped.
uint8_t six_tap(const uint8_t *p, int32_t step, int32_t rounding) {
    // The weights add up to 32, so a flat area of 100 sums to 3200 and comes back as 100 for
    // either rounding.
    const int sum = p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
    // The sum runs from -2550 to 10710, which the shift turns into -80 to 335, so the clamp must
    // come before the cast or the byte would wrap.
    return uint8_t(std::clamp((sum + 16 - rounding) >> 5, 0, 255));
}

// A step of 1 filters along the row and a step of stride down the column; either way the source
// must be readable from 2 positions before the block to 3 after it.
void six_tap_block(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding, int32_t step) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dst[y * stride + x] = six_tap(src + y * stride + x, step, rounding);
}

} // namespace

QELT_DEFINE_HALFPEL(_c, interp)
QELT_DEFINE_HALFPEL_ADD(_c, interp_add)
QELT_HALFPEL16_KERNEL(interp16_copy_c, interp, 0, 0, 8)
QELT_DEFINE_HALFPEL16(_c, interp)
QELT_DEFINE_HALFPEL16_ADD(_c, interp_add)
QELT_INTERP_UV_PAIR_KERNEL(interp_uv_copy_c, interp, 0, 0, 8)
QELT_DEFINE_HALFPEL_UV(_c, interp)
QELT_DEFINE_HALFPEL_UV_ADD(_c, interp_add)

void interp_avg2_c(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding,
                   int32_t height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 8; ++x) {
            const int i = y * stride + x;
            dst[i] = uint8_t((src1[i] + src2[i] + 1 - rounding) >> 1);
        }
}

void interp_avg4_c(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                   const uint8_t *src4, int32_t stride, int32_t rounding) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int i = y * stride + x;
            // Averaging in pairs would differ: 1, 0, 0, 0 gives 3 >> 2 = 0 here, but 1 through two
            // rounded-up averages.
            dst[i] = uint8_t((src1[i] + src2[i] + src3[i] + src4[i] + 2 - rounding) >> 2);
        }
}

void interp_halfpel_planes_c(uint8_t *h, uint8_t *v, uint8_t *hv, const uint8_t *src, int32_t stride, int32_t width,
                             int32_t height, int32_t rounding) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const ptrdiff_t i = ptrdiff_t(y) * stride + x;
            h[i] = uint8_t(half_sample(src + i, stride, 1, 0, rounding));
            v[i] = uint8_t(half_sample(src + i, stride, 0, 1, rounding));
            // Taken from the four source samples, not from h and v, which are already rounded.
            hv[i] = uint8_t(half_sample(src + i, stride, 1, 1, rounding));
        }
}

void interp_6tap_h_c(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t r) {
    six_tap_block(dst, src, stride, r, 1);
}
void interp_6tap_v_c(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t r) {
    six_tap_block(dst, src, stride, r, stride);
}

void average2_16x16_c(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const ptrdiff_t i = y * ptrdiff_t(stride) + x;
            dst[i] = uint8_t((src1[i] + src2[i] + 1 - rounding) >> 1);
        }
}

void average4_16x16_c(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                      const uint8_t *src4, int32_t stride, int32_t rounding) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const ptrdiff_t i = y * ptrdiff_t(stride) + x;
            dst[i] = uint8_t((src1[i] + src2[i] + src3[i] + src4[i] + 2 - rounding) >> 2);
        }
}

} // namespace qelt
