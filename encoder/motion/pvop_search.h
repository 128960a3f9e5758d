// P- and S-frame motion estimation: for every macroblock skip, one vector,
// four vectors, global motion or intra, with the vectors, costs and the
// provisional coded-block pattern the frame coder codes; then the frame's
// forward fcode from the vectors chosen.
#pragma once

#include <cstdint>

#include "encoder/encoder.h"
#include "encoder/motion/block_search.h"

namespace qelt {

// The frame's search flags as the P search uses them: what the picture and
// layer flags make impossible or imply, removed or added.
uint32_t normalise_pvop_search_flags(uint32_t search_flags, uint32_t picture_flags, uint32_t layer_flags);

// Decides every macroblock of current against reference (its picture and
// half-sample planes; in S-frames the global-motion prediction in the
// instance's prediction picture too) in the instance's scratch area, and
// writes current's fcode_forward, vector_square_sum and vector_count.
// Returns 0.
int search_pvop_motion(EncoderInstance *instance, EncoderFrame *current, const EncoderFrame *reference);

// 1 when the zero-vector chroma of macroblock (x, y) differs between a and
// b by at most 22 * quant in U and in U plus V; cs is the chroma stride.
int chroma_allows_skip(const PlanarImage *a, const PlanarImage *b, int x, int y, int cs, int quant);

// Refines block k of the macroblock at block position (bx, by) from the 16x16
// search's best for it (entry 1 + k of search16), in search8 (a copy of
// search16 shared by the four blocks), and stores the block's vector and
// delta in mb, its cost in state and both in entry 1 + k of search16.
void search_pvop_block_8x8(Search *search16, int bx, int by, uint32_t flags, Macroblock *mb, EncoderMacroblock *state,
                           const Macroblock *macroblocks, int k, Search *search8);

// The zero-vector measures of a macroblock that the SAD decision reads: T0
// (4 times the largest 8x8 luma SAD, plus the chroma SAD with chroma in the
// cost) and the U and V SADs.
struct PvopZeroCosts {
    int32_t t0;
    uint32_t u, v;
};
// The same measured again from the search's current and zero-vector
// reference pointers.
PvopZeroCosts pvop_zero_costs(const Search *search);

// The SAD of the global-motion prediction of the macroblock, with chroma
// when chroma is in the cost.
int32_t gmc_sad(const Search *search, const PlanarImage *gmc, int mb_x, int mb_y);

// Intra threshold of the SAD decision at quantiser q.
int32_t pvop_intra_threshold(int q, bool above_intra, bool left_intra, bool chroma_in_cost);

// The SAD mode decision of macroblock (mb_x, mb_y) from the search's
// results and the zero-vector cost in state: four vectors, skip, global
// motion (S-frames) or intra against one vector; stores the decision in mb
// and its cost in state.
void decide_pvop_mode_sad(Search *search, Macroblock *mb, EncoderMacroblock *state, const Macroblock *macroblocks,
                          int mb_x, int mb_y, const PvopZeroCosts &zero, uint32_t picture_flags,
                          const PlanarImage *gmc_picture, int coding_type);

} // namespace qelt
