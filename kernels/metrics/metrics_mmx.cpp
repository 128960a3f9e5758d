/*
 * Measures pixel blocks with plain MMX arithmetic, without PSADBW. The SAD functions share
 * sad_widened and differ only in the predictor they hand it: reference rows, the mean of two
 * references, or one constant. The squared errors instead pair their products with PMADDWD in two
 * 32-bit lanes and add those lanes at the end. Nothing is kept between calls.
 */
#include "kernels/metrics/metrics_simd.h"

namespace qelt {

using namespace mmx;

uint32_t sad16_mmx(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t) {
    return sad_widened<16>(cur, stride, ref_rows(ref, stride));
}

uint32_t sad8_mmx(const uint8_t *cur, const uint8_t *ref, int stride) {
    return sad_widened<8>(cur, stride, ref_rows(ref, stride));
}

// The mean by saturating word adds and a shift, packed back to bytes.
uint32_t sad16bi_mmx(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {
    return sad_widened<16>(cur, stride, mean_rows<WidenedMean>(ref1, ref2, stride));
}

uint32_t sad8_bidir_mmx(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {
    return sad_widened<8>(cur, stride, mean_rows<WidenedMean>(ref1, ref2, stride));
}

uint32_t sad16_split_mmx(const uint8_t *cur, const uint8_t *ref, int stride, int32_t out[4]) {
    return split_quarters<8>(cur, ref, stride, out,
                             [](const uint8_t *c, const uint8_t *r, int s) { return sad_widened<8>(c, s, ref_rows(r, s)); });
}

// The sum widened into 16-bit lanes, then the SAD against the mean.
uint32_t dev16_mmx(const uint8_t *cur, int stride) {
    __m64 acc = _mm_setzero_si64();
#pragma GCC unroll 16
    for (int y = 0; y < 16; ++y)
        acc = add_bytes(add_bytes(acc, load8(row_of(cur, stride, y))), load8(row_of(cur, stride, y) + 8));
    // The block has 256 samples, so the shift by 8 gives the mean rounded down: a sum of 25700
    // gives 100. The predictor below ignores its offset because every sample is compared with this
    // value.
    const __m64 mean = bytes_of(sum_lanes(acc) >> 8);
    return sad_widened<16>(cur, stride, [=](ptrdiff_t) { return mean; });
}

// Differences modulo 2^16, squared and paired by PMADDWD, summed modulo 2^32.
uint32_t sse8_16bit_mmx(const int16_t *a, const int16_t *b, int stride) {
    __m64 acc = _mm_setzero_si64();
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        // The stride counts bytes, so the row is found on a byte pointer; a row of eight int16
        // samples then takes two 8-byte loads.
        const auto *ra = reinterpret_cast<const uint8_t *>(a) + ptrdiff_t(y) * stride;
        const auto *rb = reinterpret_cast<const uint8_t *>(b) + ptrdiff_t(y) * stride;
#pragma GCC unroll 2
        for (int x = 0; x < 16; x += 8) {
            const __m64 d = _mm_sub_pi16(load8(ra + x), load8(rb + x));
            acc = _mm_add_pi32(acc, _mm_madd_pi16(d, d));
        }
    }
    return uint32_t(_mm_cvtsi64_si32(_mm_add_pi32(acc, _mm_srli_si64(acc, 32))));
}

uint32_t sse8_8bit_mmx(const uint8_t *a, const uint8_t *b, int stride) {
    const __m64 zero = _mm_setzero_si64();
    __m64 acc = _mm_setzero_si64();
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        const __m64 va = load8(row_of(a, stride, y)), vb = load8(row_of(b, stride, y));
        // Zero-extending first keeps each difference within -255..255, so nothing wraps, and the
        // total is at most 64 * 65025 = 4161600.
        const __m64 lo = _mm_sub_pi16(_mm_unpacklo_pi8(va, zero), _mm_unpacklo_pi8(vb, zero));
        const __m64 hi = _mm_sub_pi16(_mm_unpackhi_pi8(va, zero), _mm_unpackhi_pi8(vb, zero));
        acc = _mm_add_pi32(acc, _mm_add_pi32(_mm_madd_pi16(lo, lo), _mm_madd_pi16(hi, hi)));
    }
    return uint32_t(_mm_cvtsi64_si32(_mm_add_pi32(acc, _mm_srli_si64(acc, 32))));
}

} // namespace qelt
