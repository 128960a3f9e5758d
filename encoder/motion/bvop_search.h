// B-frame motion estimation: for every macroblock, direct mode with a
// delta search, forward, backward and interpolated prediction, or a skip,
// with the vectors that go with them, and the frame's two fcodes.
#pragma once

#include <cstdint>

#include "encoder/encoder.h"
#include "encoder/motion/search.h"

namespace qelt {

// Decides every macroblock of bframe (mb_type, cbp, vectors and deltas; in
// its encoder state the cost and the backward quarter-sample vectors) and
// its fcode_forward and fcode_backward, between the forward reference and
// the future frame (the backward reference), with their pictures and
// half-sample planes, in the instance's scratch area. Direct mode is not
// used when the future frame is not later than the forward reference or
// the B-frame does not lie between them.
void search_bvop_motion(EncoderInstance *instance, EncoderFrame *bframe, const EncoderFrame *forward,
                        const EncoderFrame *future);

// The candidate checks of the B search.
//
// A forward and backward pair: which 1 moves the forward vector to (x, y)
// (the backward one is best_vector[1], best_qpel_vector[1] while
// search_in_quarter), which 2 the backward one (the forward one is entry
// 0); an improvement goes into entry which - 1.
void eval_interpolated_candidate(int x, int y, Search *search, int which);
// A direct delta (dx, dy), -32..31, on the four block vectors; leaves each
// block's bidirectional SAD in best_cost[1..4] and an improvement's delta
// in best_vector[0]. A delta taking any vector out of the window is ignored.
void eval_direct_candidate_4v(int dx, int dy, Search *search, int direction);
// The same for a co-located macroblock with one vector, on the whole
// macroblock.
void eval_direct_candidate_1v(int dx, int dy, Search *search, int direction);

// The direct search of a macroblock in which direct mode is impossible has
// no cost and an empty window, so no direct candidate is ever accepted.
inline bool direct_mode_possible(const Search *direct) { return direct->window.min_x <= direct->window.max_x; }

// The chroma test of a direct skip of the zero delta; on success mb is
// MB_TYPE_DIRECT_SKIPPED with the direct vectors (in mb and state).
bool accept_direct_skip(Macroblock *mb, EncoderMacroblock *state, const Search *direct);

// Stores mode (MB_TYPE_DIRECT, _INTERPOLATE, _BACKWARD or _FORWARD) as
// mb_type with the vectors its search found (the backward quarter-sample
// ones in state), the coded deltas and, for the single and interpolated
// directions, the new row predictors (quarter-sample in quarter-sample
// layers). Direct mode with a one-vector co-located macroblock outside
// quarter-sample layers is stored as MB_TYPE_DIRECT_1MV. The cost and cbp
// are the caller's.
void store_bvop_mode(int mode, const Search *direct, const Search *forward, const Search *backward,
                     const Search *interpolate, Macroblock *mb, EncoderMacroblock *state, bool colocated_four_vectors,
                     bool quarter_pel, MotionVector *forward_predictor, MotionVector *backward_predictor);

} // namespace qelt
