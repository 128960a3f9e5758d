// BGR and BGRA converters on MMX registers. Imports give the plain bytes
// (multiply-add of 16-bit lanes into exact 32-bit sums); exports use 6-bit
// fixed point with saturating 16-bit lanes.
#include <mmintrin.h>

#include <algorithm>
#include <cstring>

#include "kernels/simd/m64.h"
#include "picture/colour.h"
#include "picture/convert_walk.h"

namespace qelt {

// Y weights of B, G, R; then U and V weights of the summed B, G, R.
extern const int16_t RGB_TO_YUV_COEFFS_MMX[12];
const int16_t RGB_TO_YUV_COEFFS_MMX[12] = {25, 129, 66, 0, 112, -74, -38, 0, -18, -94, 112, 0};

// Luma scale, U weight into B, U and V weights out of G, V weight into R.
extern const int16_t YUV_TO_RGB_COEFFS_MMX[5];
const int16_t YUV_TO_RGB_COEFFS_MMX[5] = {74, 129, 25, 52, 102};

namespace {

using namespace mmx;

__m64 weights(int first) {
    const int16_t *c = RGB_TO_YUV_COEFFS_MMX + first;
    return _mm_set_pi16(c[3], c[2], c[1], c[0]);
}

// Pixel j of a row as 16-bit lanes B, G, R, x; every weight of lane 3 is 0.
// A 3-byte pixel after the first is read from the byte before it, so that
// no byte after the pixel is touched.
template <int Bpp> __m64 pixel_lanes(const uint8_t *row, int j) {
    __m64 p;
    if constexpr (Bpp == 4)
        p = load4(row + 4 * j);
    else
        p = j == 0 ? load4(row) : _mm_srli_si64(load4(row + 3 * j - 1), 8);
    return _mm_unpacklo_pi8(p, _mm_setzero_si64());
}

// The two 32-bit sums of weighted lanes of a and b: [sum a, sum b].
__m64 dot2(__m64 a, __m64 wa, __m64 b, __m64 wb) {
    const __m64 x = _mm_madd_pi16(a, wa), y = _mm_madd_pi16(b, wb);
    return _mm_add_pi32(_mm_unpacklo_pi32(x, y), _mm_unpackhi_pi32(x, y));
}

template <int Bpp> void import_unit(const ImportRows &r, int, int width) {
    const __m64 wy = weights(0), wu = weights(4), wv = weights(8);
    const __m64 sixteen = _mm_set1_pi32(16), bias = _mm_set1_pi32(128);
    for (int j = 0; j < width; j += 2) {
        const __m64 a0 = pixel_lanes<Bpp>(r.src_a, j), a1 = pixel_lanes<Bpp>(r.src_a, j + 1);
        const __m64 b0 = pixel_lanes<Bpp>(r.src_b, j), b1 = pixel_lanes<Bpp>(r.src_b, j + 1);
        const __m64 ya = _mm_add_pi32(_mm_srai_pi32(dot2(a0, wy, a1, wy), 8), sixteen);
        const __m64 yb = _mm_add_pi32(_mm_srai_pi32(dot2(b0, wy, b1, wy), 8), sixteen);
        const __m64 luma = _mm_packs_pu16(_mm_packs_pi32(ya, yb), _mm_setzero_si64());
        const int four = _mm_cvtsi64_si32(luma); // Y a j, a j+1, b j, b j+1
        std::memcpy(r.y_a + j, &four, 2);
        std::memcpy(r.y_b + j, reinterpret_cast<const uint8_t *>(&four) + 2, 2);
        const __m64 sum = _mm_add_pi16(_mm_add_pi16(a0, a1), _mm_add_pi16(b0, b1));
        const __m64 uv = _mm_add_pi32(_mm_srai_pi32(dot2(sum, wu, sum, wv), 10), bias);
        r.u[j / 2] = uint8_t(_mm_cvtsi64_si32(uv));
        r.v[j / 2] = uint8_t(_mm_cvtsi64_si32(_mm_srli_si64(uv, 32)));
    }
}

int clamp_byte(int x) { return std::clamp(x, 0, 255); }

// One pixel in the same arithmetic, for the columns after the last step.
template <int Bpp> void export_pixel(uint8_t *p, int y, int u, int v) {
    const int16_t *c = YUV_TO_RGB_COEFFS_MMX;
    const int luma = c[0] * (y - 16), cu = u - 128, cv = v - 128;
    p[0] = uint8_t(clamp_byte((luma + c[1] * cu) >> 6));
    p[1] = uint8_t(clamp_byte((luma - c[2] * cu - c[3] * cv) >> 6));
    p[2] = uint8_t(clamp_byte((luma + c[4] * cv) >> 6));
    if constexpr (Bpp == 4) p[3] = 0;
}

// Two B, G, R, 0 pixels in the low six bytes.
__m64 pack_two_bgr(__m64 q) {
    return _mm_or_si64(_mm_and_si64(q, _mm_set_pi32(0, 0x00FFFFFF)),
                       _mm_and_si64(_mm_srli_si64(q, 8), _mm_set_pi32(0x0000FFFF, static_cast<int>(0xFF000000))));
}

template <int Bpp>
void export_row(uint8_t *dst, const uint8_t *y, const uint8_t *u, const uint8_t *v, int, int width) {
    const int16_t *c = YUV_TO_RGB_COEFFS_MMX;
    const __m64 zero = _mm_setzero_si64();
    const int whole = width & ~7;
    for (int j = 0; j < whole; j += 8) {
        const __m64 cu = _mm_sub_pi16(_mm_unpacklo_pi8(load4(u + j / 2), zero), _mm_set1_pi16(128));
        const __m64 cv = _mm_sub_pi16(_mm_unpacklo_pi8(load4(v + j / 2), zero), _mm_set1_pi16(128));
        const __m64 luma8 = load8(y + j);
        __m64 channel[3][2]; // B, G, R of pixels j..j+3 and j+4..j+7
        for (int half = 0; half < 2; ++half) {
            const __m64 pu = half ? _mm_unpackhi_pi16(cu, cu) : _mm_unpacklo_pi16(cu, cu);
            const __m64 pv = half ? _mm_unpackhi_pi16(cv, cv) : _mm_unpacklo_pi16(cv, cv);
            const __m64 yl = half ? _mm_unpackhi_pi8(luma8, zero) : _mm_unpacklo_pi8(luma8, zero);
            const __m64 ys = _mm_mullo_pi16(_mm_sub_pi16(yl, _mm_set1_pi16(16)), _mm_set1_pi16(c[0]));
            const __m64 g = _mm_add_pi16(_mm_mullo_pi16(pu, _mm_set1_pi16(c[2])),
                                         _mm_mullo_pi16(pv, _mm_set1_pi16(c[3])));
            channel[0][half] = _mm_srai_pi16(_mm_adds_pi16(ys, _mm_mullo_pi16(pu, _mm_set1_pi16(c[1]))), 6);
            channel[1][half] = _mm_srai_pi16(_mm_subs_pi16(ys, g), 6);
            channel[2][half] = _mm_srai_pi16(_mm_adds_pi16(ys, _mm_mullo_pi16(pv, _mm_set1_pi16(c[4]))), 6);
        }
        const __m64 b = _mm_packs_pu16(channel[0][0], channel[0][1]);
        const __m64 g = _mm_packs_pu16(channel[1][0], channel[1][1]);
        const __m64 r = _mm_packs_pu16(channel[2][0], channel[2][1]);
        const __m64 bg_lo = _mm_unpacklo_pi8(b, g), bg_hi = _mm_unpackhi_pi8(b, g);
        const __m64 r0_lo = _mm_unpacklo_pi8(r, zero), r0_hi = _mm_unpackhi_pi8(r, zero);
        const __m64 px[4] = {_mm_unpacklo_pi16(bg_lo, r0_lo), _mm_unpackhi_pi16(bg_lo, r0_lo),
                             _mm_unpacklo_pi16(bg_hi, r0_hi), _mm_unpackhi_pi16(bg_hi, r0_hi)};
        uint8_t *out = dst + Bpp * j;
        if constexpr (Bpp == 4) {
            for (int i = 0; i < 4; ++i) store8(out + 8 * i, px[i]);
        } else {
            const __m64 p01 = pack_two_bgr(px[0]), p23 = pack_two_bgr(px[1]), p45 = pack_two_bgr(px[2]),
                        p67 = pack_two_bgr(px[3]);
            store8(out, _mm_or_si64(p01, _mm_slli_si64(p23, 48)));
            store8(out + 8, _mm_or_si64(_mm_srli_si64(p23, 16), _mm_slli_si64(p45, 32)));
            store8(out + 16, _mm_or_si64(_mm_srli_si64(p45, 32), _mm_slli_si64(p67, 16)));
        }
    }
    for (int j = whole; j < width; ++j) export_pixel<Bpp>(dst + Bpp * j, y[j], u[j / 2], v[j / 2]);
}

} // namespace

QELT_DEFINE_IMPORT(import_bgr_mmx, false, import_unit<3>)
QELT_DEFINE_IMPORT(import_bgra_mmx, false, import_unit<4>)
QELT_DEFINE_EXPORT(export_bgr_mmx, false, export_rows<export_row<3>>)
QELT_DEFINE_EXPORT(export_bgra_mmx, false, export_rows<export_row<4>>)

} // namespace qelt
