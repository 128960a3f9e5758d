// Coded-block pattern and field-DCT decision of a macroblock's
// coefficient blocks (16-byte aligned, four luma blocks, then U, V).
#pragma once

#include <cstdint>

namespace qelt {

using CalcCbpFn = uint32_t (*)(const int16_t coeff[6 * 64]);
using FieldDctDecideFn = int (*)(const int16_t luma[4 * 64]);

// Bit 5 - k set when block k has a non-zero coefficient 1 to 63.
inline CalcCbpFn calc_cbp = nullptr;
// 1 when the luma is to be transformed as two fields.
inline FieldDctDecideFn mb_field_dct_decide = nullptr;

inline constexpr int FIELD_DCT_THRESHOLD = 350;

uint32_t calc_cbp_c(const int16_t coeff[6 * 64]);
uint32_t calc_cbp_loop(const int16_t coeff[6 * 64]);
uint32_t calc_cbp_mmx(const int16_t coeff[6 * 64]);
uint32_t calc_cbp_3dnowe(const int16_t coeff[6 * 64]);
uint32_t calc_cbp_sse2(const int16_t coeff[6 * 64]);

int mb_field_dct_decide_c(const int16_t luma[4 * 64]);
// Sums in 16-bit lanes: equal to the plain form for values of -255 to 255.
int mb_field_dct_decide_mmx(const int16_t luma[4 * 64]);

} // namespace qelt
