// The SAD techniques of the MMX-family metric kernels, compiled into each
// instruction-set file that includes them. A technique takes the current
// block and predict(o), the 8 prediction bytes at offset o from the block's
// first sample (row y, column x: o = y * stride + x).
#pragma once

#include "kernels/metrics/metrics.h"
#include "kernels/simd/m64_ext.h"

namespace qelt::mmx {
namespace {

// |a - b| per byte: the OR of the two saturating differences.
inline __m64 abs_diff_bytes(__m64 a, __m64 b) { return _mm_or_si64(_mm_subs_pu8(a, b), _mm_subs_pu8(b, a)); }

// The eight bytes of v added to the four 16-bit lanes of acc.
inline __m64 add_bytes(__m64 acc, __m64 v) {
    const __m64 zero = _mm_setzero_si64();
    return _mm_adds_pu16(_mm_adds_pu16(acc, _mm_unpacklo_pi8(v, zero)), _mm_unpackhi_pi8(v, zero));
}

// MMX: byte differences widened into 16-bit lanes; a lane takes at most
// 64 differences (16320), so nothing saturates.
template <int Size, class Predict> uint32_t sad_widened(const uint8_t *cur, int stride, Predict predict) {
    __m64 acc = _mm_setzero_si64();
    ptrdiff_t o = 0;
#pragma GCC unroll 16
    for (int y = 0; y < Size; ++y, o += stride)
#pragma GCC unroll 2
        for (int x = 0; x < Size; x += 8) acc = add_bytes(acc, abs_diff_bytes(load8(cur + o + x), predict(o + x)));
    return uint32_t(sum_lanes(acc)); // each lane below 32768
}

// MMX extension: PSADBW per 8 bytes, summed in 32-bit lanes (Wide) or in
// 16-bit lanes, which hold any 16x16 SAD (at most 65280).
template <int Size, bool Wide, class Predict> uint32_t sad_psadbw(const uint8_t *cur, int stride, Predict predict) {
    __m64 acc = _mm_setzero_si64();
    ptrdiff_t o = 0;
#pragma GCC unroll 16
    for (int y = 0; y < Size; ++y, o += stride)
#pragma GCC unroll 2
        for (int x = 0; x < Size; x += 8) {
            const __m64 s = _mm_sad_pu8(predict(o + x), load8(cur + o + x));
            acc = Wide ? _mm_add_pi32(acc, s) : _mm_add_pi16(acc, s);
        }
    return uint32_t(_mm_cvtsi64_si32(acc));
}

inline auto ref_rows(const uint8_t *ref, int) {
    return [=](ptrdiff_t o) { return load8(ref + o); };
}

// (ref1 + ref2 + 1) >> 1 by a byte average.
template <class Avg> auto mean_rows(const uint8_t *ref1, const uint8_t *ref2, int) {
    return [=](ptrdiff_t o) { return Avg()(load8(ref1 + o), load8(ref2 + o)); };
}

} // namespace
} // namespace qelt::mmx

// sad16, sad8, sad16bi and sad8_bidir of one suffix by PAVGB and PSADBW,
// summed in 32-bit lanes (Wide) or 16-bit ones.
#define QELT_DEFINE_PSADBW_SADS(suffix, Wide)                                                                 \
    uint32_t sad16##suffix(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t) {                    \
        return mmx::sad_psadbw<16, Wide>(cur, stride, mmx::ref_rows(ref, stride));                             \
    }                                                                                                          \
    uint32_t sad8##suffix(const uint8_t *cur, const uint8_t *ref, int stride) {                               \
        return mmx::sad_psadbw<8, Wide>(cur, stride, mmx::ref_rows(ref, stride));                              \
    }                                                                                                          \
    uint32_t sad16bi##suffix(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {      \
        return mmx::sad_psadbw<16, Wide>(cur, stride, mmx::mean_rows<mmx::Pavgb>(ref1, ref2, stride));         \
    }                                                                                                          \
    uint32_t sad8_bidir##suffix(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {   \
        return mmx::sad_psadbw<8, Wide>(cur, stride, mmx::mean_rows<mmx::Pavgb>(ref1, ref2, stride));          \
    }
