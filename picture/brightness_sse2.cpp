/*
 * Shifts a plane's brightness in place, 32 bytes per step, leaving offsets that do not fit a
 * signed byte to the plain form.
 */
#include "kernels/simd/m128.h"
#include "picture/postproc.h"

namespace qelt {

void adjust_brightness_sse2(uint8_t *plane, int stride, int width, int height, int offset) {
    if (width <= 0 || height <= 0) return;
    if (offset < -128 || offset > 127) return adjust_brightness_c(plane, stride, width, height, offset);
    const __m128i add = _mm_set1_epi8(int8_t(offset));
    const __m128i bias = _mm_set1_epi8(int8_t(0x80));
    // Pixel 250 plus 10: biased to 122, saturated at 127, unbiased to 255.
    auto adjust = [&](uint8_t *p) {
        sse2::store16_aligned(p, _mm_xor_si128(_mm_adds_epi8(_mm_xor_si128(sse2::load16_aligned(p), bias), add), bias));
    };
    for (int r = 0; r < height; ++r) {
        uint8_t *row = plane_at(plane, stride, r, 0);
        // Width 40 rewrites 64 bytes, so rows need padding up to a multiple of 32.
        for (int x = 0; x < width; x += 32) {
            adjust(row + x);
            adjust(row + x + 16);
        }
    }
}

} // namespace qelt
