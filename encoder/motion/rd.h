// Rate-distortion mode decisions of P- and S-frame macroblocks, called by
// the P search in place of its SAD decision, and of B-frame macroblocks,
// called by the B search in place of its mode choice.
#pragma once

#include <cstdint>

#include "encoder/encoder.h"
#include "encoder/motion/search.h"

namespace qelt {

// Decide the mode of macroblock (mb_x, mb_y) of the frame's macroblocks and
// their encoder states from the P search's search record (its rd record
// holding the frame's quantisation) and store it there. coding_type is the
// frame's. The gated form keeps the SAD results where they are clear; it
// compares the chroma of current and reference for a skip.
void rd_decide_pvop_mode(Search *search, Macroblock *macroblocks, EncoderMacroblock *states, int mb_x, int mb_y,
                         uint32_t search_flags, uint32_t picture_flags, const PlanarImage *gmc_picture,
                         int coding_type);
void rd_decide_pvop_mode_gated(Search *search, Macroblock *macroblocks, EncoderMacroblock *states, int mb_x, int mb_y,
                               uint32_t search_flags, uint32_t picture_flags, const PlanarImage *current,
                               const PlanarImage *reference, const PlanarImage *gmc_picture, int coding_type);

// Candidate check of a one-directional 16x16 B candidate against the
// search's reference ref[0], costed by rate and distortion.
void rd_eval_bvop_single(int x, int y, Search *search, int direction);

// Chooses and stores the mode of a B macroblock that the B search did not
// skip, from its four searches as the B search leaves them (each
// best_cost[0] the mode's cost; direct mode impossible where the direct
// search's window is empty), which share one rd record: the modes whose
// costs lie below twice best are costed by rate and distortion at their
// vectors, and the cheapest is stored with mb_type, cbp, the vectors and
// deltas of the mode (the backward quarter-sample ones and the cost in
// state) and the row predictors. colocated is the macroblock at the same
// position in the future frame.
void rd_decide_bvop_mode(Search *direct, Search *backward, Search *forward, Search *interpolate, Macroblock *mb,
                         EncoderMacroblock *state, const Macroblock *colocated, MotionVector *forward_predictor,
                         MotionVector *backward_predictor, int mb_x, int mb_y, int best);

} // namespace qelt
