// The pieces every motion search of the encoder is built from: what a
// frame's searches share, the record of one macroblock or block search and
// the rate-distortion record, the candidate-check signature with its vector
// costs, the cached chroma SAD, quarter-sample reference blocks from the
// half-sample planes, the search patterns and the fcode of a range.
#pragma once

#include <cstdint>

#include "bitstream/macroblock.h"
#include "encoder/geometry.h"
#include "encoder/motion/vectors.h"
#include "kernels/dct/dct.h"
#include "kernels/interp/interp.h"
#include "kernels/metrics/metrics.h"
#include "kernels/quant/quant.h"
#include "kernels/transfer/transfer.h"
#include "picture/planar_image.h"

namespace qelt {

struct QuantMatrixSet;
struct RdCostCache;

// The quarter-sample reference blocks built during one frame's search,
// kept in the scratch plane below the rows the builders and the chroma
// predictions use, so that a vector checked again (by the next stage, the
// other direction's partner or the rate-distortion costs) is not rebuilt.
// Hashed on the block origin, the vector and the size; a slot being filled
// is never the one returned last, so the two blocks a check uses stay.
struct QpelBlockCache {
    static constexpr int kMaxSlots = 256;
    struct Entry {
        const uint8_t *origin; // full-sample plane at the block; null = empty
        int32_t qx, qy, quadrants;
    };
    Entry entries[kMaxSlots];
    uint8_t *slots[kMaxSlots];
    int32_t mask = -1; // slot count - 1; -1 = no room, nothing kept
    int32_t last = 0;  // slot of the block returned last
};

// Empties the cache and gives it the slots that the scratch area of
// scratch_bytes bytes holds past its first 16 rows of stride bytes.
void qpel_cache_reset(QpelBlockCache *cache, uint8_t *scratch, int stride, int64_t scratch_bytes);

// The bytes of the searches' scratch area at a luma stride: 16 rows for the
// blocks a check builds, then bands of 16 rows for the slots of a full
// cache.
inline int64_t search_scratch_bytes(int stride) {
    const int64_t per_band = stride / 16;
    const int64_t bands = per_band > 0 ? (QpelBlockCache::kMaxSlots + per_band - 1) / per_band : 1;
    return int64_t(stride) * 16 * (1 + bands);
}

// The block of the half-sample vector v in the four half-sample planes of
// a reference (full, vertical, horizontal, diagonal).
inline const uint8_t *half_sample_block(const uint8_t *const planes[4], MotionVector v, ptrdiff_t stride) {
    return planes[((v.x & 1) << 1) | (v.y & 1)] + (v.x >> 1) + (v.y >> 1) * stride;
}

// "None yet" for best_cost, and a bound no 16x16 SAD reaches.
inline constexpr int32_t SEARCH_NO_COST = 0x100000;

// The kernels a search calls per candidate, copied from their slots once
// (load_search_kernels) so that no check reads a slot.
struct SearchKernels {
    Sad16Fn sad16;
    BlockPairFn sad8;
    SadBidirFn sad16bi;
    SadBidirFn sad8_bidir;
    SadSplitFn sad16_split;
    Dev16Fn dev16;
    InterpFn interp_h;
    InterpFn interp_v;
    InterpFn interp_hv;
    InterpAvg2Fn interp_avg2;
    InterpAvg4Fn interp_avg4;
    Average2Block16Fn average2_16x16;
    Average4Block16Fn average4_16x16;
    // The block coding of the rate-distortion costs.
    Transfer8to16Fn transfer_8to16;
    Transfer8to16DiffFn transfer_8to16diff;
    Transfer8to16Diff2Fn transfer_8to16diff2;
    FdctFn fdct;
    QuantIntraFn quant_h263_intra;
    QuantInterFn quant_h263_inter;
    QuantIntraFn dequant_h263_intra;
    QuantInterFn dequant_h263_inter;
    QuantMpegIntraFn quant_mpeg_intra;
    QuantMpegInterFn quant_mpeg_inter;
    QuantMpegIntraFn dequant_mpeg_intra;
    QuantMpegInterFn dequant_mpeg_inter;
    Sse16BitFn sse8_16bit;
};

// Fills k from the dispatch slots.
void load_search_kernels(SearchKernels *k);

// What every search of one frame shares: the kernels, the geometry, the
// fcodes and the layer's settings, and the scratch area with its cache.
struct SearchFrame {
    SearchKernels kernels;
    FrameGeometry geometry;
    int32_t stride; // luma; chroma at half of it
    int32_t fcode_forward;
    int32_t fcode_backward;
    int32_t quarter_pel;        // 1: the layer codes quarter-sample vectors
    int32_t rounding;           // of the averages and interpolations built during the search
    int32_t chroma_in_cost;     // 1: candidates pay their chroma SAD
    uint8_t *scratch;           // interpolated blocks; quarter-sample luma at column 16 * direction
    QpelBlockCache *qpel_cache; // null: the builders write at scratch
};

// A reference at the block searched: its full-sample plane and its vertical,
// horizontal and diagonal half-sample planes (index ((x & 1) << 1) | (y & 1)
// of a half-sample vector), and its chroma.
struct SearchReference {
    const uint8_t *luma[4];
    const uint8_t *u;
    const uint8_t *v;
};

// The direct-mode vectors of a macroblock at the zero delta, per block,
// and the co-located vectors they scale.
struct DirectVectors {
    MotionVector forward[4];
    MotionVector backward[4];
    const MotionVector *colocated;
};

inline DirectPair direct_pair(const DirectVectors &d, int block, MotionVector delta) {
    return direct_pair(d.forward[block], d.backward[block], d.colocated[block], delta);
}

// The chroma SAD of the last chroma vector a check measured (the pair of a
// bidirectional one).
struct ChromaSadCache {
    MotionVector vector[2]; // forward, backward
    int32_t sad;
};

// What the rate-distortion costs of a macroblock's decision read and use.
struct RdState {
    int16_t *coeff;     // 192 int16, 16-byte aligned: [0..63] transform, [64..127] levels, [128..191] dequantised
    int32_t h263_quant; // 1 H.263, 0 MPEG quantisation
    const QuantMatrixSet *quant_matrices;
    int32_t quantiser;
    int32_t quant_squared;
    int32_t distortion_weight[6];
    const uint16_t *scan_table;
    RdCostCache *cache; // null: every block is coded afresh
};

// One search of a macroblock or an 8x8 block, on the caller's stack: where
// it looks, what it starts from and the best it found. Vectors are
// half-sample, quarter-sample while search_in_quarter is set, full-sample
// in the frame-type analysis.
struct Search {
    const SearchFrame *frame;
    SearchWindow window;     // in the units of the search
    SearchReference ref[2];  // the (forward) reference; the backward one of bidirectional candidates
    const uint8_t *cur_luma; // the current block
    const uint8_t *cur_u;
    const uint8_t *cur_v;
    int32_t block;             // of an 8x8 search: its block in the macroblock
    MotionVector predictor[2]; // of the (forward) and the backward vector costs
    int32_t mv_weight_16x16;   // weights of the vector bits in 16x16 and 8x8 costs
    int32_t mv_weight_8x8;
    int32_t search_in_quarter;   // the running search works in quarter-sample units
    const DirectVectors *direct; // of the direct-mode checks
    RdState *rd;                 // of the rate-distortion checks
    ChromaSadCache chroma;
    // The best so far: the 16x16 candidate, then blocks 0..3.
    int32_t best_cost[5]; // SEARCH_NO_COST = none yet
    MotionVector best_vector[5];
    MotionVector best_qpel_vector[5]; // the same in quarter-sample units
    int32_t improved_direction;       // direction of the last candidate that lowered best_cost[0]
    int32_t best_cbp;                 // coded-block pattern of the best rate-distortion candidate
    int32_t candidate_cbp;            // bits 5..2: block 0..3 of that block's own best is coded
};

// The window of a search.
inline void set_window(Search *search, const SearchWindow &w) { search->window = w; }

// The window of the size x size block at pixel (px, py) in quarter-sample
// units, else in half-sample ones, within the fcode_forward range of the
// search's frame.
inline SearchWindow search_window(const Search *search, int px, int py, int size, bool quarter_units) {
    const SearchFrame &f = *search->frame;
    return block_window(f.geometry, px, py, size, quarter_units ? 2 : 1,
                        fcode_range(f.fcode_forward, f.quarter_pel, quarter_units));
}

// The 8x8 chroma prediction at the half-sample chroma vector cv from plane
// (at the block, chroma stride cs): the plane itself at a full-sample
// position, else interpolated with rounding into dst, which with build
// false holds it already.
inline const uint8_t *chroma_prediction(const SearchKernels &k, const uint8_t *plane, MotionVector cv, int cs,
                                        int rounding, uint8_t *dst, bool build = true) {
    const uint8_t *src = plane + (cv.x >> 1) + ptrdiff_t(cv.y >> 1) * cs;
    const int kind = ((cv.x & 1) << 1) | (cv.y & 1);
    if (kind == 0) return src;
    if (build) (kind == 1 ? k.interp_v : kind == 2 ? k.interp_h : k.interp_hv)(dst, src, cs, rounding);
    return dst;
}

// Evaluates (x, y) in the units of the search; ignores a candidate outside
// the window; on a cost below best_cost[0] stores cost, vector (best_vector,
// or best_qpel_vector while search_in_quarter) and improved_direction.
using CandidateCheck = void (*)(int x, int y, Search *search, int direction);

// Bits of a motion code by its magnitude, without the sign bit.
inline constexpr int32_t MV_CODE_BITS[64] = {
    1,  2,  3,  4,  6,  7,  7,  7,  9,  9,  9,  10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
    10, 10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
};
// Weights of vector bits by quantiser: (3q + 2) / 5 and (3q + 1) / 2.
inline constexpr int32_t MV_WEIGHT_16X16[32] = {0,  1,  1,  2,  2,  3,  4,  4,  5,  5,  6,  7,  7,  8,  8,  9,
                                                10, 10, 11, 11, 12, 13, 13, 14, 14, 15, 16, 16, 17, 17, 18, 19};
inline constexpr int32_t MV_WEIGHT_8X8[32] = {0,  2,  3,  5,  6,  8,  9,  11, 12, 14, 15, 17, 18, 20, 21, 23,
                                              24, 26, 27, 29, 30, 32, 33, 35, 36, 38, 39, 41, 42, 44, 45, 47};

// MV_CODE_BITS of a magnitude; one beyond the table (a difference between
// the far ends of a large range) is charged the longest code.
constexpr int32_t mv_code_bits(int64_t magnitude) { return MV_CODE_BITS[magnitude < 64 ? magnitude : 63]; }

// Bits of one component difference d with fcode f (1..32): its code
// magnitude ceil(|d| / 2^(f-1)) and, when not zero, f more bits (the sign
// and the f - 1 residual bits).
constexpr int32_t component_bits(int64_t d, int f) {
    if (d == 0) return MV_CODE_BITS[0];
    const int64_t magnitude = -((-(d < 0 ? -d : d)) >> (f - 1));
    return mv_code_bits(magnitude) + f;
}

// component_bits of the differences below VECTOR_BITS_SPAN for the fcodes
// 1..7, which every candidate check looks up.
inline constexpr int VECTOR_BITS_SPAN = 4096;
struct VectorBitsTable {
    uint8_t bits[7][VECTOR_BITS_SPAN];
};
inline constexpr VectorBitsTable VECTOR_BITS = [] {
    VectorBitsTable t{};
    for (int f = 1; f <= 7; ++f)
        for (int d = 0; d < VECTOR_BITS_SPAN; ++d) t.bits[f - 1][d] = uint8_t(component_bits(d, f));
    return t;
}();

inline int32_t component_bits_of(int64_t d, int fcode) {
    const uint64_t magnitude = uint64_t(d < 0 ? -d : d);
    if (magnitude < uint64_t(VECTOR_BITS_SPAN) && unsigned(fcode - 1) < 7u)
        return VECTOR_BITS.bits[fcode - 1][magnitude];
    return component_bits(d, fcode < 1 ? 1 : fcode > 32 ? 32 : fcode);
}

// Bits of the vector v against the predictor p with fcode, v shifted left
// by shift first (a half-sample candidate of a quarter-sample layer).
inline int32_t vector_bits(MotionVector v, MotionVector p, int fcode, int shift) {
    const int64_t dx = int64_t(v.x) * (int64_t(1) << shift) - p.x;
    const int64_t dy = int64_t(v.y) * (int64_t(1) << shift) - p.y;
    return component_bits_of(dx, fcode) + component_bits_of(dy, fcode);
}

// Bits of the candidate (x, y) against the (forward) predictor with
// fcode_forward, shifted by quarter_pel XOR search_in_quarter.
inline int32_t candidate_vector_bits(int x, int y, const Search *search) {
    return vector_bits({x, y}, search->predictor[0], search->frame->fcode_forward,
                       search->frame->quarter_pel ^ search->search_in_quarter);
}

// True when (x, y) lies inside the search's window.
inline bool in_search_window(int x, int y, const Search *search) { return in_window(x, y, search->window); }

// U plus V SAD of the current 8x8 chroma blocks against the reference at
// the half-sample chroma vector (cx, cy), cached for the last vector.
int32_t measure_chroma_sad(int cx, int cy, Search *search);
inline int32_t chroma_sad_for_vector(int cx, int cy, Search *search) {
    const ChromaSadCache &cache = search->chroma;
    if (cx == cache.vector[0].x && cy == cache.vector[0].y) return cache.sad;
    return measure_chroma_sad(cx, cy, search);
}

// An 8x8 reference block of luma block `block` (0..3) for the quarter-sample
// vector (qx, qy), from reference ref[direction]: a plane
// pointer, or the average of its half-sample neighbours written at scratch +
// 16 * direction with the luma stride.
const uint8_t *qpel_search_block_8x8(int qx, int qy, int block, int direction, Search *search);
// The same for the whole macroblock.
const uint8_t *qpel_search_block_16x16(int qx, int qy, int direction, Search *search);

// Direction bits of the patterns: one step (2 units) left, right, up, down.
inline constexpr int SEARCH_DIR_LEFT = 1;
inline constexpr int SEARCH_DIR_RIGHT = 2;
inline constexpr int SEARCH_DIR_UP = 4;
inline constexpr int SEARCH_DIR_DOWN = 8;

// The start directions of a pattern from the winner of a candidate list:
// 0xFF without each direction that leads from the winner back to one of
// the candidates (evaluated or not) one step away in that direction.
int direction_mask(MotionVector winner, const MotionVector *candidates, int count);

// Small diamond from (x, y) over the directions given, following each
// improvement until none is found.
void pattern_diamond(int x, int y, Search *search, int directions, CandidateCheck check);
// The diamond with diagonal probes before it stops.
void pattern_diamond_diagonal(int x, int y, Search *search, int directions, CandidateCheck check);
// Eight neighbours (bits 0x10..0x80 the diagonals), testing only the new
// centre's untested ones after each improvement.
void pattern_square(int x, int y, Search *search, int directions, CandidateCheck check);
// The eight neighbours at distance 1 around the fixed centre.
void pattern_ring(int x, int y, Search *search, CandidateCheck check, int direction);
// pattern_square with square, else pattern_diamond_diagonal with diagonal,
// else pattern_diamond, from the vector from.
inline void pattern_search(MotionVector from, Search *search, bool square, bool diagonal, int directions,
                           CandidateCheck check) {
    if (square)
        pattern_square(from.x, from.y, search, directions, check);
    else if (diagonal)
        pattern_diamond_diagonal(from.x, from.y, search, directions, check);
    else
        pattern_diamond(from.x, from.y, search, directions, check);
}
// Quarter-sample refinement of the half-sample best_vector[0] with a best
// and a second best; leaves the result in best_qpel_vector[0], best_cost[0]
// and best_cbp, and search_in_quarter set.
void pattern_qpel_two_best(Search *search, CandidateCheck check, int direction);

// The smallest fcode f >= 1 with (16 << f) > v (v a half-sample magnitude).
int fcode_for_range(int v);

} // namespace qelt
