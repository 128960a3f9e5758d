// MMX forms: the four 8x8 quadrants by the MMX averages.
#include "kernels/interp/interp.h"
#include "recon/average16.h"

#include <cstddef>

namespace qelt {

namespace {

// Bit 0 of q moves 8 columns right and bit 1 moves 8 rows down, so q = 3 at stride 64 gives 8 + 8
// * 64 = 520.
constexpr ptrdiff_t quadrant(int q, int32_t stride) { return 8 * (q & 1) + 8 * (q >> 1) * ptrdiff_t(stride); }

} // namespace

void average2_16x16_mmx(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding) {
    for (int q = 0; q < 4; ++q) {
        const ptrdiff_t o = quadrant(q, stride);
        // One offset serves the destination and both sources because all of them share the stride.
        interp_avg2_mmx(dst + o, src1 + o, src2 + o, stride, rounding, 8);
    }
}

void average4_16x16_mmx(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                        const uint8_t *src4, int32_t stride, int32_t rounding) {
    for (int q = 0; q < 4; ++q) {
        const ptrdiff_t o = quadrant(q, stride);
        interp_avg4_mmx(dst + o, src1 + o, src2 + o, src3 + o, src4 + o, stride, rounding);
    }
}

} // namespace qelt
