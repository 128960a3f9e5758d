/*
 * Scalar means of two or four 16x16 blocks, summed in int so that no carry is lost before the
 * shift.
 */
#include "recon/average16.h"

#include <cstddef>

namespace qelt {

void average2_16x16_c(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const ptrdiff_t i = y * ptrdiff_t(stride) + x;
            // Samples 3 and 4 give 4 with rounding 0 and 3 with rounding 1.
            dst[i] = uint8_t((src1[i] + src2[i] + 1 - rounding) >> 1);
        }
}

void average4_16x16_c(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                      const uint8_t *src4, int32_t stride, int32_t rounding) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const ptrdiff_t i = y * ptrdiff_t(stride) + x;
            // A sum of 6 gives 2 with rounding 0, 1 with rounding 1.
            dst[i] = uint8_t((src1[i] + src2[i] + src3[i] + src4[i] + 2 - rounding) >> 2);
        }
}

} // namespace qelt
