// H.263 and MPEG quantisation and dequantisation of 8x8 coefficient blocks
// (64 int16 in raster order, input and output distinct, 16-byte aligned).
// quant is 1 to 31, dc_scaler 1 to 63. None of them clears the MMX state.
#pragma once

#include <cstdint>

#include "core/quant_matrix.h"

namespace qelt {

using QuantIntraFn = int (*)(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler);
using QuantInterFn = int (*)(int16_t *out, const int16_t *in, uint32_t quant);
using QuantMpegIntraFn = int (*)(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                                 const QuantMatrixSet *set);
using QuantMpegInterFn = int (*)(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set);

// Intra levels: DC divided by dc_scaler, AC by 2 * quant. Returns 0.
inline QuantIntraFn quant_h263_intra = nullptr;
// Inter levels of (|x| - quant / 2) / (2 * quant). Returns the sum of the
// level magnitudes.
inline QuantInterFn quant_h263_inter = nullptr;
// DC times dc_scaler, AC |x| * 2 * quant + odd step, clamped to -2048..2047.
inline QuantIntraFn dequant_h263_intra = nullptr;
// All 64 as the intra AC rule. Returns 0.
inline QuantInterFn dequant_h263_inter = nullptr;
// Intra levels weighted by the intra matrix; DC as quant_h263_intra.
inline QuantMpegIntraFn quant_mpeg_intra = nullptr;
// Inter levels weighted by the inter matrix; returns their magnitude sum.
inline QuantMpegInterFn quant_mpeg_inter = nullptr;
// AC (|x| * w * quant) >> 3 clamped; DC as dequant_h263_intra.
inline QuantMpegIntraFn dequant_mpeg_intra = nullptr;
// ((2|x| + 1) * w * quant) >> 4 clamped, then mismatch control on out[63].
inline QuantMpegInterFn dequant_mpeg_inter = nullptr;

// The MPEG quantiser slots for coding: the MMX forms give meaningless
// levels for weights 1 and 2, so a set with such a weight takes the plain
// form where a slot holds them; every other case calls the slot.
int quant_mpeg_intra_any_weight(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                                const QuantMatrixSet *set);
int quant_mpeg_inter_any_weight(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set);

int quant_h263_intra_c(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler);
int quant_h263_intra_mmx(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler);
int quant_h263_intra_3dnowe(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler);
int quant_h263_intra_sse2(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler);

int quant_h263_inter_c(int16_t *out, const int16_t *in, uint32_t quant);
int quant_h263_inter_mmx(int16_t *out, const int16_t *in, uint32_t quant);
int quant_h263_inter_3dnowe(int16_t *out, const int16_t *in, uint32_t quant);
int quant_h263_inter_sse2(int16_t *out, const int16_t *in, uint32_t quant);

int dequant_h263_intra_c(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler);
int dequant_h263_intra_mmx(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler);
int dequant_h263_intra_mmxext(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler);
int dequant_h263_intra_3dnowe(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler);
int dequant_h263_intra_sse2(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler);

int dequant_h263_inter_c(int16_t *out, const int16_t *in, uint32_t quant);
int dequant_h263_inter_mmx(int16_t *out, const int16_t *in, uint32_t quant);
int dequant_h263_inter_mmxext(int16_t *out, const int16_t *in, uint32_t quant);
int dequant_h263_inter_3dnowe(int16_t *out, const int16_t *in, uint32_t quant);
int dequant_h263_inter_sse2(int16_t *out, const int16_t *in, uint32_t quant);

int quant_mpeg_intra_c(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                       const QuantMatrixSet *set);
int quant_mpeg_intra_mmx(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                         const QuantMatrixSet *set);
int quant_mpeg_intra_mmxext(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                            const QuantMatrixSet *set);

int quant_mpeg_inter_c(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set);
int quant_mpeg_inter_mmx(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set);
int quant_mpeg_inter_mmxext(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set);

int dequant_mpeg_intra_c(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                         const QuantMatrixSet *set);
int dequant_mpeg_intra_mmx(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                           const QuantMatrixSet *set);
int dequant_mpeg_intra_3dnowe(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                              const QuantMatrixSet *set);

int dequant_mpeg_inter_c(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set);
int dequant_mpeg_inter_mmx(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set);
int dequant_mpeg_inter_3dnowe(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set);

} // namespace qelt
