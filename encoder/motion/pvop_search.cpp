// P- and S-frame motion estimation: per macroblock the zero-vector tests,
// predicted start candidates with an early stop, a pattern search,
// sub-sample refinement, the 8x8 block searches and the mode decision.
#include "encoder/motion/pvop_search.h"

#include <algorithm>
#include <cstddef>

#include "bitstream/mv_prediction.h"
#include "core/cpu.h"
#include "core/dispatch.h"
#include "encoder/motion/rd.h"
#include "recon/vectors.h"

namespace qelt {

// Works by elimination and implication, so the order of the steps matters: flags that need the
// rate-distortion decision go first, those left switch on the finer stages they imply, and only
// then are stages removed that the layer or picture does not permit. An implied quarter-sample
// flag is therefore dropped along with an explicit one.
uint32_t normalise_pvop_search_flags(uint32_t f, uint32_t picture_flags, uint32_t layer_flags) {
    constexpr uint32_t rd_refinements = SEARCH_RD_HALF_REFINE_16 | SEARCH_RD_HALF_REFINE_8 |
                                        SEARCH_RD_QUARTER_REFINE_16 | SEARCH_RD_QUARTER_REFINE_8 | SEARCH_RD_SQUARE;
    constexpr uint32_t quarter = SEARCH_QUARTER_REFINE_16 | SEARCH_QUARTER_REFINE_8 | SEARCH_RD_QUARTER_REFINE_16 |
                                 SEARCH_RD_QUARTER_REFINE_8;
    constexpr uint32_t half = SEARCH_HALF_REFINE_16 | SEARCH_HALF_REFINE_8 | SEARCH_EXTENDED_16 |
                              SEARCH_RD_HALF_REFINE_16 | SEARCH_RD_HALF_REFINE_8;
    if (!(picture_flags & PICTURE_FLAG_RD_DECISION)) f &= ~rd_refinements;
    if (f & SEARCH_RD_SQUARE) f |= SEARCH_RD_HALF_REFINE_16;
    if ((f & SEARCH_RD_SQUARE) && (f & SEARCH_BLOCKS_8)) f |= SEARCH_RD_HALF_REFINE_8;
    if (f & SEARCH_RD_HALF_REFINE_16) f |= SEARCH_RD_QUARTER_REFINE_16;
    // At 8x8 the rate-distortion half-sample stage replaces the plain one, whereas the 16x16 line
    // above leaves SEARCH_HALF_REFINE_16 set.
    if (f & SEARCH_RD_HALF_REFINE_8) f = (f | SEARCH_RD_QUARTER_REFINE_8) & ~SEARCH_HALF_REFINE_8;
    if (f & SEARCH_RD_QUARTER_REFINE_8) f &= ~SEARCH_QUARTER_REFINE_8;
    if (f & SEARCH_RD_QUARTER_REFINE_16) f &= ~SEARCH_QUARTER_REFINE_16;
    if (!(layer_flags & LAYER_FLAG_QUARTER_PEL)) f &= ~quarter;
    if (!(picture_flags & PICTURE_FLAG_HALF_PEL)) f &= ~half;
    if (picture_flags & PICTURE_FLAG_GREYSCALE) f &= ~(SEARCH_CHROMA_P | SEARCH_CHROMA_B);
    // The fast flags act last, so they remove only the half-sample stage and not the
    // quarter-sample one it has already implied. In a half- and quarter-sample picture with the
    // rate-distortion decision, SEARCH_RD_SQUARE with SEARCH_FAST_QUARTER_16 ends with
    // SEARCH_RD_QUARTER_REFINE_16 set and SEARCH_RD_HALF_REFINE_16 clear.
    if (f & SEARCH_FAST_QUARTER_8) f &= ~SEARCH_RD_HALF_REFINE_8;
    if (f & SEARCH_FAST_QUARTER_16) f &= ~SEARCH_RD_HALF_REFINE_16;
    return f;
}

namespace {

// Brings the quantiser into 1 to 31 before it indexes the vector weight tables or scales a
// threshold.
int table_quantiser(int q) { return std::clamp(q, 1, 31); }

} // namespace

namespace {

// Whether zero-vector chroma SADs u and v are small enough for a skip.
bool chroma_small(uint32_t u, uint32_t v, int quant) {
    // The limit grows with the quantiser and bounds both planes together: at quantiser 4 it is 88,
    // so SADs of 50 and 38 pass while 50 and 39 fail.
    const uint32_t limit = 22u * uint32_t(quant);
    return u <= limit && u + v <= limit;
}

} // namespace

// Here x and y count macroblocks and cs is the chroma stride, shared by both pictures. The u plane
// is tested alone first, so a large difference there saves the second SAD.
int chroma_allows_skip(const PlanarImage *a, const PlanarImage *b, int x, int y, int cs, int quant) {
    const ptrdiff_t o = (ptrdiff_t(y) * cs + x) * 8;
    const uint32_t u = sad8(a->u_plane + o, b->u_plane + o, cs);
    if (u > 22u * uint32_t(quant)) return 0;
    return chroma_small(u, sad8(a->v_plane + o, b->v_plane + o, cs), quant) ? 1 : 0;
}

// Refines block k from the best that the 16x16 search left in entry 1 + k of s16, using s as the
// working search, and writes the result back to s16, the macroblock and its state. bx and by count
// 8x8 blocks. Blocks must be searched in order 0 to 3, because a later block's predictor draws on
// the vectors stored here for earlier ones.
void search_pvop_block_8x8(Search *s16, int bx, int by, uint32_t flags, Macroblock *mb, EncoderMacroblock *state,
                           const Macroblock *macroblocks, int k, Search *s) {
    const SearchFrame &f = *s->frame;
    const bool qpel = f.quarter_pel != 0;
    const int columns = f.geometry.mb_columns;
    s->best_cost[0] = s16->best_cost[1 + k];
    s->best_vector[0] = s16->best_vector[1 + k];
    s->best_qpel_vector[0] = s16->best_qpel_vector[1 + k];
    s->predictor[0] = qpel ? predict_mv_qpel(macroblocks, columns, 0, bx / 2, by / 2, k)
                           : predict_mv(macroblocks, columns, 0, bx / 2, by / 2, k);
    // Block 0's cost carries its vector bits from the 16x16 check already.
    if (k > 0)
        s->best_cost[0] += s->mv_weight_8x8 * vector_bits(qpel ? s->best_qpel_vector[0] : s->best_vector[0],
                                                          s->predictor[0], f.fcode_forward, 0);
    // Taken after the vector bits are added, so the comparison after the refinement sets like
    // against like.
    const int32_t start = s->best_cost[0];

    if (flags & (SEARCH_HALF_REFINE_8 | SEARCH_QUARTER_REFINE_8 | SEARCH_BLOCKS_8)) {
        const MotionVector remembered = s->best_qpel_vector[0];
        // Block k lies k & 1 blocks across and k >> 1 down: block 3 starts 8 samples right and 8
        // rows below the macroblock's corner. The same offset serves the current picture and the
        // four reference planes.
        const ptrdiff_t offset = 8 * (k & 1) + 8 * (k >> 1) * ptrdiff_t(f.stride);
        for (int i = 0; i < 4; ++i) s->ref[0].luma[i] = s16->ref[0].luma[i] + offset;
        s->cur_luma = s16->cur_luma + offset;
        // The search is reused from block to block, so a quarter-sample mode left by the previous
        // refinement has to be cleared before half-sample vectors are checked again.
        s->search_in_quarter = 0;
        set_window(s, search_window(s, 8 * bx, 8 * by, 8, false));
        if ((flags & SEARCH_BLOCKS_8) && !(flags & SEARCH_RD_SQUARE))
            pattern_search(s->best_vector[0], s, flags & SEARCH_SQUARE_8, flags & SEARCH_DIAMOND_DIAGONAL_8, 0xFF,
                           eval_candidate_8x8);
        const SubsampleSteps steps{(flags & SEARCH_HALF_REFINE_8) != 0, (flags & SEARCH_QUARTER_REFINE_8) != 0,
                                   (flags & SEARCH_QUARTER_REFINE_8) != 0, (flags & SEARCH_FAST_QUARTER_8) != 0};
        search_subsample(s, 8 * bx, 8 * by, 8, steps, eval_candidate_8x8);
        // Refinement can overwrite the quarter-sample vector without finding anything better;
        // pattern_qpel_two_best, for one, first sets it to twice the half-sample vector. Without a
        // strict gain the starting vector returns, so an odd quarter-sample position is not lost.
        if (!(s->best_cost[0] < start)) s->best_qpel_vector[0] = remembered;
    }

    // The difference is in the layer's own unit, quarter samples or half samples, and so must use
    // the vector that matches the predictor.
    mb->vector_deltas[k] = difference(qpel ? s->best_qpel_vector[0] : s->best_vector[0], s->predictor[0]);
    if (qpel) mb->qpel_vectors[k] = s->best_qpel_vector[0];
    s16->best_cost[1 + k] = s->best_cost[0];
    s16->best_vector[1 + k] = s->best_vector[0];
    s16->best_qpel_vector[1 + k] = s->best_qpel_vector[0];
    mb->vectors[k] = s->best_vector[0];
    // Scaled to the size of a whole macroblock's cost, which is what set_costs stores in these
    // entries: a block cost of 150 becomes 600. The SAD mode decision overwrites the value later.
    state->block_costs[k] = 4 * s->best_cost[0];
}

// Judges the zero vector by its worst 8x8 block, scaled to a macroblock, so that a small local
// change is not averaged away: block SADs of 10, 10, 10 and 60 give 240 rather than 90. The search
// must already point at the macroblock, with ref[0] at zero displacement.
PvopZeroCosts pvop_zero_costs(const Search *s) {
    const SearchFrame &f = *s->frame;
    int32_t blocks[4];
    f.kernels.sad16_split(s->cur_luma, s->ref[0].luma[0], f.stride, blocks);
    const int cs = f.stride / 2;
    PvopZeroCosts z{4 * *std::max_element(blocks, blocks + 4), f.kernels.sad8(s->cur_u, s->ref[0].u, cs),
                    f.kernels.sad8(s->cur_v, s->ref[0].v, cs)};
    if (f.chroma_in_cost) z.t0 += int32_t(z.u + z.v);
    return z;
}

// The two branches meet at quantiser 10, where 60 * 10 - 150 is also 450; quantiser 31 gives 1710.
// Each intra neighbour makes intra easier to choose, and the extra 50 offsets the chroma SAD
// contained in the cost it is compared with. With q from 1 up the result is never below 290.
int32_t pvop_intra_threshold(int q, bool above_intra, bool left_intra, bool chroma_in_cost) {
    int32_t t = q <= 10 ? 450 : 60 * q - 150;
    if (above_intra) t -= 80;
    if (left_intra) t -= 80;
    if (chroma_in_cost) t += 50;
    return t;
}

// The search's current-picture pointers already sit at the macroblock, but gmc is a whole picture
// at the same stride and needs its own offsets. The result holds no vector bits, unlike the costs
// of searched vectors.
int32_t gmc_sad(const Search *s, const PlanarImage *gmc, int mb_x, int mb_y) {
    const SearchFrame &f = *s->frame;
    const ptrdiff_t luma = 16 * (ptrdiff_t(mb_y) * f.stride + mb_x);
    const int cs = f.stride / 2;
    const ptrdiff_t chroma = 8 * (ptrdiff_t(mb_y) * cs + mb_x);
    int32_t g = int32_t(f.kernels.sad16(s->cur_luma, gmc->y_plane + luma, f.stride, SEARCH_NO_COST));
    if (f.chroma_in_cost)
        g += int32_t(f.kernels.sad8(s->cur_u, gmc->u_plane + chroma, cs) +
                     f.kernels.sad8(s->cur_v, gmc->v_plane + chroma, cs));
    return g;
}

namespace {

// All four block entries get the macroblock's cost because neighbours_of reads single blocks:
// entry 1 of the left neighbour and entry 2 of those above.
void set_costs(EncoderMacroblock *state, int32_t cost) {
    state->cost = cost;
    std::fill_n(state->block_costs, 4, cost);
}

void set_vectors(Macroblock *mb, MotionVector v, MotionVector qv) {
    std::fill_n(mb->vectors, 4, v);
    std::fill_n(mb->qpel_vectors, 4, qv);
}

// Global-motion prediction: the macroblock's average global-motion vector.
void store_gmc(Macroblock *mb, EncoderMacroblock *state, int32_t cost, bool qpel) {
    // In a quarter-sample layer the average vector is in quarter samples, so its half goes into
    // vectors; otherwise it is stored as it is and qpel_vectors stays untouched. The caller has to
    // set mb_type.
    const MotionVector g = mb->gmc_vector;
    if (qpel) set_vectors(mb, halved(g), g);
    else std::fill_n(mb->vectors, 4, g);
    set_costs(state, cost);
    mb->mcsel = 1;
    // Every block is offered to the texture coder, which finds the real pattern.
    mb->cbp = 0x3F;
}

// Skipped or intra: no vectors, no costs, no coded blocks.
void store_without_vectors(Macroblock *mb, EncoderMacroblock *state, int type, int32_t cost) {
    // The zero vectors matter to later macroblocks, which read them as neighbours. The cost
    // depends on the caller: the early skip passes its zero-vector measure, the mode decision
    // passes 0.
    set_vectors(mb, {0, 0}, {0, 0});
    set_costs(state, cost);
    mb->mcsel = 0;
    mb->cbp = 0;
    mb->mb_type = type;
}

} // namespace

// The modes challenge each other in a fixed order, each against the cost of the winner so far: one
// vector, four vectors, skipped or global motion, then intra. The state's cost must still be that
// of the zero vector on entry, and the four block costs must be final.
void decide_pvop_mode_sad(Search *c, Macroblock *mb, EncoderMacroblock *state, const Macroblock *macroblocks, int mb_x,
                          int mb_y, const PvopZeroCosts &zero, uint32_t picture_flags, const PlanarImage *gmc_picture,
                          int coding_type) {
    const SearchFrame &f = *c->frame;
    const int mb_columns = f.geometry.mb_columns;
    const int q = table_quantiser(mb->quantiser);
    const bool qpel = f.quarter_pel != 0;
    int32_t cost = c->best_cost[0];
    int mode = MB_TYPE_INTER;
    bool gmc = false;
    mb->mcsel = 0;

    // The MPEG-4 syntax has no four-vector macroblock type with a quantiser change, hence the
    // dquant test.
    if ((picture_flags & PICTURE_FLAG_FOUR_VECTORS) && mb->dquant == 0) {
        // Summed in 64 bits because an entry may hold SEARCH_NO_COST. The 2 * q charges for the
        // additional vectors: blocks summing to 990 against a single-vector cost of 1000 win at q
        // = 5, where the tie goes to four vectors, and lose at q = 6.
        const int64_t four =
            int64_t(c->best_cost[1]) + c->best_cost[2] + c->best_cost[3] + c->best_cost[4] + 2 * q;
        if (cost >= four) {
            mode = MB_TYPE_INTER4V;
            cost = int32_t(four);
        }
    }
    // The added 1 keeps the division defined when the zero-vector cost is 0.
    const int64_t divisor = int64_t(state->cost) + 1;
    if (coding_type == CODING_TYPE_P && mb->dquant == 0 && zero.t0 < 20 * q && divisor > 0 &&
        int64_t(zero.t0) * 100 / divisor > 50 && (f.chroma_in_cost || chroma_small(zero.u, zero.v, q))) {
        // This overrides the searched vector whatever its cost. The cost of 0 also settles the
        // intra test below, whose threshold is always positive.
        mode = MB_TYPE_SKIPPED;
        cost = 0;
    }
    if (coding_type == CODING_TYPE_S) {
        const int32_t g = gmc_sad(c, gmc_picture, mb_x, mb_y);
        // A tie goes to global motion, which needs no vector of its own in the stream.
        if (g <= cost) {
            mode = MB_TYPE_INTER;
            gmc = true;
            cost = g;
        }
    }
    const Macroblock *here = macroblocks + ptrdiff_t(mb_y) * mb_columns + mb_x;
    // Both neighbours come earlier in raster order, so their types are already decided; the
    // position tests keep the reads inside the array.
    const int32_t t = pvop_intra_threshold(q, mb_y > 0 && here[-mb_columns].mb_type == MB_TYPE_INTRA,
                                           mb_x > 0 && here[-1].mb_type == MB_TYPE_INTRA, f.chroma_in_cost);
    // Intra has to win by the whole threshold over the block's deviation from its mean. At t =
    // 450, a cost of 2000 leaves 1550, which chooses intra for a deviation of 1500 but not for
    // 1600. The cheap comparison comes first and often saves computing the deviation.
    if (t < cost && int64_t(cost) - t > int64_t(f.kernels.dev16(c->cur_luma, f.stride))) {
        mode = MB_TYPE_INTRA;
        gmc = false;
    }

    if (mode == MB_TYPE_INTRA || mode == MB_TYPE_SKIPPED) {
        store_without_vectors(mb, state, mode, 0);
        return;
    }
    if (gmc) {
        store_gmc(mb, state, cost, qpel);
    } else {
        set_costs(state, cost);
        mb->cbp = 0x3F;
        // For four vectors nothing is stored here, since search_pvop_block_8x8 has already written
        // each block's vector and difference. A single vector must overwrite all four, as that
        // search may have left its own there.
        if (mode == MB_TYPE_INTER) {
            const MotionVector v = c->best_vector[0], qv = c->best_qpel_vector[0];
            std::fill_n(mb->vectors, 4, v);
            if (qpel) std::fill_n(mb->qpel_vectors, 4, qv);
            mb->vector_deltas[0] = difference(qpel ? qv : v, c->predictor[0]);
        }
    }
    mb->mb_type = mode;
}

namespace {

// The vectors and costs of the three neighbours that predict the first
// vector, with the predictor and the neighbour cost they give.
struct Neighbours {
    MotionVector left, above, above_right, predictor;
    int32_t cost;
};

// Reads the blocks that touch the macroblock's first block: the left neighbour's upper right one
// and the lower left ones of the two above. Macroblocks must be handled in raster order, so that
// these hold final results. The first macroblock gets zeros throughout.
Neighbours neighbours_of(const Macroblock *mbs, const EncoderMacroblock *states, int columns, int mb_x, int mb_y) {
    Neighbours n{};
    if (mb_x == 0 && mb_y == 0) return n;
    const ptrdiff_t at = ptrdiff_t(mb_y) * columns + mb_x;
    const Macroblock *here = mbs + at;
    const EncoderMacroblock *state = states + at;
    const bool left = mb_x > 0, above = mb_y > 0, above_right = above && mb_x + 1 < columns;
    int32_t costs[3] = {SEARCH_NO_COST, SEARCH_NO_COST, SEARCH_NO_COST};
    if (left) {
        n.left = here[-1].vectors[1];
        costs[0] = state[-1].block_costs[1];
    }
    if (above) {
        n.above = here[-columns].vectors[2];
        costs[1] = state[-columns].block_costs[2];
    }
    if (above_right) {
        n.above_right = here[1 - columns].vectors[2];
        costs[2] = state[1 - columns].block_costs[2];
    }
    if (int(left) + int(above) + int(above_right) == 1) {
        // The one neighbour there is: the left in the first row, the above
        // in a one-column picture.
        n.predictor = left ? n.left : n.above;
        n.cost = left ? costs[0] : costs[1];
        return n;
    }
    // With two neighbours the missing one counts as a zero vector: in the last column, x
    // components 4 and 6 give the median of 4, 6 and 0, which is 4. A missing neighbour's cost
    // stays at SEARCH_NO_COST and so cannot win the minimum.
    n.predictor = median(n.left, n.above, n.above_right);
    n.cost = std::min({costs[0], costs[1], costs[2]});
    return n;
}

// The threshold under which flat content stops at once: from the costs of
// the three neighbours in current and the co-located macroblock in
// reference, the largest when all of them sit at the expected vector, else
// the smallest. 0 in the first row and column; the last column has no
// above-right neighbour.
int32_t static_threshold(const EncoderFrame *current, const EncoderFrame *reference, int columns, int mb_x, int mb_y,
                         MotionVector expected) {
    if (mb_x == 0 || mb_y == 0) return 0;
    const ptrdiff_t here = ptrdiff_t(mb_y) * columns + mb_x;
    bool all_expected = true;
    int32_t low = INT32_MAX, high = INT32_MIN;
    const auto take = [&](const EncoderFrame *frame, ptrdiff_t at) {
        all_expected = all_expected && same(frame->macroblocks[at].vectors[0], expected);
        low = std::min(low, frame->mb_states[at].cost);
        high = std::max(high, frame->mb_states[at].cost);
    };
    take(current, here - 1);
    take(current, here - columns);
    take(reference, here);
    if (mb_x + 1 < columns) take(current, here - columns + 1);
    // Costs of 100, 200 and 150 give 200 when every vector matches, and 100 as soon as one
    // differs.
    return all_expected ? high : low;
}

// What the whole frame shares: the search constants, the normalised flags,
// the pictures and the macroblock arrays.
struct PvopFrame {
    SearchFrame search;
    EncoderInstance *instance;
    EncoderFrame *current;
    const EncoderFrame *reference;
    SearchReference planes; // of the reference at its origin
    const PlanarImage *gmc_picture;
    uint32_t flags;
    bool svop, qpel;
};

// Running statistics of the chosen vectors.
struct VectorStats {
    int64_t square_sum = 0;
    int32_t count = 0;
    int32_t magnitude = 0; // largest v, or -1 - v of a negative component

    // Four-vector macroblocks call this once per block, so count is a number of vectors, not of
    // macroblocks.
    void add(MotionVector v) {
        ++count;
        square_sum += int64_t(v.x) * v.x + int64_t(v.y) * v.y;
        magnitude = std::max(magnitude, vector_magnitude(v));
    }
};

// The integer, extended and sub-sample search of one macroblock; returns
// whether four vectors stay permitted.
bool search_vectors(Search *c, const PvopFrame &f, int mb_x, int mb_y, const Neighbours &n, bool four,
                    CandidateCheck check) {
    const FrameGeometry &g = f.search.geometry;
    const int columns = g.mb_columns, rows = g.mb_rows;
    const Macroblock *ref_mbs = f.reference->macroblocks;
    const ptrdiff_t at = ptrdiff_t(mb_y) * columns + mb_x;
    const Macroblock &colocated = ref_mbs[at];
    const uint32_t flags = f.flags;

    // A good neighbourhood lets the search stop only at a similarly low cost, within bounds: a
    // smallest neighbour cost of 700 is used as it is, 2000 becomes 1024 and 0 becomes 512.
    const int32_t stop = (f.current->picture_flags & PICTURE_FLAG_RD_DECISION) || (mb_x == 0 && mb_y == 0)
                             ? 512
                             : std::clamp(n.cost, 512, 1024);
    const bool last_column = mb_x + 1 >= columns, last_row = mb_y + 1 >= rows;
    // The first six come from the current frame's finished neighbours and the co-located
    // macroblock. The one below right has not been searched yet in this frame, so the reference's
    // vector stands in for it.
    MotionVector candidates[7] = {
        {0, 0},
        n.predictor,
        colocated.vectors[0],
        mb_x > 0 ? n.left : MotionVector{0, 0},
        mb_y > 0 ? n.above : MotionVector{0, 0},
        mb_y > 0 && !last_column ? n.above_right : MotionVector{0, 0},
        !last_column && !last_row ? ref_mbs[ptrdiff_t(mb_y + 1) * columns + mb_x + 1].vectors[0] : MotionVector{0, 0},
    };
    for (MotionVector &v : candidates) v = full_sample(v);
    // The zero vector is the first best already.
    check_start_candidates(c, candidates, 1, 7, stop, check);

    // The search ends early on a cost at or below the stop value, or when the co-located vector
    // wins at less than the cost held for that macroblock in the reference. Sub-sample refinement
    // still runs, but four vectors are then ruled out.
    const bool ended = c->best_cost[0] <= stop || (same(c->best_vector[0], colocated.vectors[0]) &&
                                                   c->best_cost[0] < f.reference->mb_states[at].cost);
    if (!ended) {
        search_from_candidates(c, candidates, 7, flags & SEARCH_SQUARE_16, flags & SEARCH_DIAMOND_DIAGONAL_16, check);
        if (flags & SEARCH_EXTENDED_16) {
            // The predictor is in quarter samples in a quarter-sample layer, while the patterns
            // walk in half samples.
            const MotionVector starts[2] = {f.qpel ? halved(c->predictor[0]) : c->predictor[0], {1, 1}};
            for (const MotionVector s : starts) {
                if (same(s, c->best_vector[0])) continue;
                const int32_t kept_cost = c->best_cost[0];
                const MotionVector kept_vector = c->best_vector[0];
                // Forgetting the best cost lets the diamond walk away from the new start even
                // where it is worse than the known best. The old best returns if the walk ends
                // higher, including when no check accepted anything.
                c->best_cost[0] = SEARCH_NO_COST;
                check(s.x, s.y, c, 255);
                pattern_diamond(s.x, s.y, c, 255, check);
                if (c->best_cost[0] > kept_cost) {
                    c->best_cost[0] = kept_cost;
                    c->best_vector[0] = kept_vector;
                }
            }
        }
    }

    const SubsampleSteps steps{(flags & SEARCH_HALF_REFINE_16) != 0,
                               (flags & (SEARCH_QUARTER_REFINE_16 | SEARCH_RD_QUARTER_REFINE_16)) != 0,
                               (flags & SEARCH_QUARTER_REFINE_16) != 0,
                               (flags & SEARCH_FAST_QUARTER_16) && (flags & SEARCH_QUARTER_REFINE_16)};
    search_subsample(c, 16 * mb_x, 16 * mb_y, 16, steps, check);
    return four && !ended;
}

} // namespace

// Visits the macroblocks in raster order, as predictors, thresholds and the intra bias all read
// finished neighbours. The reference must still hold its own vectors and costs, and an S-VOP needs
// its warped picture in the instance's prediction and gmc_vector set in every macroblock
// beforehand. Always returns 0.
int search_pvop_motion(EncoderInstance *in, EncoderFrame *cur, const EncoderFrame *ref) {
    const FrameGeometry &g = in->geometry;
    const bool qpel = (cur->layer_flags & LAYER_FLAG_QUARTER_PEL) != 0;
    const uint32_t flags = normalise_pvop_search_flags(cur->search_flags, cur->picture_flags, cur->layer_flags);
    QpelBlockCache qpel_cache;
    const bool svop = cur->vop_coding_type == CODING_TYPE_S;
    PvopFrame f{{}, in, cur, ref, frame_reference(*ref), &in->prediction, flags, svop, qpel};
    SearchFrame &sf = f.search;
    load_search_kernels(&sf.kernels);
    sf.geometry = g;
    sf.stride = g.padded_width;
    sf.fcode_forward = sf.fcode_backward = cur->fcode_forward;
    sf.quarter_pel = qpel ? 1 : 0;
    sf.rounding = in->vop_rounding_type;
    sf.chroma_in_cost = (flags & SEARCH_CHROMA_P) ? 1 : 0;
    sf.scratch = in->search_scratch;
    qpel_cache_reset(&qpel_cache, sf.scratch, sf.stride, search_scratch_bytes(sf.stride));
    sf.qpel_cache = &qpel_cache;
    const SearchKernels &k = sf.kernels;

    const PlanarImage *gmc_picture = f.gmc_picture;
    const uint32_t picture_flags = cur->picture_flags;
    const int columns = g.mb_columns, rows = g.mb_rows;
    // The rate-distortion decision doubles the early skip's reach: at quantiser 4 the limit is 48
    // instead of 24.
    const int early_skip = (picture_flags & PICTURE_FLAG_RD_DECISION) ? 12 : 6;

    alignas(64) int16_t coeff[192];
    RdState rd{};
    rd.coeff = coeff;
    rd.h263_quant = (in->layer_flags & LAYER_FLAG_MPEG_QUANT) ? 0 : 1;
    rd.quant_matrices = in->quant_matrices;
    Search c{};
    c.frame = &sf;
    c.rd = &rd;
    // Left without values because it is assigned from c before every use.
    Search c8;

    if (motion_search_hook) motion_search_hook();
    VectorStats stats;
    Macroblock *mbs = cur->macroblocks;
    EncoderMacroblock *states = cur->mb_states;
    const ptrdiff_t stride = sf.stride, cs = stride / 2;
    for (int mb_y = 0; mb_y < rows; ++mb_y) {
        for (int mb_x = 0; mb_x < columns; ++mb_x) {
            const ptrdiff_t n = ptrdiff_t(mb_y) * columns + mb_x;
            Macroblock *mb = &mbs[n];
            EncoderMacroblock *state = &states[n];
            const int q = table_quantiser(mb->quantiser);
            const ptrdiff_t luma = 16 * (mb_y * stride + mb_x), chroma = 8 * (mb_y * cs + mb_x);
            c.ref[0] = reference_at(f.planes, luma, chroma);
            c.cur_luma = cur->picture.y_plane + luma;
            c.cur_u = cur->picture.u_plane + chroma;
            c.cur_v = cur->picture.v_plane + chroma;
            c.mv_weight_16x16 = MV_WEIGHT_16X16[q];
            c.mv_weight_8x8 = MV_WEIGHT_8X8[q];
            c.chroma.vector[0] = {0, 0};
            c.improved_direction = 0;
            c.search_in_quarter = 0;
            std::fill_n(c.best_vector, 5, MotionVector{0, 0});
            std::fill_n(c.best_qpel_vector, 5, MotionVector{0, 0});

            // Zero vector.
            state->cost = int32_t(k.sad16_split(c.cur_luma, c.ref[0].luma[0], int(stride), state->block_costs));
            PvopZeroCosts zero{4 * *std::max_element(state->block_costs, state->block_costs + 4),
                               k.sad8(c.cur_u, c.ref[0].u, int(cs)), k.sad8(c.cur_v, c.ref[0].v, int(cs))};
            c.chroma.sad = int32_t(zero.u + zero.v);
            if (sf.chroma_in_cost) {
                state->cost += c.chroma.sad;
                zero.t0 += c.chroma.sad;
            }
            // Luma alone at quantiser 4 and a limit of 24 requires every 8x8 SAD to be at most 5.
            // S-VOPs are excluded because an uncoded macroblock there takes the global-motion
            // prediction, about which the zero vector says nothing.
            if (!f.svop && mb->dquant == 0 && early_skip * q > zero.t0 &&
                (sf.chroma_in_cost || chroma_small(zero.u, zero.v, q))) {
                store_without_vectors(mb, state, MB_TYPE_SKIPPED, zero.t0);
                continue;
            }

            const int32_t threshold =
                (flags & SEARCH_STATIC_NEIGHBOURS)
                    ? static_threshold(cur, ref, columns, mb_x, mb_y, f.svop ? mb->gmc_vector : MotionVector{0, 0})
                    : 0;
            // Without SEARCH_STATIC_NEIGHBOURS the threshold is 0: the P-frame test below can then
            // never pass, and the S-VOP test passes only on an exact match.
            if (picture_flags & PICTURE_FLAG_FLAT_CONTENT) {
                if (f.svop) {
                    const int32_t gmc = gmc_sad(&c, gmc_picture, mb_x, mb_y);
                    if (gmc <= threshold) {
                        store_gmc(mb, state, gmc, qpel);
                        mb->mb_type = MB_TYPE_INTER;
                        continue;
                    }
                } else if (zero.t0 < threshold) {
                    // The stream carries the vector as a difference, so even a zero vector needs
                    // its predictor: (3, -2) gives a difference of (-3, 2).
                    const MotionVector p = qpel ? predict_mv_qpel(mbs, columns, 0, mb_x, mb_y, 0)
                                                : predict_mv(mbs, columns, 0, mb_x, mb_y, 0);
                    set_vectors(mb, {0, 0}, {0, 0});
                    set_costs(state, zero.t0);
                    mb->mcsel = 0;
                    mb->cbp = 0x3F;
                    mb->vector_deltas[0] = {-p.x, -p.y};
                    mb->mb_type = MB_TYPE_INTER;
                    continue;
                }
            }

            bool four = (picture_flags & PICTURE_FLAG_FOUR_VECTORS) && mb->dquant == 0;
            // The split check also tracks a best vector for each 8x8 block, from which the block
            // searches start.
            const CandidateCheck check = four ? eval_candidate_16x16_split : eval_candidate_16x16;
            set_window(&c, search_window(&c, 16 * mb_x, 16 * mb_y, 16, false));
            const Neighbours around = neighbours_of(mbs, states, columns, mb_x, mb_y);
            c.predictor[0] = qpel ? predict_mv_qpel(mbs, columns, 0, mb_x, mb_y, 0) : around.predictor;

            const int32_t b0 = candidate_vector_bits(0, 0, &c);
            // The zero vector becomes the first best. Of the block costs only block 0's takes
            // vector bits here; search_pvop_block_8x8 adds them for the others, once their own
            // predictors are known.
            c.best_cost[0] = state->cost + c.mv_weight_16x16 * b0;
            c.best_cost[1] = state->block_costs[0] + c.mv_weight_8x8 * b0;
            std::copy_n(state->block_costs + 1, 3, c.best_cost + 2);

            four = search_vectors(&c, f, mb_x, mb_y, around, four, check);

            // Four vectors are tried only if one vector leaves enough error: at quantiser 4 the
            // cost must reach 120, or 960 with the fast quarter-sample flag.
            const int32_t gate = ((flags & SEARCH_FAST_QUARTER_16) ? 240 : 30) * q;
            if (four && c.best_cost[0] >= gate) {
                c8 = c;
                for (int b = 0; b < 4; ++b)
                    search_pvop_block_8x8(&c, 2 * mb_x + (b & 1), 2 * mb_y + (b >> 1), flags, mb, state, mbs, b, &c8);
                // The single-vector cost includes chroma, so the four-vector side needs it too. It
                // is added once, to the first block's cost, because one chroma vector derived from
                // all four serves the macroblock.
                if (sf.chroma_in_cost && !(picture_flags & PICTURE_FLAG_RD_DECISION)) {
                    MotionVector sum_of_blocks{0, 0};
                    for (int b = 1; b <= 4; ++b)
                        sum_of_blocks = sum(sum_of_blocks, qpel ? halved(c.best_qpel_vector[b]) : c.best_vector[b]);
                    const MotionVector w = chroma_vector_of_sum(sum_of_blocks);
                    c.best_cost[1] += chroma_sad_for_vector(w.x, w.y, &c);
                }
            } else {
                // Makes the four-vector sum too large to win in the SAD decision.
                c.best_cost[1] = SEARCH_NO_COST;
            }

            if (picture_flags & PICTURE_FLAG_RD_DECISION)
                rd_decide_pvop_mode(&c, mbs, states, mb_x, mb_y, flags, picture_flags, gmc_picture,
                                    cur->vop_coding_type);
            else if (picture_flags & PICTURE_FLAG_RD_DECISION_GATED)
                rd_decide_pvop_mode_gated(&c, mbs, states, mb_x, mb_y, flags, picture_flags, &cur->picture,
                                          &ref->picture, gmc_picture, cur->vop_coding_type);
            else
                decide_pvop_mode_sad(&c, mb, state, mbs, mb_x, mb_y, zero, picture_flags, gmc_picture,
                                     cur->vop_coding_type);

            // Intra and skipped macroblocks have no vector to count, and those that left the loop
            // early do not reach this point.
            if (mb->mb_type == MB_TYPE_INTER) {
                stats.add(qpel ? mb->qpel_vectors[0] : mb->vectors[0]);
            } else if (mb->mb_type == MB_TYPE_INTER4V) {
                for (int b = 0; b < 4; ++b) stats.add(qpel ? mb->qpel_vectors[b] : mb->vectors[b]);
            }
        }
    }
    // MMX registers overlap the x87 floating-point stack, so their state has to be cleared before
    // later floating-point code runs.
    clear_mmx_state();
    // The search above ran within the range of the old code; this replaces it with the one for the
    // largest vector counted, or for 0 if there was none.
    cur->fcode_forward = fcode_for_range(stats.magnitude);
    cur->vector_square_sum = stats.square_sum;
    cur->vector_count = stats.count;
    return 0;
}

} // namespace qelt
