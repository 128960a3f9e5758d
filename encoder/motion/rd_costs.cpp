// Rate-distortion block coding and the costs of the P- and S-frame modes.
//
// The running totals start at a constant and subtract the constants of the
// syntax elements as they are added, so that a complete cost is exactly
// RD_BIT_COST times its bits plus its distortions (plus one bit for the
// mode flag of intra and global-motion macroblocks); the early exits compare
// the running totals.
#include "encoder/motion/rd_costs.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "bitstream/acdc_prediction.h"
#include "bitstream/macroblock_writer.h"
#include "bitstream/mv_prediction.h"
#include "bitstream/vlc_tables.h"
#include "encoder/encoder.h"
#include "recon/vectors.h"

namespace qelt {

namespace {

// Stands in for the dequantised block when nothing is coded, so the distortion is then the whole
// energy of the transformed residual.
alignas(16) constexpr int16_t ZERO_BLOCK[64] = {};

// Luma block k of the current macroblock against the prediction of the
// macroblock at pred.
RdBlock code_luma_block(Search *c, int k, const uint8_t *pred) {
    // The same offset serves both pointers, so the prediction has to be laid out at the frame's
    // luma stride.
    const ptrdiff_t o = rd_luma_block_offset(k, c->frame->stride);
    return rd_code_inter_block(c, c->cur_luma + o, pred + o, c->frame->stride, c->rd->distortion_weight[k],
                               RdCodedRule::Pvop);
}

// Only the low bits of the result pick a slot, so the high bits are folded into them. Two
// candidates may share a slot without harm, because the entries hold the full key and are compared
// with it.
uint32_t slot_hash(int32_t x, int32_t y, uint32_t z) {
    const uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ z * 0xC2B2AE3Du;
    return h ^ (h >> 15);
}

// Luma block 0..3 of the cache's macroblock that the search's current and
// reference pointers are at, or -1.
[[gnu::always_inline]] inline int cached_block(const RdCostCache *cache, const Search *c) {
    if (!cache || !cache->cur_luma) return -1;
    // Both pointers the same distance from the cache's, one of the blocks'.
    const uintptr_t d = uintptr_t(c->cur_luma) - uintptr_t(cache->cur_luma);
    // The reference has to have moved as far as the current pointer; otherwise the search reads
    // another reference and the kept costs do not apply.
    if (uintptr_t(c->ref[0].luma[0]) - uintptr_t(cache->ref_luma) != d) return -1;
    if (d == 0) return 0;
    // At stride 64 block 3 lies 8 rows and 8 columns in, a distance of 520.
    for (int k = 1; k < 4; ++k)
        if (d == uintptr_t(rd_luma_block_offset(k, c->frame->stride))) return k;
    return -1;
}

// The entry of the luma candidate (x, y) in the running search's units,
// claimed afresh when another candidate holds its slot. A quarter-sample
// vector with both components even predicts from the half-sample planes
// as its half: they share the entry.
[[gnu::always_inline]] inline RdCostCache::Luma *luma_entry(RdCostCache *cache, int x, int y, int units) {
    // Quarter-sample (6, -4) becomes half-sample (3, -2) exactly, while (5, 4) keeps its own
    // entry. Without this the half-sample stage would code the same prediction again.
    if (units && !((x | y) & 1)) {
        x /= 2;
        y /= 2;
        units = 0;
    }
    // The mask works as a remainder only while the slot count is a power of two.
    RdCostCache::Luma &e = cache->luma[slot_hash(x, y, uint32_t(units)) & (RdCostCache::kLumaSlots - 1)];
    if (e.units != units || e.x != x || e.y != y) {
        e.x = x;
        e.y = y;
        e.units = units;
        // The blocks of the previous owner are dropped by clearing the mask alone; the stale costs
        // stay but are not read.
        e.have = 0;
    }
    return &e;
}

// The chroma entry of the prediction from ref_u at the chroma vector w, or
// null without a cache for the search's macroblock.
RdCostCache::Chroma *chroma_entry(const Search *c, const uint8_t *ref_u, MotionVector w) {
    RdCostCache *cache = c->rd->cache;
    if (!cache || !cache->cur_luma || c->cur_luma != cache->cur_luma || c->cur_u != cache->cur_u) return nullptr;
    // The key includes the plane pointer because global motion goes through the same entries with
    // its own picture. V has no key of its own, so ref_u and ref_v must belong to the same picture
    // and position.
    RdCostCache::Chroma &e = cache->chroma[slot_hash(w.x, w.y, uint32_t(uintptr_t(ref_u) >> 3)) &
                                           (RdCostCache::kChromaSlots - 1)];
    if (e.ref_u != ref_u || e.x != w.x || e.y != w.y) {
        e.ref_u = ref_u;
        e.x = w.x;
        e.y = w.y;
        e.have = 0;
    }
    return &e;
}

// Block `bit` of an entry, coded by code() and kept when the entry lacks it.
template <class Entry, class Code> RdBlock cached(Entry *e, int bit, Code code) {
    if (!e) return code();
    // The key covers neither quantiser nor weights, so a kept cost is valid only while both stay
    // as they were when it was coded.
    if (e->have & (1u << bit)) return e->blocks[bit];
    const RdBlock b = code();
    e->blocks[bit] = b;
    e->have |= 1u << bit;
    return b;
}

// P blocks are coded for any level. The B rules drop weak blocks: with a sum of 2 or less, a block
// whose only level is at index 5 is left out, while one at index 1 or 8 keeps it. In direct mode a
// DC level of -1 does not count, though 1 does.
bool counts_as_coded(RdCodedRule rule, int sum, const int16_t *levels) {
    if (rule == RdCodedRule::Pvop) return sum > 0;
    const bool dc = rule == RdCodedRule::Direct ? levels[0] != 0 && levels[0] != -1 : levels[0] != 0;
    return sum > 2 || levels[1] != 0 || levels[8] != 0 || dc;
}

// Transforms and quantises the residual in coeff[0..63] and measures the
// reconstruction of a coded block, or the all-zero block.
RdBlock code_residual(Search *c, int weight, RdCodedRule rule) {
    const SearchKernels &k = c->frame->kernels;
    const RdState &rd = *c->rd;
    // The working buffer has three parts: the transform at 0, the levels at 64 and the dequantised
    // block at 128. The transform has to survive quantisation, since the distortion is measured
    // against it.
    int16_t *const coeff = rd.coeff, *const levels = coeff + 64, *const dequantised = coeff + 128;
    const uint32_t q = uint32_t(rd.quantiser);
    const bool h263 = rd.h263_quant != 0;
    const QuantMatrixSet *const matrices = rd.quant_matrices;
    k.fdct(coeff);
    const int sum = h263 ? k.quant_h263_inter(levels, coeff, q) : k.quant_mpeg_inter(levels, coeff, q, matrices);
    RdBlock block{0, 0, 0};
    const int16_t *reconstruction = ZERO_BLOCK;
    // A block refused here pays no bits even if some levels are not zero, and its distortion is
    // taken against zeros to match.
    if (counts_as_coded(rule, sum, levels)) {
        block.coded = 1;
        block.bits = count_inter_block_bits(levels, rd.scan_table);
        if (h263)
            k.dequant_h263_inter(dequantised, levels, q);
        else
            k.dequant_mpeg_inter(dequantised, levels, q, matrices);
        reconstruction = dequantised;
    }
    // The error is measured between transform coefficients, so no inverse transform is needed; 16
    // is the row size in bytes of eight 16-bit values.
    block.distortion =
        rd_distortion(k.sse8_16bit(coeff, reconstruction, 16), uint32_t(weight), uint32_t(rd.quant_squared));
    return block;
}

// Codes U and then V at their predictions for the chroma vector w, adding
// their costs and coded bits; false when the total has reached
// best_cost[0] after U.
bool add_chroma(Search *c, const uint8_t *ref_u, const uint8_t *ref_v, MotionVector w, uint8_t *dst, int32_t *total,
                int *cbp) {
    const int cs = c->frame->stride / 2;
    RdCostCache::Chroma *e = chroma_entry(c, ref_u, w);
    // The prediction is built inside the callback, so a kept block costs neither interpolation nor
    // transform.
    const RdBlock u = cached(e, 0, [&] {
        return rd_code_inter_block(c, c->cur_u,
                                   chroma_prediction(c->frame->kernels, ref_u, w, cs, c->frame->rounding, dst), cs,
                                   c->rd->distortion_weight[4], RdCodedRule::Pvop);
    });
    *total += u.cost();
    *cbp |= u.coded << 1;
    if (*total >= c->best_cost[0]) return false;
    // V may reuse dst because U has already been coded from it.
    const RdBlock v = cached(e, 1, [&] {
        return rd_code_inter_block(c, c->cur_v,
                                   chroma_prediction(c->frame->kernels, ref_v, w, cs, c->frame->rounding, dst), cs,
                                   c->rd->distortion_weight[5], RdCodedRule::Pvop);
    });
    *total += v.cost();
    *cbp |= v.coded;
    // The total including V has not been compared with best_cost[0]; true means only that both
    // blocks are in it.
    return true;
}

// Inter macroblocks code the luma pattern inverted: cbp 0x30, blocks 0 and 1 coded, gives 12 and
// reads entry 3. rd_cost_intra reads the same table without the inversion.
int32_t cbpy_inter_bits(int cbp) { return int32_t(CBPY_ENCODE[size_t(15 - (cbp >> 2))].length); }
// The table has eight entries for each chroma pattern, so with only U coded the index is 16 plus
// the type.
int32_t mcbpc_inter_bits(int cbp, int mb_type) {
    return int32_t(MCBPC_INTER_ENCODE[size_t((cbp & 3) * 8 + mb_type)].length);
}

// Quantises the intra block of pixels at src into coeff[64..127], the
// transform staying in coeff[0..63].
void quantise_intra(Search *c, const uint8_t *src, int stride, int scaler) {
    const SearchKernels &k = c->frame->kernels;
    int16_t *coeff = c->rd->coeff, *levels = c->rd->coeff + 64;
    const uint32_t q = uint32_t(c->rd->quantiser);
    // Both parts are left for intra_distortion, which has to run before the levels are changed or
    // the buffer is used for another block.
    k.transfer_8to16(coeff, src, stride);
    k.fdct(coeff);
    if (c->rd->h263_quant)
        k.quant_h263_intra(levels, coeff, q, uint32_t(scaler));
    else
        k.quant_mpeg_intra(levels, coeff, q, uint32_t(scaler), c->rd->quant_matrices);
}

// The weighted distortion of the quantised intra block.
int32_t intra_distortion(Search *c, int scaler, int weight) {
    const SearchKernels &k = c->frame->kernels;
    int16_t *coeff = c->rd->coeff, *levels = c->rd->coeff + 64, *dequantised = c->rd->coeff + 128;
    const uint32_t q = uint32_t(c->rd->quantiser);
    // Levels are dequantised with the method and scaler that made them; a different scaler would
    // misplace the DC value and distort the measure.
    if (c->rd->h263_quant)
        k.dequant_h263_intra(dequantised, levels, q, uint32_t(scaler));
    else
        k.dequant_mpeg_intra(dequantised, levels, q, uint32_t(scaler), c->rd->quant_matrices);
    return rd_distortion(k.sse8_16bit(coeff, dequantised, 16), uint32_t(weight), uint32_t(c->rd->quant_squared));
}

// Block b (0..5) of the current macroblock.
const uint8_t *intra_source(const Search *c, int b, int *stride) {
    *stride = b < 4 ? c->frame->stride : c->frame->stride / 2;
    return b < 4 ? c->cur_luma + rd_luma_block_offset(b, c->frame->stride) : b == 4 ? c->cur_u : c->cur_v;
}

// The prediction values of a block as its intra coding saves them.
void save_prediction_values(int16_t saved[15], const int16_t *levels, int scaler) {
    // DC is kept at reconstructed scale and AC as levels. With level 130 and scaler 16 the product
    // 2080 is stored as 2047.
    saved[0] = int16_t(std::clamp<int>(int16_t(levels[0] * scaler), -2048, 2047));
    for (int i = 1; i <= 7; ++i) {
        // Entries 1 to 7 are the first row and 8 to 14 the first column, the two edges that
        // neighbouring blocks predict from.
        saved[i] = levels[i];
        saved[7 + i] = levels[8 * i];
    }
}

} // namespace

// Ties the cache to the macroblock the search now points at. It has to be called again before
// another macroblock, quantiser or set of weights is costed, because the entries do not record
// these.
void rd_cache_reset(RdCostCache *cache, Search *search) {
    cache->cur_luma = search->cur_luma;
    cache->cur_u = search->cur_u;
    cache->ref_luma = search->ref[0].luma[0];
    // Keys no lookup has; a claimed slot starts without blocks.
    for (RdCostCache::Luma &e : cache->luma) e.units = -1;
    // Lookups compare this pointer with a real plane address, so null cannot match and the slot is
    // claimed on first use.
    for (RdCostCache::Chroma &e : cache->chroma) e.ref_u = nullptr;
    // The cache hangs on the rd record, so copies of the search that share the record, such as the
    // one in rd_cost_inter4v, find it too.
    search->rd->cache = cache;
}

// Scales the squared error by weight over quant_squared: weight 20, error 500 and quant_squared
// 100 give 100. The product is taken in 64 bits, a zero divisor counts as 1, and the result is
// capped at SEARCH_NO_COST.
int32_t rd_distortion(uint32_t error, uint32_t weight, uint32_t quant_squared) {
    const uint64_t d = uint64_t(weight) * error / (quant_squared ? quant_squared : 1);
    return d >= uint64_t(SEARCH_NO_COST) ? SEARCH_NO_COST : int32_t(d);
}

RdBlock rd_code_inter_block(Search *search, const uint8_t *cur, const uint8_t *pred, int stride, int weight,
                            RdCodedRule rule) {
    // The residual goes straight into the shared coefficient buffer, so each call destroys the
    // transform and levels of the block before.
    search->frame->kernels.transfer_8to16diff(search->rd->coeff, cur, pred, stride);
    return code_residual(search, weight, rule);
}

RdBlock rd_code_bidir_block(Search *search, const uint8_t *cur, const uint8_t *pred, const uint8_t *pred2, int stride,
                            int weight, RdCodedRule rule) {
    search->frame->kernels.transfer_8to16diff2(search->rd->coeff, cur, pred, pred2, stride);
    return code_residual(search, weight, rule);
}

int32_t rd_dc_differential_bits(int32_t differential, bool luma) {
    // The tables hold 511 differentials, shifted by 255 so that -255 is entry 0.
    if (differential >= -255 && differential <= 255)
        return int32_t((luma ? DC_LUMA_ENCODE : DC_CHROMA_ENCODE)[size_t(differential + 255)].length);
    // The size code, the size bits and a marker, as the writer codes it
    // (the values beyond -4095..4095 as the nearest end).
    const uint32_t size = significant_bits(uint32_t(std::min(std::abs(int64_t(differential)), int64_t(4095))));
    // For 300 the size is 9, so the cost is the size code plus 9 bits plus the marker. The cap at
    // 4095 keeps the size at 12 or less, within the tables.
    return int32_t((luma ? DC_SIZE_LUMA_ENCODE : DC_SIZE_CHROMA_ENCODE)[size].length + size + 1);
}

// Costs one vector for the whole macroblock and, from the same four luma blocks, offers it to each
// block's own best in entries 1 to 4. Those entries are what rd_cost_inter4v later starts from.
void rd_eval_candidate_16x16(int x, int y, Search *search, int direction) {
    Search *c = search;
    if (!in_search_window(x, y, c)) return;
    const ptrdiff_t stride = c->frame->stride;
    const bool quarter = c->search_in_quarter != 0;
    const MotionVector h = quarter ? halved({x, y}) : MotionVector{x, y};
    MotionVector *vectors = quarter ? c->best_qpel_vector : c->best_vector;
    // The entry is used only when the search stands at the macroblock's own corner, where block
    // numbers here and in the cache agree.
    RdCostCache::Luma *e = cached_block(c->rd->cache, c) == 0 ? luma_entry(c->rd->cache, x, y, quarter) : nullptr;
    const uint8_t *pred = nullptr;
    // The mask 15 means all four luma costs are known, and then the prediction is not built at
    // all.
    if (!e || e->have != 15)
        pred = quarter ? qpel_search_block_16x16(x, y, 0, c) : half_sample_block(c->ref[0].luma, {x, y}, stride);

    // The 80 is given back as the elements arrive: 32 with the vector, 32 with the luma pattern
    // and 16 with the type and chroma pattern. The loop has no early exit, because every block's
    // cost is needed below even when the macroblock as a whole loses.
    int32_t total = 80, block_costs[4];
    int cbp = 0;
    for (int k = 0; k < 4; ++k) {
        const RdBlock b = cached(e, k, [&] { return code_luma_block(c, k, pred); });
        cbp |= b.coded << (5 - k);
        block_costs[k] = b.cost();
        total += b.cost();
    }
    const int32_t vector_cost = RD_BIT_COST * candidate_vector_bits(x, y, c) - 32;
    total += vector_cost;

    // Each block's own best; the vector bits are charged to block 0 alone.
    for (int k = 0; k < 4; ++k) {
        const int32_t cost = block_costs[k] + (k == 0 ? vector_cost : 0);
        // This happens before the macroblock total is judged, so a vector that is poor for 16x16
        // can still become the best of one block.
        if (cost < c->best_cost[1 + k]) {
            const int bit = 1 << (5 - k);
            c->best_cost[1 + k] = cost;
            vectors[1 + k] = {x, y};
            // candidate_cbp mixes bits from different vectors, each matching its own block's best,
            // and so differs from best_cbp.
            c->candidate_cbp = (c->candidate_cbp & ~bit) | (cbp & bit);
        }
    }

    total += RD_BIT_COST * cbpy_inter_bits(cbp) - 32;
    if (total >= c->best_cost[0]) return;
    const MotionVector w = chroma_vector_of(h);
    if (!add_chroma(c, c->ref[0].u, c->ref[0].v, w, c->frame->scratch, &total, &cbp)) return;
    total += RD_BIT_COST * mcbpc_inter_bits(cbp, MB_TYPE_INTER) - 16;
    // The last two elements were added after the final exit test. On a tie the earlier candidate
    // stays.
    if (total < c->best_cost[0]) {
        c->best_cost[0] = total;
        vectors[0] = {x, y};
        c->improved_direction = direction;
        c->best_cbp = cbp;
    }
}

void rd_eval_candidate_8x8(int x, int y, Search *search, int direction) {
    Search *c = search;
    if (!in_search_window(x, y, c)) return;
    // The block's cost is the same block's in the 16x16 checks.
    const int block = cached_block(c->rd->cache, c);
    // Without a matching block the entry is null, so cached() codes directly and never shifts by
    // the block number -1.
    RdCostCache::Luma *e = block >= 0 ? luma_entry(c->rd->cache, x, y, c->search_in_quarter != 0) : nullptr;
    const RdBlock b = cached(e, block, [&] {
        const uint8_t *pred = c->search_in_quarter ? qpel_search_block_8x8(x, y, 0, 0, c)
                                                   : half_sample_block(c->ref[0].luma, {x, y}, c->frame->stride);
        // The weight follows c->block, which has to name the block the pointers are at, or a cost
        // kept in the cache would be wrong for the 16x16 check.
        return rd_code_inter_block(c, c->cur_luma, pred, c->frame->stride, c->rd->distortion_weight[c->block],
                                   RdCodedRule::Pvop);
    });
    // Of the starting 208 in rd_cost_inter4v, 32 is given back here for each of the four vectors.
    const int32_t cost = b.cost() + RD_BIT_COST * candidate_vector_bits(x, y, c) - 32;
    if (cost < c->best_cost[0]) {
        c->best_cost[0] = cost;
        (c->search_in_quarter ? c->best_qpel_vector : c->best_vector)[0] = {x, y};
        c->improved_direction = direction;
        // This is a plain 0 or 1, not a pattern bit; rd_cost_inter4v shifts it into place.
        c->best_cbp = b.coded;
    }
}

// Costs the search's vector, then refines around it as the flags ask, half samples before quarter
// samples. All checks also update the four blocks' bests.
int rd_refine_inter_16x16(Search *search, int mb_x, int mb_y, uint32_t search_flags) {
    Search *c = search;
    const CandidateCheck check = rd_eval_candidate_16x16;
    const int px = 16 * mb_x, py = 16 * mb_y;
    int32_t saved[5];
    bool half_stage = false;
    if (c->frame->quarter_pel) {
        for (int k = 0; k < 5; ++k) c->best_vector[k] = halved(c->best_qpel_vector[k]);
        // The quarter-sample window, whether or not the search set one.
        c->search_in_quarter = 1;
        set_window(c, search_window(c, px, py, 16, true));
        const MotionVector q = c->best_qpel_vector[0];
        // The given vector is costed first, so that later stages have a real total to beat and can
        // stop early.
        check(q.x, q.y, c, 255);
        if (search_flags & (SEARCH_RD_HALF_REFINE_16 | SEARCH_RD_SQUARE)) {
            half_stage = true;
            // These costs show afterwards which entries the half-sample stage improved.
            std::copy(c->best_cost, c->best_cost + 5, saved);
            set_window(c, search_window(c, px, py, 16, false));
            c->search_in_quarter = 0;
            // With both components even the half-sample vector is the same prediction and has just
            // been costed: (6, 4) is (3, 2). An odd component makes the halved vector a new
            // candidate.
            if ((q.x | q.y) & 1) check(c->best_vector[0].x, c->best_vector[0].y, c, 255);
        }
    } else {
        check(c->best_vector[0].x, c->best_vector[0].y, c, 255);
    }

    if (search_flags & SEARCH_RD_SQUARE) pattern_square(c->best_vector[0].x, c->best_vector[0].y, c, 0xFF, check);
    if (search_flags & SEARCH_RD_HALF_REFINE_16) pattern_ring(c->best_vector[0].x, c->best_vector[0].y, c, check, 0);

    if (c->frame->quarter_pel) {
        if (half_stage) {
            // Only improved entries are converted back. Doubling the others would replace an odd
            // quarter-sample vector by an even one that does not match its cost.
            for (int k = 0; k < 5; ++k)
                if (c->best_cost[k] < saved[k]) c->best_qpel_vector[k] = doubled(c->best_vector[k]);
            // Unit and window change together, as the checks below take quarter-sample vectors.
            c->search_in_quarter = 1;
            set_window(c, search_window(c, px, py, 16, true));
        }
        if (search_flags & SEARCH_RD_QUARTER_REFINE_16) {
            if (search_flags & SEARCH_FAST_QUARTER_16)
                pattern_qpel_two_best(c, check, 0);
            else
                pattern_ring(c->best_qpel_vector[0].x, c->best_qpel_vector[0].y, c, check, 0);
        }
    }

    // The predictor is worth a try wherever the search ended, since it has the cheapest vector
    // code; it is skipped when it is already the best.
    if (search_flags & SEARCH_RD_CHECK_PREDICTOR) {
        const MotionVector best = c->frame->quarter_pel ? c->best_qpel_vector[0] : c->best_vector[0];
        if (!same(c->predictor[0], best)) check(c->predictor[0].x, c->predictor[0].y, c, 255);
    }
    return c->best_cost[0];
}

// Returns the cost of four vectors, with a result of at least best_cost[0] meaning refused. An
// early return leaves the vectors, deltas and block costs of the blocks done so far in mb and
// state, so the caller must store whatever mode it then keeps.
int rd_cost_inter4v(Search *search, Macroblock *mb, EncoderMacroblock *state, const Macroblock *macroblocks, int mb_x,
                    int mb_y, uint32_t search_flags, const MotionVector start[5]) {
    Search *c = search;
    const CandidateCheck check = rd_eval_candidate_8x8;
    const bool quarter = c->frame->quarter_pel != 0;
    const bool square = (search_flags & SEARCH_BLOCKS_8) && (search_flags & SEARCH_RD_SQUARE);
    const bool ring = (search_flags & SEARCH_RD_HALF_REFINE_8) != 0;
    const ptrdiff_t stride = c->frame->stride;
    // The 208 is given back as 32 for each of four vectors, 32 for the luma pattern and 48 for the
    // type and chroma pattern.
    int32_t total = 208;
    int cbp = 0;
    int32_t sx = 0, sy = 0;
    // A copy takes the block searches, so the 16x16 result in c stays intact; the frame and rd
    // records are still shared.
    Search b = *c;
    for (int k = 0; k < 4; ++k) {
        const ptrdiff_t o = rd_luma_block_offset(k, stride);
        const int px = 16 * mb_x + 8 * (k & 1), py = 16 * mb_y + 8 * (k >> 1);
        b.best_cost[0] = c->best_cost[1 + k];
        b.best_vector[0] = c->best_vector[1 + k];
        b.best_qpel_vector[0] = c->best_qpel_vector[1 + k];
        b.cur_luma = c->cur_luma + o;
        // All four half-sample planes move with the current pointer, which also lets cached_block
        // recognise block k.
        for (int i = 0; i < 4; ++i) b.ref[0].luma[i] = c->ref[0].luma[i] + o;
        b.best_cbp = (c->candidate_cbp >> (5 - k)) & 1;
        b.block = k;
        const int columns = c->frame->geometry.mb_columns;
        // The prediction of blocks 1 to 3 uses vectors of earlier blocks in this macroblock, so it
        // can only be made once those are stored.
        b.predictor[0] = quarter ? predict_mv_qpel(macroblocks, columns, 0, mb_x, mb_y, k)
                                 : predict_mv(macroblocks, columns, 0, mb_x, mb_y, k);
        // This points into b, so it follows every improvement the checks below make.
        MotionVector *best = quarter ? &b.best_qpel_vector[0] : &b.best_vector[0];
        // Block 0's start cost carries its vector bits from the 16x16 check.
        if (k > 0) b.best_cost[0] += RD_BIT_COST * vector_bits(*best, b.predictor[0], b.frame->fcode_forward, 0) - 32;
        set_window(&b, search_window(&b, px, py, 8, quarter));
        b.search_in_quarter = c->frame->quarter_pel;
        // Refinement may have moved this entry away from the caller's vector, which is then tried
        // against the block's own predictor.
        if (!same(start[1 + k], *best)) check(start[1 + k].x, start[1 + k].y, &b, 255);

        if (!quarter) {
            if (square) pattern_square(b.best_vector[0].x, b.best_vector[0].y, &b, 0xFF, check);
            if (ring) pattern_ring(c->best_vector[0].x, c->best_vector[0].y, &b, check, 0);
        } else {
            const int32_t t = b.best_cost[0];
            const MotionVector q = b.best_qpel_vector[0];
            b.best_vector[0] = halved(q);
            if (ring || square) {
                b.search_in_quarter = 0;
                set_window(&b, search_window(&b, px, py, 8, false));
                if ((q.x | q.y) & 1) check(b.best_vector[0].x, b.best_vector[0].y, &b, 255);
                if (square) pattern_square(b.best_vector[0].x, b.best_vector[0].y, &b, 0xFF, check);
                if (ring) pattern_ring(c->best_vector[0].x, c->best_vector[0].y, &b, check, 0);
                // As in the 16x16 refinement, the quarter-sample vector is replaced only if the
                // half-sample stage lowered its cost.
                if (b.best_cost[0] < t) b.best_qpel_vector[0] = doubled(b.best_vector[0]);
                b.search_in_quarter = 1;
                set_window(&b, search_window(&b, px, py, 8, true));
            }
            if (search_flags & SEARCH_RD_QUARTER_REFINE_8) {
                if (search_flags & SEARCH_FAST_QUARTER_8)
                    pattern_qpel_two_best(&b, check, 0);
                else
                    pattern_ring(c->best_qpel_vector[0].x, c->best_qpel_vector[0].y, &b, check, 0);
            }
        }
        // Block 0 has the same predictor as the whole macroblock, and rd_refine_inter_16x16 tries
        // that one under the same flag.
        if (k > 0 && (search_flags & SEARCH_RD_CHECK_PREDICTOR) && !same(b.predictor[0], *best))
            check(b.predictor[0].x, b.predictor[0].y, &b, 255);

        total += b.best_cost[0];
        if (total >= c->best_cost[0]) return total;
        mb->vector_deltas[k] = difference(*best, b.predictor[0]);
        if (quarter) {
            mb->qpel_vectors[k] = b.best_qpel_vector[0];
            // Each component is halved towards zero before it is added, as quarter-sample chroma
            // derivation needs: four blocks at 5 sum to 8, not 10.
            sx += b.best_qpel_vector[0].x / 2;
            sy += b.best_qpel_vector[0].y / 2;
        } else {
            sx += b.best_vector[0].x;
            sy += b.best_vector[0].y;
        }
        mb->vectors[k] = b.best_vector[0];
        state->block_costs[k] = 4 * b.best_cost[0];
        cbp |= (b.best_cbp & 1) << (5 - k);
    }

    total += RD_BIT_COST * cbpy_inter_bits(cbp) - 32;
    const MotionVector w = chroma_vector_of_sum({sx, sy});
    if (!add_chroma(c, c->ref[0].u, c->ref[0].v, w, c->frame->scratch + 64, &total, &cbp)) return total;
    total += RD_BIT_COST * mcbpc_inter_bits(cbp, MB_TYPE_INTER4V) - 48;
    // The pattern is written for every completed cost, even one that is not below best_cost[0], so
    // the pattern of another mode has to be saved before this call.
    c->best_cbp = cbp;
    return total;
}

// Costs intra coding with and without AC prediction in one pass and returns the smaller total.
// best_cost[0] is only read, and the values later blocks predict from are written to mb on the
// way.
int rd_cost_intra(Search *search, Macroblock *mb, int mb_x, int mb_y) {
    const int mb_columns = search->frame->geometry.mb_columns;
    Search *c = search;
    // Neighbours are reached through the array, so mb must be the element at (mb_x, mb_y) of it
    // and not a copy.
    Macroblock *macroblocks = mb - (mb_x + ptrdiff_t(mb_y) * mb_columns);
    int16_t *levels = c->rd->coeff + 64;
    // Without (p) and with (a) AC prediction.
    int32_t p_total = 384, a_total = 384;
    // Subtracting the AC predictor can empty a block or fill one, so each variant needs its own
    // pattern.
    int p_cbp = 0, a_cbp = 0;
    for (int b = 0; b < 6; ++b) {
        const bool luma = b < 4;
        const int scaler = dc_scaler(c->rd->quantiser, luma);
        int stride;
        const uint8_t *src = intra_source(c, b, &stride);
        quantise_intra(c, src, stride, scaler);
        // The distortion is taken now, while the levels are still the quantised ones; AC
        // prediction is lossless, so the value serves both totals.
        const int32_t distortion = intra_distortion(c, scaler, c->rd->distortion_weight[b]);

        int16_t predictor[8];
        acdc_compute_prediction(macroblocks, mb_x, mb_y, mb_columns, b, levels, c->rd->quantiser, scaler, predictor, 0);
        // Saving comes before the subtraction below, because neighbours predict from full values.
        // It happens inside the loop since later blocks of this macroblock use the earlier ones.
        save_prediction_values(mb->acdc_predictors[b], levels, scaler);
        levels[0] = int16_t(levels[0] - predictor[0]);
        const int32_t dc_bits = rd_dc_differential_bits(levels[0], luma) - (luma ? 3 : 2);

        // The variant without AC prediction is counted first, as the loop below overwrites the
        // levels in place.
        const int p_bits = count_intra_block_bits(levels, SCAN_ORDERS[0]);
        if (p_bits > 0) p_cbp |= 1 << (5 - b);
        const int direction = mb->ac_pred_direction[b];
        for (int i = 1; i <= 7; ++i) {
            // Direction 1 predicts the first row and the other one the first column; the scan for
            // counting is chosen to match.
            int16_t &level = direction == 1 ? levels[i] : levels[8 * i];
            level = int16_t(level - predictor[i]);
        }
        const int a_bits = count_intra_block_bits(levels, SCAN_ORDERS[direction == 1 ? 1 : 2]);
        if (a_bits > 0) a_cbp |= 1 << (5 - b);

        p_total += RD_BIT_COST * (dc_bits + p_bits) + distortion;
        a_total += RD_BIT_COST * (dc_bits + a_bits) + distortion;
        if (b == 3) {
            p_total += RD_BIT_COST * int32_t(CBPY_ENCODE[size_t(p_cbp >> 2)].length) - 32;
            a_total += RD_BIT_COST * int32_t(CBPY_ENCODE[size_t(a_cbp >> 2)].length) - 32;
        }
        // Both variants must have lost before stopping. The p total returned is then at least
        // best_cost[0], which is enough for a refusal.
        if (b < 5 && p_total >= c->best_cost[0] && a_total >= c->best_cost[0]) return p_total;
    }
    p_total += RD_BIT_COST * mcbpc_inter_bits(p_cbp, MB_TYPE_INTRA) - 80;
    a_total += RD_BIT_COST * mcbpc_inter_bits(a_cbp, MB_TYPE_INTRA) - 80;
    // The pattern belongs to the cheaper variant, with ties going to the one without AC
    // prediction.
    c->best_cbp = p_total <= a_total ? p_cbp : a_cbp;
    return std::min(p_total, a_total);
}

// Writes the same values as rd_cost_intra, which can stop before block 5 and leave the rest stale.
// It quantises all six blocks again and so overwrites the coefficient buffer.
void rd_save_intra_predictors(Search *search, Macroblock *mb) {
    for (int b = 0; b < 6; ++b) {
        const int scaler = dc_scaler(search->rd->quantiser, b < 4);
        int stride;
        const uint8_t *src = intra_source(search, b, &stride);
        quantise_intra(search, src, stride, scaler);
        save_prediction_values(mb->acdc_predictors[b], search->rd->coeff + 64, scaler);
    }
}

int rd_cost_gmc(Search *search, const PlanarImage *gmc_picture, int mb_x, int mb_y) {
    Search *c = search;
    const ptrdiff_t stride = c->frame->stride, cs = stride / 2;
    const uint8_t *luma = gmc_picture->y_plane + 16 * (mb_x + mb_y * stride);
    // No vector is coded in this mode, so the 64 is 32 for the luma pattern and 16 for the type,
    // with 16 remaining as the mode flag.
    int32_t total = 64;
    int cbp = 0;
    for (int k = 0; k < 4; ++k) {
        // Luma goes round the cache, whose entries are keyed by vector into the reference and
        // would be wrong for this picture.
        const RdBlock b = code_luma_block(c, k, luma);
        total += b.cost();
        cbp |= b.coded << (5 - k);
        if (total >= c->best_cost[0]) return total;
    }
    total += RD_BIT_COST * cbpy_inter_bits(cbp) - 32;
    const ptrdiff_t chroma = 8 * (mb_x + mb_y * cs);
    // The picture is already motion compensated, so chroma is taken in place with a zero vector.
    if (!add_chroma(c, gmc_picture->u_plane + chroma, gmc_picture->v_plane + chroma, {0, 0}, c->frame->scratch, &total,
                    &cbp))
        return total;
    c->best_cbp = cbp;
    return total + RD_BIT_COST * mcbpc_inter_bits(cbp, MB_TYPE_INTER) - 16;
}

} // namespace qelt
