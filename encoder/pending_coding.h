// Declarations of the texture coding and compensation that the frame
// coders call, until their own headers are merged.
#pragma once

#include <cstdint>

#include "encoder/encoder.h"

namespace qelt {

// Declares the steps that turn a searched macroblock into coefficients and levels. For inter
// macroblocks the P-VOP loop calls form_inter_mb_residual first, then passes the same coeff array
// to code_inter_mb_texture unless mb->cbp is already zero. Positions x and y count macroblocks,
// not samples.
void code_intra_mb_texture(EncoderInstance *instance, EncoderFrame *frame, Macroblock *mb, int x, int y,
                           int16_t coeff[6][64], int16_t levels[6][64]);
// The caller stores the result as the new mb->cbp, which then steers the quantiser change, the
// skip decision and the macroblock writing.
int code_inter_mb_texture(EncoderInstance *instance, EncoderFrame *frame, Macroblock *mb, int x, int y,
                          int16_t coeff[6][64], int16_t levels[6][64]);
int code_bvop_mb_texture(EncoderInstance *instance, EncoderFrame *frame, Macroblock *mb, int x, int y,
                         int16_t coeff[6][64], int16_t levels[6][64]);
// The P-VOP loop passes the padded width as stride, and the gmc picture even when the frame is no
// S-VOP.
void form_inter_mb_residual(Macroblock *mb, int x, int y, const PlanarImage *ref, const PlanarImage *ref_h,
                            const PlanarImage *ref_v, const PlanarImage *ref_hv, const PlanarImage *gmc,
                            PlanarImage *cur, int16_t coeff[6][64], int width, int height, int stride,
                            int quarter_pel, int rounding);
void form_bvop_mb_residual(EncoderInstance *instance, Macroblock *mb, int x, int y, PlanarImage *cur,
                           const PlanarImage *forward, const PlanarImage *forward_h, const PlanarImage *forward_v,
                           const PlanarImage *forward_hv, const PlanarImage *backward, const PlanarImage *backward_h,
                           const PlanarImage *backward_v, const PlanarImage *backward_hv, int16_t coeff[6][64]);

} // namespace qelt
