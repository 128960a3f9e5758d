// Packed-YUV units on MMX registers, 8 pixels of both rows per step; the
// plain units finish the columns past the last whole step. For the _mmx,
// _mmxext and _3dnow files only.
#pragma once

#include "kernels/simd/m64.h"
#include "picture/convert_walk.h"

namespace qelt {

namespace packed_m64 {
namespace {

using namespace mmx;

// The luma or the chroma bytes of packed pixels as 16-bit lanes; luma is
// the low byte of each lane in YUYV and the high byte in UYVY.
template <bool LumaLow> __m64 luma_lanes(__m64 p) {
    return LumaLow ? _mm_and_si64(p, _mm_set1_pi16(0xFF)) : _mm_srli_pi16(p, 8);
}
template <bool LumaLow> __m64 chroma_lanes(__m64 p) {
    return LumaLow ? _mm_srli_pi16(p, 8) : _mm_and_si64(p, _mm_set1_pi16(0xFF));
}

// Rounded mean of two rows' chroma on 16-bit lanes.
struct WordMean {
    template <bool LumaLow> static __m64 lanes(__m64 a, __m64 b) {
        const __m64 sum = _mm_add_pi16(_mm_add_pi16(chroma_lanes<LumaLow>(a), chroma_lanes<LumaLow>(b)),
                                       _mm_set1_pi16(1));
        return _mm_srli_pi16(sum, 1);
    }
};

// Rounded mean by a byte mean of kernels/simd (mmx::Pavgb, mmx::Pavgusb).
template <class Avg> struct ByteMean {
    template <bool LumaLow> static __m64 lanes(__m64 a, __m64 b) { return chroma_lanes<LumaLow>(Avg()(a, b)); }
};

// Import: StoreLuma writes 8 luma bytes; Plain finishes the row.
template <bool LumaLow, class Mean, void (*StoreLuma)(void *, __m64), ImportUnit Plain>
void import_unit(const ImportRows &r, int, int width) {
    const int whole = width & ~7;
    const __m64 low_word = _mm_set_pi32(0xFFFF, 0xFFFF);
    for (int j = 0; j < whole; j += 8) {
        const __m64 a0 = load8(r.src_a + 2 * j), a1 = load8(r.src_a + 2 * j + 8);
        const __m64 b0 = load8(r.src_b + 2 * j), b1 = load8(r.src_b + 2 * j + 8);
        StoreLuma(r.y_a + j, _mm_packs_pu16(luma_lanes<LumaLow>(a0), luma_lanes<LumaLow>(a1)));
        StoreLuma(r.y_b + j, _mm_packs_pu16(luma_lanes<LumaLow>(b0), luma_lanes<LumaLow>(b1)));
        // lanes U V U V of pixels j..j+3 and j+4..j+7
        const __m64 c0 = Mean::template lanes<LumaLow>(a0, b0);
        const __m64 c1 = Mean::template lanes<LumaLow>(a1, b1);
        const __m64 u = _mm_packs_pi32(_mm_and_si64(c0, low_word), _mm_and_si64(c1, low_word));
        const __m64 v = _mm_packs_pi32(_mm_srli_pi32(c0, 16), _mm_srli_pi32(c1, 16));
        store4(r.u + j / 2, _mm_packs_pu16(u, u));
        store4(r.v + j / 2, _mm_packs_pu16(v, v));
    }
    Plain(r, whole, width);
}

template <bool LumaLow> void export_row(uint8_t *dst, const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                        int whole) {
    for (int j = 0; j < whole; j += 8) {
        const __m64 luma = load8(y + j);
        const __m64 uv = _mm_unpacklo_pi8(load4(u + j / 2), load4(v + j / 2));
        store8(dst + 2 * j, LumaLow ? _mm_unpacklo_pi8(luma, uv) : _mm_unpacklo_pi8(uv, luma));
        store8(dst + 2 * j + 8, LumaLow ? _mm_unpackhi_pi8(luma, uv) : _mm_unpackhi_pi8(uv, luma));
    }
}

template <bool LumaLow, ExportUnit Plain> void export_unit(const ExportRows &r, int, int width) {
    const int whole = width & ~7;
    export_row<LumaLow>(r.dst_a, r.y_a, r.u, r.v, whole);
    if (r.dst_b) export_row<LumaLow>(r.dst_b, r.y_b, r.u, r.v, whole);
    Plain(r, whole, width);
}

} // namespace
} // namespace packed_m64

} // namespace qelt
