// Half-sample interpolation on bytes with a byte average, corrected to the
// exact value: the MMX-extension, 3DNow! and 3DNow!-extension forms.
#pragma once

#include "kernels/interp/interp_variants.h"
#include "kernels/simd/m64_ext.h"

namespace qelt::mmx {
namespace {

// A row's horizontal pair: the byte average and the XOR of its samples.
struct BytePair {
    __m64 avg, diff;
};

// The half-sample rows of a source displaced by Dx and Dy (each 0 or 1),
// eight bytes each, top to bottom; a vertical kernel keeps the row below
// for the next one. Round: rounding 1.
template <int Dx, int Dy, class Avg, bool Round> class ByteAverageRows {
public:
    ByteAverageRows(const uint8_t *src, int32_t stride) : src_(src), stride_(stride), top_(pair(src)) {}

    __m64 next() {
        const __m64 one = _mm_set1_pi8(1);
        const uint8_t *s = src_;
        src_ += stride_;
        if constexpr (Dy) {
            const BytePair bottom = pair(src_), top = top_;
            top_ = bottom;
            if constexpr (Dx) {
                // avg(h1, h2) less the bit it has in excess of (a + b + c + d + 2 - rounding) >> 2.
                const __m64 h = _mm_xor_si64(top.avg, bottom.avg);
                const __m64 excess = Round ? _mm_or_si64(_mm_and_si64(top.diff, bottom.diff), h)
                                               : _mm_and_si64(_mm_or_si64(top.diff, bottom.diff), h);
                return _mm_sub_pi8(Avg()(top.avg, bottom.avg), _mm_and_si64(excess, one));
            } else {
                return corrected(top.avg, bottom.avg);
            }
        } else if constexpr (Dx) {
            return corrected(load8(s), load8(s + 1));
        } else {
            return load8(s);
        }
    }

private:
    // Dx: the pair of a row; otherwise the row itself in avg.
    static BytePair pair(const uint8_t *s) {
        const __m64 a = load8(s);
        if constexpr (Dx && Dy) {
            const __m64 b = load8(s + 1);
            return {Avg()(a, b), _mm_xor_si64(a, b)};
        } else {
            return {a, a};
        }
    }

    // (a + b + 1 - rounding) >> 1: the average less (a XOR b) AND 1 for rounding 1.
    __m64 corrected(__m64 a, __m64 b) const {
        const __m64 v = Avg()(a, b);
        return Round ? _mm_sub_pi8(v, _mm_and_si64(_mm_xor_si64(a, b), _mm_set1_pi8(1))) : v;
    }

    const uint8_t *src_;
    int32_t stride_;
    BytePair top_;
};

template <int Dx, int Dy, int Rows, class Avg, bool Round>
[[gnu::noinline]] void interp_rows(uint8_t *dst, const uint8_t *src, int32_t stride) {
    ByteAverageRows<Dx, Dy, Avg, Round> rows(src, stride);
#pragma GCC unroll 8
    for (int y = 0; y < Rows; ++y) store8(row_of(dst, stride, y), rows.next());
}

template <int Dx, int Dy, class Avg, bool Round>
[[gnu::noinline]] void interp_add_rows(uint8_t *dst, const uint8_t *src, int32_t stride) {
    ByteAverageRows<Dx, Dy, Avg, Round> rows(src, stride);
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        uint8_t *d = row_of(dst, stride, y);
        store8(d, Avg()(load8(d), rows.next()));
    }
}

// The rounding picks one of two unrolled forms, so that the rows carry no
// test of it.
template <int Dx, int Dy, int Rows, class Avg>
void interp_bytes(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    if (rounding) interp_rows<Dx, Dy, Rows, Avg, true>(dst, src, stride);
    else interp_rows<Dx, Dy, Rows, Avg, false>(dst, src, stride);
}

// The half-sample value averaged into the destination, rounding up.
template <int Dx, int Dy, class Avg>
void interp_add_bytes(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    if (rounding) interp_add_rows<Dx, Dy, Avg, true>(dst, src, stride);
    else interp_add_rows<Dx, Dy, Avg, false>(dst, src, stride);
}

} // namespace
} // namespace qelt::mmx
