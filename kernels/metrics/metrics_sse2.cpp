// SSE2 forms of the metrics: PSADBW per row for the SADs, PMADDWD for the
// squared errors.
#include <cstddef>

#include "kernels/metrics/metrics.h"
#include "kernels/simd/m128.h"

namespace qelt {

namespace {

using sse2::load16, sse2::load16_aligned;

// Eight bytes into the low half, the high half zero.
[[gnu::always_inline]] inline __m128i load8(const uint8_t *p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

// The four 32-bit lanes added.
[[gnu::always_inline]] inline uint32_t sum_dwords(__m128i v) {
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    return uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(v, _mm_srli_si128(v, 4))));
}

// A row of a block of Width (16 or 8) samples, the bytes past 8 zero.
template <int Width> [[gnu::always_inline]] inline __m128i load_row(const uint8_t *p) {
    if constexpr (Width == 16) return load16(p);
    else return load8(p);
}

// The SAD of a Width x Width block of cur against predict(o), the row of
// prediction bytes at offset o from the block's first sample: PSADBW per
// row, summed in two sums, one offset stepping through the rows of every
// block. AlignedCur reads cur's rows as PSADBW's memory operand. Rows of 8
// leave the high 64-bit half zero.
template <int Width, bool AlignedCur = false, class Predict>
[[gnu::always_inline]] inline uint32_t sad_block(const uint8_t *cur, int stride, Predict predict) {
    __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
    std::ptrdiff_t o = 0;
    const auto row_sad = [&] {
        const __m128i c = AlignedCur ? load16_aligned(cur + o) : load_row<Width>(cur + o);
        const __m128i sad = _mm_sad_epu8(predict(o), c);
        o += stride;
        return sad;
    };
#pragma GCC unroll 8
    for (int y = 0; y < Width; y += 2) {
        even = _mm_add_epi64(even, row_sad());
        odd = _mm_add_epi64(odd, row_sad());
    }
    __m128i acc = _mm_add_epi64(even, odd);
    if constexpr (Width == 16) acc = _mm_add_epi64(acc, _mm_srli_si128(acc, 8));
    return uint32_t(_mm_cvtsi128_si32(acc));
}

template <int Width> auto ref_rows(const uint8_t *ref) {
    return [=](std::ptrdiff_t o) { return load_row<Width>(ref + o); };
}

// (ref1 + ref2 + 1) >> 1 by PAVGB.
template <int Width> auto mean_rows(const uint8_t *ref1, const uint8_t *ref2) {
    return [=](std::ptrdiff_t o) { return _mm_avg_epu8(load_row<Width>(ref1 + o), load_row<Width>(ref2 + o)); };
}

// The squares of the eight 16-bit lanes diff(o) of each of 8 rows, paired
// by PMADDWD and summed modulo 2^32.
template <class RowDiff> [[gnu::always_inline]] inline uint32_t sum_squares(int stride, RowDiff diff) {
    const std::ptrdiff_t s = stride;
    __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        const __m128i d = diff(y * s);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
    }
    return sum_dwords(acc);
}

} // namespace

// cur lies on a 16-byte boundary and the stride is a multiple of 16.
uint32_t sad16_sse2(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t) {
    return sad_block<16, true>(cur, stride, ref_rows<16>(ref));
}

uint32_t sad8_sse2(const uint8_t *cur, const uint8_t *ref, int stride) {
    return sad_block<8>(cur, stride, ref_rows<8>(ref));
}

uint32_t sad16bi_sse2(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {
    return sad_block<16>(cur, stride, mean_rows<16>(ref1, ref2));
}

uint32_t sad8_bidir_sse2(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {
    return sad_block<8>(cur, stride, mean_rows<8>(ref1, ref2));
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
        return sad_block<16>(cur, stride, [=](std::ptrdiff_t) { return v; });
    };
    return sad_against(_mm_set1_epi8(char(sad_against(_mm_setzero_si128()) >> 8)));
}

// Differences modulo 2^16, as in the MMX form.
uint32_t sse8_16bit_sse2(const int16_t *a, const int16_t *b, int stride) {
    const auto *pa = reinterpret_cast<const uint8_t *>(a), *pb = reinterpret_cast<const uint8_t *>(b);
    return sum_squares(stride, [=](std::ptrdiff_t o) { return _mm_sub_epi16(load16(pa + o), load16(pb + o)); });
}

// Bytes widened to 16-bit lanes before the difference.
uint32_t sse8_8bit_sse2(const uint8_t *a, const uint8_t *b, int stride) {
    const __m128i zero = _mm_setzero_si128();
    return sum_squares(stride, [=](std::ptrdiff_t o) {
        return _mm_sub_epi16(_mm_unpacklo_epi8(load8(a + o), zero), _mm_unpacklo_epi8(load8(b + o), zero));
    });
}

} // namespace qelt
