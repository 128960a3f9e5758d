// An inverse transform with its sparse forms: blocks whose coefficients lie
// in a small known part are transformed and added to their prediction at
// a fraction of the full transform's cost, with exactly the full result.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kernels/dct/dct.h"
#include "kernels/dct/dct_constants.h"

namespace qelt {

// (dst, stride, block): dst + the transform of block, clamped to 0..255,
// the same bytes as the full transform followed by transfer_16to8add.
// The block's coefficients outside the form's part are zero; it is only
// read.
using IdctAddFn = void (*)(uint8_t *dst, int32_t stride, const int16_t *block);

struct IdctForms {
    IdctFn idct;          // the full transform, in place
    IdctAddFn add_dc;     // block[0] alone
    IdctAddFn add_4x4;    // rows 0..3, columns 0..3
    IdctAddFn add_4x4_63; // rows 0..3, columns 0..3, and block[63]
};

// The forms of the transform that the idct slot holds (INIT keeps them
// together: the SIMD records carry the idct variant of their own stage).
inline const IdctForms *idct_forms = nullptr;

extern const IdctForms idct_forms_c;
extern const IdctForms idct_forms_mmx;
extern const IdctForms idct_forms_mmxext;
extern const IdctForms idct_forms_3dnowe;
extern const IdctForms idct_forms_sse2;

// The accurate and the precise transform's forms, whose variants all give
// the same results.
inline const IdctForms *idct_accurate_forms = nullptr;
inline const IdctForms *idct_precise_forms = nullptr;

extern const IdctForms idct_accurate_forms_c;
extern const IdctForms idct_accurate_forms_mmx;
extern const IdctForms idct_accurate_forms_mmxext;
extern const IdctForms idct_accurate_forms_sse2;
extern const IdctForms idct_precise_forms_c;
extern const IdctForms idct_precise_forms_mmx;
extern const IdctForms idct_precise_forms_mmxext;
extern const IdctForms idct_precise_forms_sse2;

// The plain forms' DC forms; their 4x4 forms transform a copy holding the
// coded rows alone (dct::add_rows), as do the accurate and the precise
// transform's MMX records, which take the plain DC forms too.
void idct_dc_add_c(uint8_t *dst, int32_t stride, const int16_t *block);
void idct_accurate_dc_add_c(uint8_t *dst, int32_t stride, const int16_t *block);
void idct_precise_dc_add_c(uint8_t *dst, int32_t stride, const int16_t *block);
// The SIMD form's sparse forms, in MMX and in SSE2 code.
void idct_dc_add_mmx(uint8_t *dst, int32_t stride, const int16_t *block);
void idct_4x4_add_mmx(uint8_t *dst, int32_t stride, const int16_t *block);
void idct_4x4_63_add_mmx(uint8_t *dst, int32_t stride, const int16_t *block);
void idct_dc_add_sse2(uint8_t *dst, int32_t stride, const int16_t *block);
void idct_4x4_add_sse2(uint8_t *dst, int32_t stride, const int16_t *block);
void idct_4x4_63_add_sse2(uint8_t *dst, int32_t stride, const int16_t *block);
// The accurate and the precise transform's SSE2 forms.
void idct_accurate_dc_add_sse2(uint8_t *dst, int32_t stride, const int16_t *block);
void idct_accurate_4x4_add_sse2(uint8_t *dst, int32_t stride, const int16_t *block);
void idct_accurate_4x4_63_add_sse2(uint8_t *dst, int32_t stride, const int16_t *block);
void idct_precise_dc_add_sse2(uint8_t *dst, int32_t stride, const int16_t *block);
void idct_precise_4x4_add_sse2(uint8_t *dst, int32_t stride, const int16_t *block);
void idct_precise_4x4_63_add_sse2(uint8_t *dst, int32_t stride, const int16_t *block);

// Where the coefficients of a block lie: extent is the OR of their raster
// positions, 64 added for a coefficient 63 that lies outside them.
inline IdctAddFn idct_sparse_form(const IdctForms &forms, int extent) {
    if (extent == 0) return forms.add_dc;
    if ((extent & 0x24) == 0) return extent & 64 ? forms.add_4x4_63 : forms.add_4x4; // rows and columns 0..3
    return nullptr;
}

namespace dct {

// The SIMD form on a block whose DC d is its only coefficient: the row
// pass leaves 8 d + 32 (saturated) across row 0, and each column reduces
// to it (see idct_columns_of_top_row): rows 0..7 take four values.
struct DcRows {
    int16_t top, middle, lower, bottom; // rows 0; 1, 2, 5, 6; 3, 4; 7
};
constexpr int16_t saturate16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
constexpr DcRows simd_dc_rows(int16_t d) {
    const int16_t x = saturate16((int32_t(d) * 16384 + 65536) >> 11);
    const int16_t a0 = saturate16(x + 1), a3 = saturate16(x - 1);
    return {int16_t(saturate16(a0 + 1) >> 6), int16_t(x >> 6), int16_t(a3 >> 6), int16_t(saturate16(a0 - 1) >> 6)};
}
constexpr int16_t dc_row_value(const DcRows &v, int r) {
    return r == 0 ? v.top : r == 7 ? v.bottom : r == 3 || r == 4 ? v.lower : v.middle;
}

// The accurate transform (with e extra bits) of a block whose DC d is its
// only coefficient: row 0 takes k4 d with its rounder in every entry, and
// each column is its top entry shifted by 6 + e.
constexpr int16_t accurate_dc_value(int16_t d, int e) {
    return int16_t(saturate16((ACCURATE_ROW_CONSTANTS.k4 * int32_t(d) + accurate_row_rounder(0, e)) >>
                              (ACCURATE_ROW_SHIFT - e)) >>
                   (6 + e));
}

// dst + values, clamped to 0..255, as transfer_16to8add does.
inline void add_clamped(uint8_t *dst, int32_t stride, const int16_t *values) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t &d = dst[std::ptrdiff_t(y) * stride + x];
            const int v = d + values[8 * y + x];
            d = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

// dst + v in every sample, clamped.
inline void add_constant(uint8_t *dst, int32_t stride, int16_t v) {
    int16_t b[64];
    std::fill(b, b + 64, v);
    add_clamped(dst, stride, b);
}

// The transform Full of the rows given (the others zero) in a copy, added.
template <IdctFn Full, int... Rows> void add_rows(uint8_t *dst, int32_t stride, const int16_t *block) {
    int16_t b[64] = {};
    ((std::copy(block + 8 * Rows, block + 8 * Rows + 8, b + 8 * Rows)), ...);
    Full(b);
    add_clamped(dst, stride, b);
}

} // namespace dct

} // namespace qelt
