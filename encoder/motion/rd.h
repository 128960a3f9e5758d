// Rate-distortion mode decisions of P- and S-frame macroblocks, called by
// the P search in place of its SAD decision, and of B-frame macroblocks,
// called by the B search in place of its mode choice.
#pragma once

#include <cstdint>

#include "encoder/encoder.h"
#include "encoder/motion/search.h"

namespace qelt {

// Decide the mode of macroblock (mb_x, mb_y) from the P search's context
// and store it in mb. coding_type is the frame's; layer_flags is not read.
// The gated form keeps the SAD results where they are clear.
void rd_decide_pvop_mode(SearchContext *context, Macroblock *mb, Macroblock *macroblocks, int mb_x, int mb_y,
                         EncoderInstance *instance, uint32_t search_flags, uint32_t picture_flags,
                         uint32_t layer_flags, const PlanarImage *current, const PlanarImage *reference,
                         const PlanarImage *gmc_picture, int coding_type);
void rd_decide_pvop_mode_gated(SearchContext *context, Macroblock *mb, Macroblock *macroblocks, int mb_x, int mb_y,
                               EncoderInstance *instance, uint32_t search_flags, uint32_t picture_flags,
                               uint32_t layer_flags, const PlanarImage *current, const PlanarImage *reference,
                               const PlanarImage *gmc_picture, int coding_type);

// Candidate check of a one-directional 16x16 B candidate against the
// context's ref_luma, ref_u and ref_v, costed by rate and distortion.
void rd_eval_bvop_single(int x, int y, SearchContext *context, int direction);

// Chooses and stores the mode of a B macroblock that the B search did not
// skip, from its four contexts as the search leaves them (each best_cost[0]
// the mode's cost; direct mode impossible where the direct context's window
// is empty): the modes whose costs lie below twice best are costed by rate
// and distortion at their vectors, and the cheapest is stored with mb_type,
// mb_cost, cbp, the vectors and deltas of the mode and the row predictors.
// colocated is the macroblock at the same position in the future frame;
// search_flags is not read.
void rd_decide_bvop_mode(SearchContext *direct, SearchContext *backward, SearchContext *forward,
                         SearchContext *interpolate, Macroblock *mb, const Macroblock *colocated,
                         MotionVector *forward_predictor, MotionVector *backward_predictor, uint32_t search_flags,
                         EncoderInstance *instance, int mb_x, int mb_y, int best);

} // namespace qelt
