#include "kernels/simd/m64.h"
#include "picture/postproc.h"

namespace qelt {

// Biased by 0x80, a signed saturating add of the offset is the unsigned
// sum limited to 0..255.
void adjust_brightness_mmx(uint8_t *plane, int stride, int width, int height, int offset) {
    if (width <= 0 || height <= 0) return;
    if (offset < -128 || offset > 127) return adjust_brightness_c(plane, stride, width, height, offset);
    const __m64 add = mmx::load8(reinterpret_cast<const uint8_t *>(BRIGHTNESS_OFFSET_ROWS_MMX[offset + 128].data()));
    const __m64 bias = _mm_set1_pi8(int8_t(0x80));
    for (int r = 0; r < height; ++r) {
        uint8_t *row = plane_at(plane, stride, r, 0);
        for (int x = 0; x < width; x += 16) {
            for (int half = 0; half < 16; half += 8) {
                const __m64 p = mmx::load8(row + x + half);
                mmx::store8(row + x + half, _mm_xor_si64(_mm_adds_pi8(_mm_xor_si64(p, bias), add), bias));
            }
        }
    }
}

} // namespace qelt
