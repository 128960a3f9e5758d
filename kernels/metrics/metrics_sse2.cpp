#include <cstddef>

#include "kernels/metrics/metrics.h"
#include "kernels/simd/m128.h"

namespace qelt {

namespace {

using sse2::load16, sse2::load16_aligned;

// The PSADBW results row_sad(0) .. row_sad(15) of a 16x16 block, called in
// that order and summed in two sums; the 64-bit halves added at the end.
template <class RowSad> [[gnu::always_inline]] inline uint32_t sum_row_sads(RowSad row_sad) {
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int y = 0; y < 16; y += 2) {
        even = _mm_add_epi64(even, row_sad(y));
        odd = _mm_add_epi64(odd, row_sad(y + 1));
    }
    const __m128i acc = _mm_add_epi64(even, odd);
    return uint32_t(_mm_cvtsi128_si32(_mm_add_epi64(acc, _mm_srli_si128(acc, 8))));
}

} // namespace

// cur lies on a 16-byte boundary and the stride is a multiple of 16, so that
// its rows are read as PSADBW's memory operand; one offset steps through the
// rows of both blocks.
uint32_t sad16_sse2(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t) {
    std::ptrdiff_t o = 0;
    return sum_row_sads([&](int) {
        const __m128i sad = _mm_sad_epu8(load16(ref + o), load16_aligned(cur + o));
        o += stride;
        return sad;
    });
}

// The 64-bit halves of each row's PSADBW are the left and right blocks'
// shares: rows 0..7 give blocks 0 and 1, rows 8..15 blocks 2 and 3.
uint32_t sad16_split_sse2(const uint8_t *cur, const uint8_t *ref, int stride, int32_t out[4]) {
    const std::ptrdiff_t s = stride;
    __m128i halves[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 8
        for (int y = 8 * h; y < 8 * h + 8; ++y)
            sum = _mm_add_epi64(sum, _mm_sad_epu8(load16(ref + y * s), load16(cur + y * s)));
        halves[h] = sum;
    }
    for (int h = 0; h < 2; ++h) {
        out[2 * h] = _mm_cvtsi128_si32(halves[h]);
        out[2 * h + 1] = _mm_cvtsi128_si32(_mm_srli_si128(halves[h], 8));
    }
    return uint32_t(out[0] + out[1] + out[2] + out[3]);
}

// The sum by PSADBW against zero, the mean packed into all sixteen bytes,
// then the SAD against it.
uint32_t dev16_sse2(const uint8_t *cur, int stride) {
    const auto sad_against = [&](__m128i v) {
        std::ptrdiff_t o = 0;
        return sum_row_sads([&](int) {
            const __m128i sad = _mm_sad_epu8(load16(cur + o), v);
            o += stride;
            return sad;
        });
    };
    return sad_against(_mm_set1_epi8(char(sad_against(_mm_setzero_si128()) >> 8)));
}

} // namespace qelt
