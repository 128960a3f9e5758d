#include "kernels/metrics/metrics_simd.h"

namespace qelt {

using namespace mmx;

QELT_DEFINE_PSADBW_SADS(_3dnowe, true)

// As dev16_mmxext, the mean broadcast from one 16-bit lane by PSHUFW.
uint32_t dev16_3dnowe(const uint8_t *cur, int stride) {
    const __m64 zero = _mm_setzero_si64();
    const uint32_t mean = sad_psadbw<16, true>(cur, stride, [=](ptrdiff_t) { return zero; }) >> 8;
    const __m64 bytes = _mm_shuffle_pi16(_mm_cvtsi32_si64(int(mean * 0x0101)), 0);
    return sad_psadbw<16, true>(cur, stride, [=](ptrdiff_t) { return bytes; });
}

} // namespace qelt
