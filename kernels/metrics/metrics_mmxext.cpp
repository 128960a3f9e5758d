#include "kernels/metrics/metrics_simd.h"

namespace qelt {

using namespace mmx;

QELT_DEFINE_PSADBW_SADS(_mmxext, false)

uint32_t sad16_split_mmxext(const uint8_t *cur, const uint8_t *ref, int stride, int32_t out[4]) {
    return split_quarters<8>(cur, ref, stride, out, [](const uint8_t *c, const uint8_t *r, int s) {
        return sad_psadbw<8, false>(c, s, ref_rows(r, s));
    });
}

// The sum by PSADBW against zero, the mean packed into all eight bytes,
// then the SAD against it.
uint32_t dev16_mmxext(const uint8_t *cur, int stride) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 mean = bytes_of(int(sad_psadbw<16, false>(cur, stride, [=](ptrdiff_t) { return zero; }) >> 8));
    return sad_psadbw<16, false>(cur, stride, [=](ptrdiff_t) { return mean; });
}

} // namespace qelt
