#include "kernels/simd/m128.h"
#include "kernels/transfer/cbp.h"

namespace qelt {

// Aligned 16-byte loads; a non-zero byte shows in the sum of absolute
// differences against zero.
uint32_t calc_cbp_sse2(const int16_t coeff[6 * 64]) {
    const __m128i no_dc = _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
    uint32_t cbp = 0;
#pragma GCC unroll 6
    for (int k = 0; k < 6; ++k) {
        const int16_t *block = coeff + 64 * k;
        __m128i any = _mm_and_si128(sse2::load16_aligned(block), no_dc);
        for (int i = 8; i < 64; i += 8) any = _mm_or_si128(any, sse2::load16_aligned(block + i));
        __m128i sad = _mm_sad_epu8(any, _mm_setzero_si128());
        sad = _mm_or_si128(sad, _mm_unpackhi_epi64(sad, sad));
        if (_mm_cvtsi128_si32(sad)) cbp |= 1u << (5 - k);
    }
    return cbp;
}

} // namespace qelt
