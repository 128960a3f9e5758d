// The MMX transfer and coded-block-pattern building blocks, and the
// transfers of one suffix defined from them. Included by the transfer
// family's MMX-family files only; internal linkage, as kernels/simd.
#pragma once

#include "kernels/simd/m64_ext.h"
#include "kernels/transfer/transfer.h"

namespace qelt::mmx {
namespace {

inline void copy_rows(uint8_t *dst, const uint8_t *src, int stride, int rows) {
#pragma GCC unroll 8
    for (int y = 0; y < rows; ++y) store8(row_of(dst, stride, y), load8(row_of(src, stride, y)));
}

inline void widen(int16_t *dst, const uint8_t *src, int stride) {
    const __m64 zero = _mm_setzero_si64();
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        __m64 r = load8(row_of(src, stride, y));
        store8(dst + 8 * y, _mm_unpacklo_pi8(r, zero));
        store8(dst + 8 * y + 4, _mm_unpackhi_pi8(r, zero));
    }
}

// Four bytes into the high halves of the 16-bit lanes, shifted down.
inline __m64 widen4_high(const uint8_t *p) {
    __m64 v = load4(p);
    return _mm_srli_pi16(_mm_unpacklo_pi8(v, v), 8);
}

// Two rows at a time, four bytes at a time.
inline void widen_by_halves(int16_t *dst, const uint8_t *src, int stride) {
#pragma GCC unroll 8
    for (int y = 0; y < 8; y += 2) {
        const uint8_t *a = row_of(src, stride, y), *b = row_of(src, stride, y + 1);
        __m64 a0 = widen4_high(a), b0 = widen4_high(b);
        __m64 a1 = widen4_high(a + 4), b1 = widen4_high(b + 4);
        store8(dst + 8 * y, a0);
        store8(dst + 8 * y + 8, b0);
        store8(dst + 8 * y + 4, a1);
        store8(dst + 8 * y + 12, b1);
    }
}

inline void narrow(uint8_t *dst, const int16_t *src, int stride) {
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y)
        store8(row_of(dst, stride, y), _mm_packs_pu16(load8(src + 8 * y), load8(src + 8 * y + 4)));
}

// The sum saturates to 16 bits before the clamp.
inline void add_narrow(uint8_t *dst, const int16_t *src, int stride) {
    const __m64 zero = _mm_setzero_si64();
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        uint8_t *d = row_of(dst, stride, y);
        __m64 r = load8(d);
        __m64 lo = _mm_adds_pi16(_mm_unpacklo_pi8(r, zero), load8(src + 8 * y));
        __m64 hi = _mm_adds_pi16(_mm_unpackhi_pi8(r, zero), load8(src + 8 * y + 4));
        store8(d, _mm_packs_pu16(lo, hi));
    }
}

// dct = cur - prediction, the prediction an 8-byte row from predict(y);
// stored over store (the current block) when Store.
template <bool Store, class Predict>
void residual(int16_t *dct, uint8_t *store, const uint8_t *cur, int stride, Predict predict) {
    const __m64 zero = _mm_setzero_si64();
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        const uint8_t *c = row_of(cur, stride, y);
        __m64 cv = load8(c), p = predict(y);
        store8(dct + 8 * y, _mm_subs_pi16(_mm_unpacklo_pi8(cv, zero), _mm_unpacklo_pi8(p, zero)));
        store8(dct + 8 * y + 4, _mm_subs_pi16(_mm_unpackhi_pi8(cv, zero), _mm_unpackhi_pi8(p, zero)));
        if constexpr (Store) store8(row_of(store, stride, y), p);
    }
}

inline auto rows_of(const uint8_t *ref, int stride) {
    return [=](int y) { return load8(row_of(ref, stride, y)); };
}

// (ref1 + ref2 + 1) >> 1 by a byte mean (kernels/simd).
template <class Mean> auto mean_rows(const uint8_t *ref1, const uint8_t *ref2, int stride) {
    return [=](int y) { return Mean()(load8(row_of(ref1, stride, y)), load8(row_of(ref2, stride, y))); };
}

// Bit 5 - k of the pattern for each block whose coefficients 1 to 63 are
// not all zero; first() turns the first four coefficients into a vector
// whose lane 0 cannot hide anything the others do not show.
template <class First> uint32_t coded_blocks(const int16_t *coeff, First first) {
    uint32_t cbp = 0;
#pragma GCC unroll 6
    for (int k = 0; k < 6; ++k) {
        const int16_t *block = coeff + 64 * k;
        __m64 any = first(load8(block)), more = load8(block + 4);
#pragma GCC unroll 8
        for (int i = 8; i < 64; i += 8) {
            any = _mm_or_si64(any, load8(block + i));
            more = _mm_or_si64(more, load8(block + i + 4));
        }
        any = _mm_or_si64(any, more);
        // Signed saturation keeps a non-zero lane non-zero.
        any = _mm_packs_pi16(any, _mm_setzero_si64());
        if (_mm_cvtsi64_si32(any)) cbp |= 1u << (5 - k);
    }
    return cbp;
}

} // namespace
} // namespace qelt::mmx

// The transfers of the MMX and 3DNow!-extension variants, which differ in
// the widening of 8to16 and in the mean of sub2.
#define QELT_DEFINE_TRANSFERS(suffix, widen_fn, Mean)                                                          \
    void transfer_8to16##suffix(int16_t *dst, const uint8_t *src, int stride) {                                \
        mmx::widen_fn(dst, src, stride);                                                                       \
    }                                                                                                          \
    void transfer_16to8##suffix(uint8_t *dst, const int16_t *src, int stride) {                                \
        mmx::narrow(dst, src, stride);                                                                         \
    }                                                                                                          \
    void transfer_8to8##suffix(uint8_t *dst, const uint8_t *src, int stride) {                                 \
        mmx::copy_rows(dst, src, stride, 8);                                                                   \
    }                                                                                                          \
    void transfer_8to4##suffix(uint8_t *dst, const uint8_t *src, int stride) {                                 \
        mmx::copy_rows(dst, src, stride, 4);                                                                   \
    }                                                                                                          \
    void transfer_16to8add##suffix(uint8_t *dst, const int16_t *src, int stride) {                             \
        mmx::add_narrow(dst, src, stride);                                                                     \
    }                                                                                                          \
    void transfer_8to16sub##suffix(int16_t *dct, uint8_t *cur, const uint8_t *ref, int stride) {               \
        mmx::residual<true>(dct, cur, cur, stride, mmx::rows_of(ref, stride));                                 \
    }                                                                                                          \
    void transfer_8to16diff##suffix(int16_t *dct, const uint8_t *cur, const uint8_t *ref, int stride) {        \
        mmx::residual<false>(dct, nullptr, cur, stride, mmx::rows_of(ref, stride));                            \
    }                                                                                                          \
    void transfer_8to16sub2##suffix(int16_t *dct, uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2,      \
                                    int stride) {                                                              \
        mmx::residual<true>(dct, cur, cur, stride, mmx::mean_rows<mmx::Mean>(ref1, ref2, stride));             \
    }
