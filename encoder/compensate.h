// Motion compensation of the encoder: the prediction of a macroblock is
// written into the current picture (which the texture coder then
// reconstructs in place) and the residual, picture minus prediction, is
// left in the coefficient blocks.
#pragma once

#include <cstdint>

#include "bitstream/macroblock.h"
#include "picture/planar_image.h"

namespace qelt {

struct EncoderInstance;

// The 16x16 luma block at pixel (px, py) of dst from ref with the quarter
// -sample vector (dx, dy); dst and ref are plane origins sharing stride,
// tmp scratch of 17 rows at the stride. tmp2 and tmp3 are not used.
void qpel_predict_16x16(uint8_t *dst, const uint8_t *ref, uint8_t *tmp, uint8_t *tmp2, uint8_t *tmp3, int px,
                        int py, int dx, int dy, int stride, int rounding);

// P- and S-VOP macroblock (x, y) by its mb_type: one vector, four vectors,
// the global-motion picture (mcsel), or a skip that copies the reference
// and leaves coeff alone. ref_h, ref_v, ref_hv are the half-sample planes
// of ref; vectors are qpel_vectors with quarter_pel, else vectors.
void form_inter_mb_residual(Macroblock *mb, int x, int y, const PlanarImage *ref, const PlanarImage *ref_h,
                            const PlanarImage *ref_v, const PlanarImage *ref_hv, const PlanarImage *gmc,
                            PlanarImage *cur, int16_t coeff[6][64], int width, int height, int stride, int quarter_pel,
                            int rounding);

// Asks the cache for the samples that form_inter_mb_residual reads and
// writes for macroblock (x, y) with its first vector, ahead of the call
// (for a global-motion macroblock its own samples alone).
void prefetch_inter_mb(const Macroblock *mb, int x, int y, const PlanarImage *ref, const PlanarImage *ref_h,
                       const PlanarImage *ref_v, const PlanarImage *ref_hv, const PlanarImage *cur, int stride,
                       int quarter_pel);

// B-VOP macroblock (x, y) by its mb_type (forward, backward, interpolate,
// direct with one or four vectors per direction), with rounding 0.
void form_bvop_mb_residual(EncoderInstance *instance, Macroblock *mb, int x, int y, PlanarImage *cur,
                           const PlanarImage *forward, const PlanarImage *forward_h, const PlanarImage *forward_v,
                           const PlanarImage *forward_hv, const PlanarImage *backward, const PlanarImage *backward_h,
                           const PlanarImage *backward_v, const PlanarImage *backward_hv, int16_t coeff[6][64]);

} // namespace qelt
