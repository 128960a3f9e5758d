// MMX interpolation: bytes widened to 16-bit words, added with a rounding
// word, shifted and packed back with unsigned saturation.
#include <cstddef>

#include "kernels/interp/interp_variants.h"
#include "kernels/simd/m64.h"

namespace qelt {

using namespace mmx;

namespace {

// Eight bytes as two vectors of four words.
struct Words {
    __m64 lo, hi;
};

Words widen(__m64 v) {
    const __m64 zero = _mm_setzero_si64();
    return {_mm_unpacklo_pi8(v, zero), _mm_unpackhi_pi8(v, zero)};
}

Words operator+(Words a, Words b) { return {_mm_add_pi16(a.lo, b.lo), _mm_add_pi16(a.hi, b.hi)}; }
Words operator-(Words a, Words b) { return {_mm_sub_pi16(a.lo, b.lo), _mm_sub_pi16(a.hi, b.hi)}; }
Words operator+(Words a, __m64 w) { return {_mm_add_pi16(a.lo, w), _mm_add_pi16(a.hi, w)}; }
template <int N> Words shl(Words a) { return {_mm_slli_pi16(a.lo, N), _mm_slli_pi16(a.hi, N)}; }

// Logical shift right, packed to bytes.
template <int N> __m64 narrow_shifted(Words a) { return _mm_packs_pu16(_mm_srli_pi16(a.lo, N), _mm_srli_pi16(a.hi, N)); }

// The half-sample rows of a source displaced by Dx and Dy (each 0 or 1),
// eight bytes each, top to bottom; a vertical kernel keeps the widened sum
// of the row below for the next one.
template <int Dx, int Dy> class WidenedRows {
public:
    WidenedRows(const uint8_t *src, int32_t stride, int32_t rounding)
        : src_(src), stride_(stride), round_(words_of((Dx && Dy ? 2 : 1) - rounding)), top_(sum(src)) {}

    __m64 next() {
        const uint8_t *s = src_;
        src_ += stride_;
        if constexpr (Dy) {
            const Words bottom = sum(src_), top = top_;
            top_ = bottom;
            if constexpr (Dx) return narrow_shifted<2>(top + bottom + round_);
            else return narrow_shifted<1>(top + bottom + round_);
        } else if constexpr (Dx) {
            return narrow_shifted<1>(sum(s) + round_);
        } else {
            return load8(s);
        }
    }

private:
    // The row's samples, with their right neighbours when Dx.
    static Words sum(const uint8_t *s) {
        if constexpr (Dx) return widen(load8(s)) + widen(load8(s + 1));
        else return widen(load8(s));
    }

    const uint8_t *src_;
    int32_t stride_;
    __m64 round_;
    Words top_;
};

template <int Dx, int Dy, int Rows> void interp(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    WidenedRows<Dx, Dy> rows(src, stride, rounding);
#pragma GCC unroll 8
    for (int y = 0; y < Rows; ++y) store8(row_of(dst, stride, y), rows.next());
}

// The half-sample value averaged into the destination, rounding up.
template <int Dx, int Dy> void interp_add(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    WidenedRows<Dx, Dy> rows(src, stride, rounding);
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        uint8_t *d = row_of(dst, stride, y);
        store8(d, narrow_shifted<1>(widen(rows.next()) + widen(load8(d)) + words_of(1)));
    }
}

// (1, -5, 20, 20, -5, 1) / 32 over rows (Vertical) or columns:
// 5 * (4 * (p0 + p1) - (p-1 + p2)) + (p-2 + p3), in signed words.
inline __m64 six_tap_row(Words m2, Words m1, Words p0, Words p1, Words p2, Words p3, __m64 bias) {
    const Words inner = shl<2>(p0 + p1) - (m1 + p2);
    const Words sum = inner + shl<2>(inner) + (m2 + p3) + bias;
    return _mm_packs_pu16(_mm_srai_pi16(sum.lo, 5), _mm_srai_pi16(sum.hi, 5));
}

template <bool Vertical> void six_tap(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    const __m64 bias = words_of(16 - rounding);
    const ptrdiff_t s = stride;
    if constexpr (Vertical) {
        // The six widened rows around each output row slide down by one.
        Words r[6];
        for (int k = 0; k < 5; ++k) r[k] = widen(load8(src + (k - 2) * s));
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y) {
            r[5] = widen(load8(src + (y + 3) * s));
            store8(dst + y * s, six_tap_row(r[0], r[1], r[2], r[3], r[4], r[5], bias));
            for (int k = 0; k < 5; ++k) r[k] = r[k + 1];
        }
    } else {
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y) {
            const uint8_t *p = row_of(src, stride, y);
            const auto tap = [&](int k) { return widen(load8(p + k)); };
            const Words inner = shl<2>(tap(0) + tap(1)) - (tap(-1) + tap(2));
            const Words sum = inner + shl<2>(inner) + (tap(-2) + tap(3)) + bias;
            store8(row_of(dst, stride, y), _mm_packs_pu16(_mm_srai_pi16(sum.lo, 5), _mm_srai_pi16(sum.hi, 5)));
        }
    }
}

// Whole bytes without widening: (s & 0xFE) >> 1 of each source, plus the
// lowest bits' share, (s1 | s2) & 1 for rounding 0, (s1 & s2) & 1 for 1.
template <bool Round>
void avg2_rows(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t height) {
    const __m64 high = _mm_set1_pi8(int8_t(0xFE)), low = _mm_set1_pi8(1);
    ptrdiff_t o = 0;
    for (int y = 0; y < height; ++y, o += stride) {
        const __m64 a = load8(src1 + o), b = load8(src2 + o);
        const __m64 halves = _mm_add_pi8(_mm_srli_si64(_mm_and_si64(a, high), 1), _mm_srli_si64(_mm_and_si64(b, high), 1));
        const __m64 bits = _mm_and_si64(Round ? _mm_and_si64(a, b) : _mm_or_si64(a, b), low);
        store8(dst + o, _mm_add_pi8(halves, bits));
    }
}

} // namespace

QELT_DEFINE_HALFPEL(_mmx, interp)
QELT_DEFINE_HALFPEL_ADD(_mmx, interp_add)
QELT_HALFPEL16_KERNEL(interp16_copy_mmx, interp, 0, 0, 8)
QELT_DEFINE_HALFPEL16(_mmx, interp)
QELT_DEFINE_HALFPEL16_ADD(_mmx, interp_add)
QELT_INTERP_UV_PAIR_KERNEL(interp_uv_copy_mmx, interp, 0, 0, 8)
QELT_DEFINE_HALFPEL_UV(_mmx, interp)
QELT_DEFINE_HALFPEL_UV_ADD(_mmx, interp_add)

void interp_avg2_mmx(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding,
                     int32_t height) {
    if (rounding) avg2_rows<true>(dst, src1, src2, stride, height);
    else avg2_rows<false>(dst, src1, src2, stride, height);
}

// The four (s & 0xFC) >> 2 plus (the four s & 3 + 2 - rounding) >> 2.
void interp_avg4_mmx(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                     const uint8_t *src4, int32_t stride, int32_t rounding) {
    const __m64 high = _mm_set1_pi8(int8_t(0xFC)), low = _mm_set1_pi8(3);
    const __m64 bias = bytes_of(2 - rounding);
    ptrdiff_t o = 0;
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y, o += stride) {
        const __m64 a = load8(src1 + o), b = load8(src2 + o), c = load8(src3 + o), d = load8(src4 + o);
        const auto quarter = [&](__m64 v) { return _mm_srli_si64(_mm_and_si64(v, high), 2); };
        const __m64 quarters = _mm_add_pi8(_mm_add_pi8(quarter(a), quarter(b)), _mm_add_pi8(quarter(c), quarter(d)));
        const __m64 bits = _mm_add_pi8(_mm_add_pi8(_mm_and_si64(a, low), _mm_and_si64(b, low)),
                                       _mm_add_pi8(_mm_and_si64(c, low), _mm_and_si64(d, low)));
        store8(dst + o, _mm_add_pi8(quarters, _mm_and_si64(_mm_srli_si64(_mm_add_pi8(bits, bias), 2), low)));
    }
}

void interp_6tap_h_mmx(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t r) {
    six_tap<false>(dst, src, stride, r);
}
void interp_6tap_v_mmx(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t r) {
    six_tap<true>(dst, src, stride, r);
}

namespace {

// Offset of 8x8 quadrant q of a 16x16 block.
constexpr std::ptrdiff_t quadrant(int q, int32_t stride) { return 8 * (q & 1) + 8 * (q >> 1) * std::ptrdiff_t(stride); }

} // namespace

void average2_16x16_mmx(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding) {
    for (int q = 0; q < 4; ++q) {
        const std::ptrdiff_t o = quadrant(q, stride);
        interp_avg2_mmx(dst + o, src1 + o, src2 + o, stride, rounding, 8);
    }
}

void average4_16x16_mmx(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                        const uint8_t *src4, int32_t stride, int32_t rounding) {
    for (int q = 0; q < 4; ++q) {
        const std::ptrdiff_t o = quadrant(q, stride);
        interp_avg4_mmx(dst + o, src1 + o, src2 + o, src3 + o, src4 + o, stride, rounding);
    }
}

} // namespace qelt
