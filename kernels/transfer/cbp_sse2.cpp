#include <emmintrin.h>

#include "kernels/transfer/cbp.h"

namespace qelt {

// Aligned 16-byte loads; a non-zero byte shows in the sum of absolute
// differences against zero.
uint32_t calc_cbp_sse2(const int16_t coeff[6 * 64]) {
    const __m128i no_dc = _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
    const auto *v = reinterpret_cast<const __m128i *>(coeff);
    uint32_t cbp = 0;
#pragma GCC unroll 6
    for (int k = 0; k < 6; ++k, v += 8) {
        __m128i any = _mm_and_si128(_mm_load_si128(v), no_dc);
        for (int i = 1; i < 8; ++i) any = _mm_or_si128(any, _mm_load_si128(v + i));
        __m128i sad = _mm_sad_epu8(any, _mm_setzero_si128());
        sad = _mm_or_si128(sad, _mm_unpackhi_epi64(sad, sad));
        if (_mm_cvtsi128_si32(sad)) cbp |= 1u << (5 - k);
    }
    return cbp;
}

} // namespace qelt
