// Half-sample interpolation on bytes with a byte average, corrected to the
// exact value: the MMX-extension, 3DNow! and 3DNow!-extension forms.
#pragma once

#include "kernels/interp/mmx_ops.h"
#include "kernels/interp/interp_variants.h"
#include "kernels/transfer/simd_mmx.h"

namespace qelt::mmx {
namespace {

// The half-sample row at s displaced by Dx and Dy (each 0 or 1), eight bytes.
template <int Dx, int Dy, class Avg> __m64 half_sample_row(const uint8_t *s, int32_t stride, int32_t rounding) {
    const Avg avg;
    const __m64 one = _mm_set1_pi8(1);
    const __m64 a = load8(s);
    if constexpr (Dx && Dy) {
        const __m64 b = load8(s + 1), c = load8(s + stride), d = load8(s + stride + 1);
        const __m64 ab = _mm_xor_si64(a, b), cd = _mm_xor_si64(c, d);
        const __m64 h1 = avg(a, b), h2 = avg(c, d), h = _mm_xor_si64(h1, h2);
        // The bit that avg(h1, h2) has in excess of (a + b + c + d + 2 - rounding) >> 2.
        const __m64 excess = rounding ? _mm_or_si64(_mm_and_si64(ab, cd), h) : _mm_and_si64(_mm_or_si64(ab, cd), h);
        return _mm_sub_pi8(avg(h1, h2), _mm_and_si64(excess, one));
    } else if constexpr (Dx || Dy) {
        const __m64 b = load8(s + Dx + Dy * stride);
        const __m64 v = avg(a, b);
        return rounding ? _mm_sub_pi8(v, _mm_and_si64(_mm_xor_si64(a, b), one)) : v;
    } else {
        return a;
    }
}

template <int Dx, int Dy, int Rows, class Avg>
void interp_bytes(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
#pragma GCC unroll 8
    for (int y = 0; y < Rows; ++y)
        store8(row_of(dst, stride, y), half_sample_row<Dx, Dy, Avg>(row_of(src, stride, y), stride, rounding));
}

// The half-sample value averaged into the destination, rounding up.
template <int Dx, int Dy, class Avg>
void interp_add_bytes(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    const Avg avg;
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        uint8_t *d = row_of(dst, stride, y);
        store8(d, avg(load8(d), half_sample_row<Dx, Dy, Avg>(row_of(src, stride, y), stride, rounding)));
    }
}

} // namespace
} // namespace qelt::mmx
