// Rate-distortion costs of the macroblock modes: each 8x8 block of a
// candidate prediction is transformed, quantised with the macroblock's
// quantiser, counted with the real code tables and dequantised, and costs
// RD_BIT_COST per bit plus its weighted squared error in the transform
// domain. Used by the P-, S- and B-frame mode decisions.
//
// The costs read the search as a macroblock search leaves it, with its rd
// record (RdState) set for the macroblock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitstream/macroblock.h"
#include "encoder/motion/search.h"
#include "picture/planar_image.h"

namespace qelt {

struct EncoderMacroblock;

inline constexpr int32_t RD_BIT_COST = 16;

// One coded 8x8 block: the bits of its coefficient codes (0 when not
// coded) and its weighted distortion.
struct RdBlock {
    int32_t bits;
    int32_t distortion;
    int32_t coded;
    int32_t cost() const { return RD_BIT_COST * bits + distortion; }
};

// The coded blocks of the candidates of one macroblock's decision, so that
// a vector costed again (by a later stage, another refinement pass or the
// four-vector blocks) is not coded again: luma blocks by the search units,
// the vector and the block, chroma blocks by the reference and the chroma
// vector. It belongs to the current and reference pointers and the coding
// settings of the search it was reset for; a lookup from another
// macroblock finds nothing. Slots are overwritten on collision.
struct RdCostCache {
    static constexpr int kLumaSlots = 256;
    static constexpr int kChromaSlots = 32;
    struct Luma {
        int32_t x, y, units;
        uint32_t have; // bit k: blocks[k] is set
        RdBlock blocks[4];
    };
    struct Chroma {
        const uint8_t *ref_u;
        int32_t x, y;
        uint32_t have; // bit 0 U, bit 1 V
        RdBlock blocks[2];
    };
    const uint8_t *cur_luma = nullptr; // the macroblock's; null: nothing kept
    const uint8_t *cur_u = nullptr;
    const uint8_t *ref_luma = nullptr; // its full-sample reference
    Luma luma[kLumaSlots];
    Chroma chroma[kChromaSlots];
};

// Empties the cache for the macroblock of the search and gives it to the
// search's rd record.
void rd_cache_reset(RdCostCache *cache, Search *search);

// Offset of luma block k (0..3) in its macroblock.
inline ptrdiff_t rd_luma_block_offset(int k, ptrdiff_t stride) { return 8 * (k & 1) + 8 * (k >> 1) * stride; }
// Which quantised inter blocks count as coded: any level (P- and S-frames);
// a level sum above 2 or level 0, 1 or 8 non-zero (B-frames); the same with
// a level 0 of -1 not counting (direct mode).
enum class RdCodedRule { Pvop, Bvop, Direct };

// weight * error / quant_squared, in 64 bits; a value of SEARCH_NO_COST or
// more is returned as SEARCH_NO_COST (no cost that large is ever chosen).
int32_t rd_distortion(uint32_t error, uint32_t weight, uint32_t quant_squared);

// Codes the residual cur - pred (or cur - the rounded-up mean of pred and
// pred2) of one 8x8 block.
RdBlock rd_code_inter_block(Search *search, const uint8_t *cur, const uint8_t *pred, int stride, int weight,
                            RdCodedRule rule);
RdBlock rd_code_bidir_block(Search *search, const uint8_t *cur, const uint8_t *pred, const uint8_t *pred2, int stride,
                            int weight, RdCodedRule rule);

// Bits of an intra DC differential as the macroblock writer codes it, for
// any value: the code tables in -255..255, else the size code, the size
// bits and a marker.
int32_t rd_dc_differential_bits(int32_t differential, bool luma);

// Candidate checks of a one-vector candidate and of one 8x8 block (the
// search's luma pointers at the block), in the units of the running search.
// The 16x16 check also keeps the best cost, vector and coded flag of every
// luma block in best_cost[1..4], best_vector[1..4] (or best_qpel_vector)
// and candidate_cbp.
void rd_eval_candidate_16x16(int x, int y, Search *search, int direction);
void rd_eval_candidate_8x8(int x, int y, Search *search, int direction);

// Refines the one-vector candidate from the search's best by the
// rate-distortion checks that search_flags ask for; returns its cost, with
// the vector in best_vector[0] / best_qpel_vector[0].
int rd_refine_inter_16x16(Search *search, int mb_x, int mb_y, uint32_t search_flags);

// Four-vector cost, refining each block from its best of the 16x16 checks;
// writes the block vectors, quarter vectors and deltas into mb and the
// block costs into state as it goes. start holds the search's vectors
// (entries 1..4 the blocks).
int rd_cost_inter4v(Search *search, Macroblock *mb, EncoderMacroblock *state, const Macroblock *macroblocks, int mb_x,
                    int mb_y, uint32_t search_flags, const MotionVector start[5]);

// Intra cost, the smaller of the costs without and with AC prediction;
// writes the macroblock's acdc_predictors and ac_pred_direction.
int rd_cost_intra(Search *search, Macroblock *mb, int mb_x, int mb_y);

// Saves the prediction values of the six intra blocks of the macroblock in
// its acdc_predictors, as its intra coding will.
void rd_save_intra_predictors(Search *search, Macroblock *mb);

// Cost of the global-motion prediction of the macroblock.
int rd_cost_gmc(Search *search, const PlanarImage *gmc_picture, int mb_x, int mb_y);

} // namespace qelt
