#include <cstddef>

#include "kernels/metrics/metrics.h"
#include "kernels/simd/m128.h"

namespace qelt {

namespace {

using sse2::load16, sse2::load16_aligned;

// PSADBW of the 16 rows of cur against against(o), o the row's offset, into
// two sums, the 64-bit halves added at the end. Aligned: cur lies on a
// 16-byte boundary and the stride is a multiple of 16, so that its rows are
// read as PSADBW's memory operand.
template <bool Aligned, class Against> uint32_t sad_rows(const uint8_t *cur, int stride, Against against) {
    const auto load = [](const uint8_t *p) { return Aligned ? load16_aligned(p) : load16(p); };
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
    // One offset steps through the rows of both blocks.
    std::ptrdiff_t o = 0;
#pragma GCC unroll 8
    for (int y = 0; y < 16; y += 2) {
        even = _mm_add_epi64(even, _mm_sad_epu8(against(o), load(cur + o)));
        o += stride;
        odd = _mm_add_epi64(odd, _mm_sad_epu8(against(o), load(cur + o)));
        o += stride;
    }
    const __m128i acc = _mm_add_epi64(even, odd);
    return uint32_t(_mm_cvtsi128_si32(_mm_add_epi64(acc, _mm_srli_si128(acc, 8))));
}

} // namespace

uint32_t sad16_sse2(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t) {
    return sad_rows<true>(cur, stride, [=](std::ptrdiff_t o) { return load16(ref + o); });
}

uint32_t dev16_sse2(const uint8_t *cur, int stride) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mean = _mm_set1_epi8(char(sad_rows<false>(cur, stride, [=](std::ptrdiff_t) { return zero; }) >> 8));
    return sad_rows<false>(cur, stride, [=](std::ptrdiff_t) { return mean; });
}

} // namespace qelt
