// Motion compensation of the encoder through the shared prediction: each
// inter macroblock is predicted into the instance's prediction picture, the
// residual, picture minus prediction, is left in the coefficient blocks and
// the prediction is written into the current picture, which the texture
// coder then reconstructs in place.
#pragma once

#include <cstdint>

#include "bitstream/macroblock.h"
#include "recon/frame.h"

namespace qelt {

struct EncoderInstance;
struct EncoderFrame;
struct EncoderMacroblock;

// The prediction of a frame's macroblocks from forward (and backward, of a
// B-VOP) into the instance's prediction picture, which holds the
// global-motion prediction of an S-VOP before: rounding and vector units of
// the frame's layer (quarter_sample).
ReconFrame encoder_prediction(const EncoderInstance *instance, const EncoderFrame *forward,
                              const EncoderFrame *backward, int rounding, bool quarter_sample);

// P- and S-VOP macroblock (x, y) of cur by its mb_type: one vector or four
// (qpel_vectors in quarter-sample layers, else vectors), the global-motion
// prediction (mcsel), or a skip, which copies the reference into the
// picture and leaves coeff alone.
void form_inter_mb_residual(const ReconFrame &prediction, const Macroblock *mb, int x, int y, PlanarImage *cur,
                            int16_t coeff[6][64]);

// B-VOP macroblock (x, y) by its mb_type: forward, backward, interpolated
// or direct with one or four vectors per direction (the backward
// quarter-sample ones in state); a skip (the co-located macroblock not
// coded) copies the forward reference and a direct skip predicts, both
// straight into the picture, leaving coeff alone.
void form_bvop_mb_residual(const ReconFrame &prediction, const Macroblock *mb, const EncoderMacroblock *state, int x,
                           int y, PlanarImage *cur, int16_t coeff[6][64]);

} // namespace qelt
