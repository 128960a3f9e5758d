#include <cstddef>

#include "kernels/metrics/metrics.h"
#include "kernels/simd/m128.h"

namespace qelt {

namespace {

using sse2::load16, sse2::load16_aligned;

inline const uint8_t *row(const uint8_t *block, int stride, int y) { return block + std::ptrdiff_t(y) * stride; }

// PSADBW of the 16 rows of cur against against(y), two rows per step, the
// two 64-bit halves added at the end. Aligned: cur lies on a 16-byte
// boundary and the stride is a multiple of 16.
template <bool Aligned, class Against> uint32_t sad_rows(const uint8_t *cur, int stride, Against against) {
    const auto load = [&](int y) { return Aligned ? load16_aligned(row(cur, stride, y)) : load16(row(cur, stride, y)); };
    __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int y = 0; y < 16; y += 2)
        acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_sad_epu8(load(y), against(y)), _mm_sad_epu8(load(y + 1), against(y + 1))));
    return uint32_t(_mm_cvtsi128_si32(_mm_add_epi64(acc, _mm_srli_si128(acc, 8))));
}

} // namespace

uint32_t sad16_sse2(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t) {
    return sad_rows<true>(cur, stride, [=](int y) { return load16(row(ref, stride, y)); });
}

uint32_t dev16_sse2(const uint8_t *cur, int stride) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mean = _mm_set1_epi8(char(sad_rows<false>(cur, stride, [=](int) { return zero; }) >> 8));
    return sad_rows<false>(cur, stride, [=](int) { return mean; });
}

} // namespace qelt
