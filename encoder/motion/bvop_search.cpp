// B-frame motion estimation: the direct, forward, backward and interpolated
// searches of each macroblock, the direct-skip tests and the mode choice.
#include "encoder/motion/bvop_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "encoder/motion/block_search.h"
#include "encoder/motion/rd.h"
#include "recon/vectors.h"

namespace qelt {

namespace {

// The bidirectional chroma predictions that need interpolation go into
// scratch at chroma rows 0..7 for the direct checks and 8..15 for the
// interpolated check, columns 32 (forward U), 40 (forward V), 48 (backward
// U) and 56 (backward V), at the chroma stride. The quarter-sample luma
// blocks take columns 0..31 of the even chroma rows (luma rows at twice the
// chroma stride) and the single-direction chroma columns 0..7: with any
// chroma stride of 64 or more nothing overlaps, so a prediction kept for an
// unchanged vector is still there at the next candidate.
constexpr int kDirectChromaRow = 0;
// The direct and the interpolated search each keep their own cached vectors, yet share one scratch
// buffer. Separate rows stop one search from overwriting a prediction that the other's cache still
// counts as present.
constexpr int kInterpolatedChromaRow = 8;
constexpr int kChromaColumn = 32;

// The cached chroma vectors of a fresh macroblock: no candidate has them.
constexpr MotionVector kNoChromaVector{SEARCH_NO_COST, SEARCH_NO_COST};

// U plus V SAD of the current chroma against the rounded-up average of the
// forward and backward predictions at half-sample chroma vectors, cached
// for the last pair; the area at chroma row `row` of scratch keeps the
// interpolated predictions of the last pair.
int32_t bidir_chroma_sad(MotionVector forward, MotionVector backward, Search *c, int row) {
    const bool same_forward = same(forward, c->chroma.vector[0]);
    const bool same_backward = same(backward, c->chroma.vector[1]);
    // A hit needs both vectors unchanged. When only one changed, its U and V predictions are
    // rebuilt and the other two are taken from where the last call left them, so nothing else may
    // write this area between candidates.
    if (same_forward && same_backward) return c->chroma.sad;
    const int cs = c->frame->stride / 2;
    uint8_t *area = c->frame->scratch + ptrdiff_t(row) * cs + kChromaColumn;
    const SearchKernels &k = c->frame->kernels;
    const int r = c->frame->rounding;
    const uint8_t *fu = chroma_prediction(k, c->ref[0].u, forward, cs, r, area, !same_forward);
    const uint8_t *fv = chroma_prediction(k, c->ref[0].v, forward, cs, r, area + 8, !same_forward);
    const uint8_t *bu = chroma_prediction(k, c->ref[1].u, backward, cs, r, area + 16, !same_backward);
    const uint8_t *bv = chroma_prediction(k, c->ref[1].v, backward, cs, r, area + 24, !same_backward);
    c->chroma.vector[0] = forward;
    c->chroma.vector[1] = backward;
    c->chroma.sad = int32_t(k.sad8_bidir(c->cur_u, fu, bu, cs) + k.sad8_bidir(c->cur_v, fv, bv, cs));
    return c->chroma.sad;
}

// The direct vectors of block i for the delta (dx, dy).
DirectPair direct_pair(const Search *c, int i, int dx, int dy) { return direct_pair(*c->direct, i, {dx, dy}); }
bool pair_in_window(const DirectPair &p, const Search *c) {
    return in_search_window(p.forward.x, p.forward.y, c) && in_search_window(p.backward.x, p.backward.y, c);
}

// A direct delta has a motion code of fcode 1.
bool delta_in_range(int dx, int dy) { return dx >= -32 && dx <= 31 && dy >= -32 && dy <= 31; }
// Needs a delta that passed delta_in_range, which also bounds the table index: at most 32, for a
// component of -32. Each non-zero component costs one bit on top of its table entry, so (0, -3)
// costs MV_CODE_BITS[0] + MV_CODE_BITS[3] + 1.
int32_t delta_bits(int dx, int dy) {
    return MV_CODE_BITS[std::abs(dx)] + MV_CODE_BITS[std::abs(dy)] + (dx != 0) + (dy != 0);
}

// Luma blocks of a direct pair: quarter-sample from the half-sample planes
// while search_in_quarter, else the half-sample planes (quarter-sample
// vectors rounded down to half samples) at offset.
struct BlockPair {
    const uint8_t *forward, *backward;
};
BlockPair direct_blocks(const DirectPair &p, int block, ptrdiff_t offset, bool macroblock, Search *c) {
    if (c->search_in_quarter) {
        if (macroblock)
            return {qpel_search_block_16x16(p.forward.x, p.forward.y, 0, c),
                    qpel_search_block_16x16(p.backward.x, p.backward.y, 1, c)};
        return {qpel_search_block_8x8(p.forward.x, p.forward.y, block, 0, c),
                qpel_search_block_8x8(p.backward.x, p.backward.y, block, 1, c)};
    }
    // The shift is 1 in quarter-sample layers and rounds toward minus infinity, so a component of
    // -3 becomes -2 and 3 becomes 1. The offset then leads from the macroblock's position to the
    // 8x8 block; the quarter-sample branch passes the block number instead.
    const int s = c->frame->quarter_pel;
    const MotionVector f{p.forward.x >> s, p.forward.y >> s}, b{p.backward.x >> s, p.backward.y >> s};
    return {half_sample_block(c->ref[0].luma, f, c->frame->stride) + offset,
            half_sample_block(c->ref[1].luma, b, c->frame->stride) + offset};
}

// Adds the delta bits and the chroma of the vector sums to a direct
// candidate's luma SAD and keeps an improvement.
void finish_direct_candidate(int dx, int dy, int32_t sad, MotionVector forward_sum, MotionVector backward_sum,
                             Search *c, int direction) {
    int32_t cost = sad + c->mv_weight_16x16 * delta_bits(dx, dy);
    if (c->frame->chroma_in_cost) {
        // The chroma SAD can only raise the cost, so a candidate that has already lost skips it.
        // The cached chroma SAD then stays that of an earlier candidate, which means that
        // chroma.sad need not belong to the last delta checked.
        if (cost >= c->best_cost[0]) return;
        cost += bidir_chroma_sad(chroma_vector_of_sum(forward_sum), chroma_vector_of_sum(backward_sum), c,
                                 kDirectChromaRow);
    }
    if (cost < c->best_cost[0]) {
        c->best_cost[0] = cost;
        c->best_vector[0] = {dx, dy};
        c->improved_direction = direction;
    }
}

// A chroma vector sum takes half-sample components.
MotionVector chroma_sum_term(MotionVector v, const Search *c) { return c->frame->quarter_pel ? halved(v) : v; }

} // namespace

// Moves one vector of the pair and keeps the other at its current best: which 1 tries (x, y) as
// the forward vector, 2 as the backward one. Only the moved vector is tested against the window,
// so the caller sets that direction's window first and makes sure the other vector is already in
// range.
void eval_interpolated_candidate(int x, int y, Search *c, int which) {
    if (!in_search_window(x, y, c)) return;
    const bool quarter = c->search_in_quarter;
    MotionVector *vectors = quarter ? c->best_qpel_vector : c->best_vector;
    const MotionVector f = which == 1 ? MotionVector{x, y} : vectors[0];
    const MotionVector b = which == 1 ? vectors[1] : MotionVector{x, y};
    const uint8_t *fb, *bb;
    if (quarter) {
        fb = qpel_search_block_16x16(f.x, f.y, 0, c);
        bb = qpel_search_block_16x16(b.x, b.y, 1, c);
    } else {
        fb = half_sample_block(c->ref[0].luma, f, c->frame->stride);
        bb = half_sample_block(c->ref[1].luma, b, c->frame->stride);
    }
    // The predictors are in the layer's units. The shift is 1 only while a quarter-sample layer is
    // searched in half samples (1 ^ 0); it is 0 for quarter units (1 ^ 1) and for half-sample
    // layers (0 ^ 0).
    const int shift = c->frame->quarter_pel ^ c->search_in_quarter;
    const int32_t bits = vector_bits(f, c->predictor[0], c->frame->fcode_forward, shift) +
                         vector_bits(b, c->predictor[1], c->frame->fcode_forward, shift);
    int32_t cost =
        int32_t(c->frame->kernels.sad16bi(c->cur_luma, fb, bb, c->frame->stride)) + c->mv_weight_16x16 * bits;
    if (c->frame->chroma_in_cost) {
        if (cost >= c->best_cost[0]) return;
        const auto chroma = [&](MotionVector v) { return chroma_vector_of(quarter ? halved(v) : v); };
        cost += bidir_chroma_sad(chroma(f), chroma(b), c, kInterpolatedChromaRow);
    }
    if (cost < c->best_cost[0]) {
        c->best_cost[0] = cost;
        vectors[which - 1] = {x, y};
        c->improved_direction = which;
    }
}

// Checks a delta with one vector pair per 8x8 block and leaves the block SADs in best_cost[1..4]
// even if the candidate loses; search_macroblock reads them after the zero delta for its skip
// test. All four pairs are tested against the window before a block is fetched, so a refused delta
// changes nothing.
void eval_direct_candidate_4v(int dx, int dy, Search *c, int direction) {
    if (!delta_in_range(dx, dy)) return;
    DirectPair pairs[4];
    for (int i = 0; i < 4; ++i) {
        pairs[i] = direct_pair(c, i, dx, dy);
        if (!pair_in_window(pairs[i], c)) return;
    }
    const ptrdiff_t stride = c->frame->stride;
    int32_t sad = 0;
    MotionVector fs{0, 0}, bs{0, 0};
    for (int i = 0; i < 4; ++i) {
        const ptrdiff_t offset = 8 * (i & 1) + 8 * (i >> 1) * stride;
        const BlockPair blocks = direct_blocks(pairs[i], i, offset, false, c);
        const int32_t block_sad = int32_t(
            c->frame->kernels.sad8_bidir(c->cur_luma + offset, blocks.forward, blocks.backward, c->frame->stride));
        c->best_cost[1 + i] = block_sad;
        sad += block_sad;
        // Leaving here keeps the entries of the remaining blocks as they were. The zero delta is
        // checked while best_cost[0] is still SEARCH_NO_COST, which lets all four be filled.
        if (sad > c->best_cost[0]) return;
        const MotionVector f = chroma_sum_term(pairs[i].forward, c), b = chroma_sum_term(pairs[i].backward, c);
        fs = {fs.x + f.x, fs.y + f.y};
        bs = {bs.x + b.x, bs.y + b.y};
    }
    finish_direct_candidate(dx, dy, sad, fs, bs, c, direction);
}

void eval_direct_candidate_1v(int dx, int dy, Search *c, int direction) {
    if (!delta_in_range(dx, dy)) return;
    const DirectPair pair = direct_pair(c, 0, dx, dy);
    if (!pair_in_window(pair, c)) return;
    const BlockPair blocks = direct_blocks(pair, 0, 0, true, c);
    const int32_t sad =
        int32_t(c->frame->kernels.sad16bi(c->cur_luma, blocks.forward, blocks.backward, c->frame->stride));
    const MotionVector f = chroma_sum_term(pair.forward, c), b = chroma_sum_term(pair.backward, c);
    // Four equal blocks sum to four times the vector, so a chroma term of (3, -1) goes in as (12,
    // -4) and the chroma vector is derived by the same route as in the four-vector check.
    finish_direct_candidate(dx, dy, sad, {4 * f.x, 4 * f.y}, {4 * b.x, 4 * b.y}, c, direction);
}

// Decides on a direct skip with the zero delta by chroma alone; the callers have already tested
// luma. On false nothing in mb or state has changed. On true the type and all four vector pairs
// are written, but cost and cbp are left to the caller.
bool accept_direct_skip(Macroblock *mb, EncoderMacroblock *state, const Search *c) {
    const uint32_t limit = 22 * uint32_t(c->rd->quantiser);
    if (c->frame->chroma_in_cost) {
        // Uses the cached SAD, so it has to be that of the zero delta at the time of the call.
        // With quantiser 5 the U and V SADs together must stay below 110.
        if (!(uint32_t(c->chroma.sad) < limit)) return false;
    } else {
        const int s = c->frame->quarter_pel;
        MotionVector fs{0, 0}, bs{0, 0};
        for (int i = 0; i < 4; ++i) {
            fs = {fs.x + (c->direct->forward[i].x >> s), fs.y + (c->direct->forward[i].y >> s)};
            bs = {bs.x + (c->direct->backward[i].x >> s), bs.y + (c->direct->backward[i].y >> s)};
        }
        // Full-sample chroma positions of the four-vector chroma vectors.
        const ptrdiff_t cs = c->frame->stride / 2;
        const auto offset = [cs](MotionVector sum) {
            // Dividing by 2 before multiplying by the stride matters: the row has to be whole, or
            // a half-sample row would turn into a horizontal shift of half a stride.
            return chroma_component_4mv(sum.x) / 2 + chroma_component_4mv(sum.y) / 2 * cs;
        };
        const ptrdiff_t fo = offset(fs), bo = offset(bs);
        const SearchKernels &k = c->frame->kernels;
        const uint32_t u = k.sad8_bidir(c->cur_u, c->ref[0].u + fo, c->ref[1].u + bo, int(cs));
        if (u >= limit) return false;
        if (u + k.sad8_bidir(c->cur_v, c->ref[0].v + fo, c->ref[1].v + bo, int(cs)) >= limit) return false;
    }
    mb->mb_type = MB_TYPE_DIRECT_SKIPPED;
    for (int i = 0; i < 4; ++i) {
        const MotionVector f = c->direct->forward[i], b = c->direct->backward[i];
        mb->qpel_vectors[i] = f;
        state->back_qpel_vectors[i] = b;
        mb->vectors[i] = c->frame->quarter_pel ? halved(f) : f;
        mb->back_vectors[i] = c->frame->quarter_pel ? halved(b) : b;
    }
    return true;
}

void store_bvop_mode(int mode, const Search *direct, const Search *forward, const Search *backward,
                     const Search *interpolate, Macroblock *mb, EncoderMacroblock *state, bool colocated_four_vectors,
                     bool quarter_pel, MotionVector *forward_predictor, MotionVector *backward_predictor) {
    mb->mb_type = mode;
    switch (mode) {
    case MB_TYPE_INTERPOLATE: {
        mb->vectors[0] = interpolate->best_vector[0];
        mb->back_vectors[0] = interpolate->best_vector[1];
        const MotionVector *v = quarter_pel ? interpolate->best_qpel_vector : interpolate->best_vector;
        if (quarter_pel) {
            mb->qpel_vectors[0] = v[0];
            state->back_qpel_vectors[0] = v[1];
        }
        // In interpolate mode the forward difference goes to entry 1 and the backward one to entry
        // 0. Both predictors then move to the chosen vectors, against which the next macroblock of
        // the row takes its differences.
        mb->vector_deltas[1] = difference(v[0], *forward_predictor);
        mb->vector_deltas[0] = difference(v[1], *backward_predictor);
        *forward_predictor = v[0];
        *backward_predictor = v[1];
        break;
    }
    case MB_TYPE_FORWARD:
    case MB_TYPE_BACKWARD: {
        const bool fwd = mode == MB_TYPE_FORWARD;
        const Search *c = fwd ? forward : backward;
        MotionVector *predictor = fwd ? forward_predictor : backward_predictor;
        const MotionVector v = quarter_pel ? c->best_qpel_vector[0] : c->best_vector[0];
        if (quarter_pel) (fwd ? mb->qpel_vectors : state->back_qpel_vectors)[0] = v;
        mb->vector_deltas[0] = difference(v, *predictor);
        *predictor = v;
        // Both directions are stored although the mode uses only one: search_bvop_single_direction
        // reads vectors[0] and back_vectors[0] of neighbours as start candidates. They are in
        // half-sample units even in quarter-sample layers, where v holds the finer vector.
        mb->vectors[0] = forward->best_vector[0];
        mb->back_vectors[0] = backward->best_vector[0];
        break;
    }
    default: {
        // The one-vector type needs a half-sample layer and a single co-located vector;
        // quarter-sample layers keep the type given in mode even when the four pairs are equal.
        // Direct mode leaves both predictors alone, since its vectors come from the co-located
        // macroblock and a delta.
        if (!quarter_pel && !colocated_four_vectors) mb->mb_type = MB_TYPE_DIRECT_1MV;
        const MotionVector d = direct->best_vector[0];
        mb->vector_deltas[3] = d;
        for (int i = 0; i < 4; ++i) {
            if (i > 0 && !colocated_four_vectors) {
                mb->vectors[i] = mb->vectors[0];
                mb->back_vectors[i] = mb->back_vectors[0];
                mb->qpel_vectors[i] = mb->qpel_vectors[0];
                state->back_qpel_vectors[i] = state->back_qpel_vectors[0];
                continue;
            }
            const DirectPair p = direct_pair(direct, i, d.x, d.y);
            if (quarter_pel) {
                mb->qpel_vectors[i] = p.forward;
                state->back_qpel_vectors[i] = p.backward;
                mb->vectors[i] = halved(p.forward);
                mb->back_vectors[i] = halved(p.backward);
            } else {
                mb->vectors[i] = p.forward;
                mb->back_vectors[i] = p.backward;
            }
        }
        break;
    }
    }
}

namespace {

// What the search keeps for a frame.
struct BvopSearch {
    // The four Search members point at search, rd and direct_vectors of this same object, so it
    // has to stay at one address while a search runs; a copy would still read the fields of the
    // object it was copied from.
    SearchFrame search;
    RdState rd;
    EncoderInstance *in;
    EncoderFrame *frame;
    const EncoderFrame *future;
    SearchReference forward_reference, backward_reference; // at the picture origin
    int64_t trb, trd;
    bool direct_in_frame; // the distances allow direct mode
    uint32_t flags;
    int32_t quantiser;
    int quarter_pel;
    int fcode;
    DirectVectors direct_vectors;
    Search direct, forward, backward, interpolate;
    MotionVector forward_predictor, backward_predictor; // quarter-sample in quarter-sample layers
    int32_t forward_magnitude, backward_magnitude;
};

void point_at_macroblock(BvopSearch &s, int mb_x, int mb_y, const Macroblock *col) {
    const ptrdiff_t stride = s.search.stride;
    const ptrdiff_t luma = 16 * mb_x + 16 * mb_y * stride, chroma = 8 * mb_x + 8 * mb_y * (stride / 2);
    const PlanarImage &cur = s.frame->picture;
    const int32_t weight = MV_WEIGHT_16X16[std::clamp(col->quantiser, 0, 31)];
    const SearchReference forward = reference_at(s.forward_reference, luma, chroma);
    const SearchReference backward = reference_at(s.backward_reference, luma, chroma);
    for (Search *c : {&s.direct, &s.forward, &s.backward, &s.interpolate}) {
        // The one-direction check reads ref[0], so the backward search gets the backward planes
        // there and can share eval_candidate_16x16 with the forward one. The two bidirectional
        // searches need forward in ref[0] and backward in ref[1].
        c->ref[0] = c == &s.backward ? backward : forward;
        c->ref[1] = backward;
        c->cur_luma = cur.y_plane + luma;
        c->cur_u = cur.u_plane + chroma;
        c->cur_v = cur.v_plane + chroma;
        c->mv_weight_16x16 = weight;
        // The cached chroma SAD belongs to the previous macroblock's samples; a repeat of the same
        // vectors here would otherwise return it as if it were current.
        c->chroma.vector[0] = c->chroma.vector[1] = kNoChromaVector;
        c->chroma.sad = SEARCH_NO_COST;
        c->best_cost[0] = SEARCH_NO_COST;
    }
}

// The direct vectors of the co-located macroblock's vectors; false when
// direct mode is impossible for the macroblock (the distances, or a vector
// outside the window), which then gets no direct cost and an empty window.
bool set_direct_vectors(BvopSearch &s, int mb_x, int mb_y, const Macroblock *col) {
    Search *c = &s.direct;
    DirectVectors &d = s.direct_vectors;
    set_window(c, block_window(s.search.geometry, 16 * mb_x, 16 * mb_y, 16, 1 + s.quarter_pel, NO_VECTOR_RANGE));
    d.colocated = s.quarter_pel ? col->qpel_vectors : col->vectors;
    // Entries 1 and 2 later serve as the direct candidates of the forward and backward searches,
    // so they have to be zero vectors when direct mode turns out impossible.
    c->best_vector[0] = c->best_vector[1] = c->best_vector[2] = {0, 0};
    bool possible = s.direct_in_frame;
    const int blocks = col->mb_type == MB_TYPE_INTER4V ? 4 : 1;
    for (int i = 0; i < 4 && possible; ++i) {
        if (i >= blocks) {
            d.forward[i] = d.forward[0];
            d.backward[i] = d.backward[0];
            continue;
        }
        const MotionVector m = d.colocated[i];
        const DirectComponents x = direct_components(s.trb, s.trd, m.x, 0);
        const DirectComponents y = direct_components(s.trb, s.trd, m.y, 0);
        d.forward[i] = {x.forward, y.forward};
        d.backward[i] = {x.backward, y.backward};
        possible = pair_in_window({d.forward[i], d.backward[i]}, c);
    }
    if (!possible) {
        c->best_cost[0] = SEARCH_NO_COST;
        set_window(c, EMPTY_WINDOW);
    }
    return possible;
}

// One direction's integer search from its candidates; lowers best.
void search_bvop_single_direction(BvopSearch &s, int mb_x, int mb_y, int mode, MotionVector predictor,
                                  MotionVector direct_vector, Search *c, int32_t *best) {
    // Refinement of the previous macroblock may have left the flag at 1, while this search works
    // in half-sample units.
    c->search_in_quarter = 0;
    c->best_cost[0] = SEARCH_NO_COST;
    c->predictor[0] = predictor;
    set_window(c, search_window(c, 16 * mb_x, 16 * mb_y, 16, false));

    const bool fwd = mode == MB_TYPE_FORWARD;
    const int columns = s.search.geometry.mb_columns;
    const Macroblock *mbs = s.frame->macroblocks;
    const auto neighbour = [&](bool exists, int x, int y) {
        return exists ? (fwd ? mbs[y * columns + x].vectors[0] : mbs[y * columns + x].back_vectors[0])
                      : MotionVector{0, 0};
    };
    // Start points in half-sample units: the predictor, zero, the direct vector of the zero delta,
    // then the neighbours above right, above, left and above left. In raster order these
    // neighbours are already decided. One outside the picture counts as zero, which the duplicate
    // test then drops.
    const MotionVector candidates[7] = {
        s.quarter_pel ? halved(predictor) : predictor,
        {0, 0},
        s.quarter_pel ? halved(direct_vector) : direct_vector,
        neighbour(mb_y > 0 && mb_x + 1 < columns, mb_x + 1, mb_y - 1),
        neighbour(mb_y > 0, mb_x, mb_y - 1),
        neighbour(mb_x > 0, mb_x - 1, mb_y),
        neighbour(mb_y > 0 && mb_x > 0, mb_x - 1, mb_y - 1),
    };
    c->best_vector[0] = {0, 0};
    c->improved_direction = 0;
    check_start_candidates(c, candidates, 0, 7, INT32_MIN, eval_candidate_16x16);
    if (c->best_cost[0] > 512)
        search_from_candidates(c, candidates, 7, s.flags & SEARCH_SQUARE_16, s.flags & SEARCH_DIAMOND_DIAGONAL_16,
                               eval_candidate_16x16);
    // The quarter-sample vector of a search that is not refined.
    c->best_qpel_vector[0] = doubled(c->best_vector[0]);
    *best = std::min(*best, c->best_cost[0]);
}

// Sub-sample refinement of one direction; lowers best.
void refine_bvop_subpel(BvopSearch &s, int mb_x, int mb_y, Search *c, int32_t *best) {
    const uint32_t flags = s.flags;
    const SubsampleSteps steps{(flags & SEARCH_HALF_REFINE_16) != 0, (flags & SEARCH_QUARTER_REFINE_16) != 0,
                               (flags & SEARCH_QUARTER_REFINE_16) != 0, (flags & SEARCH_FAST_QUARTER_16) != 0};
    search_subsample(c, 16 * mb_x, 16 * mb_y, 16, steps, eval_candidate_16x16);
    *best = std::min(*best, c->best_cost[0]);
}

// The interpolated pair from the two directions' vectors, refined one
// half sample at a time and, in quarter-sample layers, by quarter rings.
void search_interpolated(BvopSearch &s, int mb_x, int mb_y, int32_t *best) {
    Search *c = &s.interpolate;
    const FrameGeometry &g = s.search.geometry;
    c->search_in_quarter = 0;
    c->predictor[0] = s.forward_predictor;
    c->predictor[1] = s.backward_predictor;
    const auto window = [&](int fcode, bool quarter_units) {
        return block_window(g, 16 * mb_x, 16 * mb_y, 16, quarter_units ? 2 : 1,
                            fcode_range(fcode, s.quarter_pel, quarter_units));
    };
    const SearchWindow fw = window(s.search.fcode_forward, false), bw = window(s.search.fcode_backward, false);
    // The pair is clamped so that both vectors are in range before the first check, which tests
    // only the forward one.
    c->best_vector[0] = clamped(s.forward.best_vector[0], fw);
    c->best_vector[1] = clamped(s.backward.best_vector[0], bw);
    // Without these a quarter-sample layer that returns early would store an older pair, as
    // store_bvop_mode reads best_qpel_vector there.
    c->best_qpel_vector[0] = doubled(c->best_vector[0]);
    c->best_qpel_vector[1] = doubled(c->best_vector[1]);
    set_window(c, fw);
    eval_interpolated_candidate(c->best_vector[0].x, c->best_vector[0].y, c, 1);
    *best = std::min(*best, c->best_cost[0]);

    const int32_t cost = c->best_cost[0];
    // best already includes this pair's own cost. The strict form refines only when the pair is at
    // least as cheap as everything so far; the other allows almost an eighth more: with best at
    // 800 a cost of 899 is refined and 900 is not.
    const bool refine = (s.flags & SEARCH_BVOP_INTERPOLATE_STRICT) ? cost <= *best : cost < *best + (*best >> 3);
    if (!refine) return;
    // Alternates between the two vectors until a full round improves neither. The four neighbours
    // are taken around the vector as it was at the start of its turn. The loop ends because each
    // improvement strictly lowers best_cost[0].
    do {
        c->improved_direction = 0;
        for (int which = 1; which <= 2; ++which) {
            set_window(c, which == 1 ? fw : bw);
            const MotionVector v = c->best_vector[which - 1];
            eval_interpolated_candidate(v.x + 1, v.y, c, which);
            eval_interpolated_candidate(v.x, v.y + 1, c, which);
            eval_interpolated_candidate(v.x - 1, v.y, c, which);
            eval_interpolated_candidate(v.x, v.y - 1, c, which);
        }
        set_window(c, fw);
    } while (c->improved_direction);
    if (s.quarter_pel) {
        c->search_in_quarter = 1;
        c->best_qpel_vector[0] = doubled(c->best_vector[0]);
        c->best_qpel_vector[1] = doubled(c->best_vector[1]);
        if (s.flags & SEARCH_QUARTER_REFINE_16) {
            set_window(c, window(s.search.fcode_forward, true));
            // The last argument reaches the check as which: 1 moves the forward vector, 2 the
            // backward one, each in its own window. The backward ring is measured against the
            // forward vector that the first ring settled on.
            pattern_ring(c->best_qpel_vector[0].x, c->best_qpel_vector[0].y, c, eval_interpolated_candidate, 1);
            set_window(c, window(s.search.fcode_backward, true));
            pattern_ring(c->best_qpel_vector[1].x, c->best_qpel_vector[1].y, c, eval_interpolated_candidate, 2);
        }
    }
    *best = std::min(*best, c->best_cost[0]);
}

// The delta search of direct mode around the zero delta; lowers best.
void search_direct_delta(BvopSearch &s, const Macroblock *col, int32_t *best) {
    Search *c = &s.direct;
    const CandidateCheck check =
        col->mb_type == MB_TYPE_INTER4V ? eval_direct_candidate_4v : eval_direct_candidate_1v;
    c->search_in_quarter = 0;
    pattern_search({0, 0}, c, s.flags & SEARCH_SQUARE_16, s.flags & SEARCH_DIAMOND_DIAGONAL_16, 0xFF, check);
    c->search_in_quarter = s.quarter_pel;
    if (s.quarter_pel) {
        // Costs from the rounded vectors of the first pass do not compare with those at
        // quarter-sample precision. The winner is checked again from no cost, which gives the ring
        // after it a base measured in the same way.
        c->best_cost[0] = SEARCH_NO_COST;
        check(c->best_vector[0].x, c->best_vector[0].y, c, 0xFF);
    }
    pattern_ring(c->best_vector[0].x, c->best_vector[0].y, c, check, 0);
    *best = std::min(*best, c->best_cost[0]);
}

// The mode of the smallest cost after the mode biases; direct wins ties.
int choose_mode(const BvopSearch &s, bool direct_possible, int64_t *chosen_cost) {
    const int64_t l = s.direct.mv_weight_16x16;
    struct Choice {
        int mode;
        int64_t cost;
    };
    // The biases rise from direct (1 weight) over interpolate (2) and backward (3) to forward (4).
    // With weight 10, direct at 500 and interpolate at 490 both reach 510 and direct stays,
    // because only a smaller cost replaces it. The sums are 64-bit, so adding a bias to
    // SEARCH_NO_COST does not overflow.
    const Choice choices[4] = {{MB_TYPE_DIRECT, s.direct.best_cost[0] + l},
                               {MB_TYPE_BACKWARD, s.backward.best_cost[0] + 3 * l},
                               {MB_TYPE_FORWARD, s.forward.best_cost[0] + 4 * l},
                               {MB_TYPE_INTERPOLATE, s.interpolate.best_cost[0] + 2 * l}};
    Choice chosen = choices[direct_possible ? 0 : 1];
    for (const Choice &c : choices)
        if (c.mode != MB_TYPE_DIRECT && c.cost < chosen.cost) chosen = c;
    *chosen_cost = chosen.cost;
    return chosen.mode;
}

// Decides one macroblock in steps, with best carrying the lowest cost so far: the zero delta of
// direct mode, the two single directions, their refinement, the interpolated pair, then the direct
// delta search. Macroblocks have to come in raster order, since neighbours' vectors and the row's
// predictors feed the next one.
void search_macroblock(BvopSearch &s, int mb_x, int mb_y) {
    const int n = mb_y * s.search.geometry.mb_columns + mb_x;
    Macroblock *mb = &s.frame->macroblocks[n];
    EncoderMacroblock *state = &s.frame->mb_states[n];
    const Macroblock *col = &s.future->macroblocks[n];
    mb->mb_type = MB_TYPE_UNDECIDED;
    if (s.future->vop_coding_type != CODING_TYPE_S && col->mb_type == MB_TYPE_SKIPPED) {
        // Not coded, as its co-located macroblock: forward at the zero vector.
        mb->mb_type = MB_TYPE_SKIPPED;
        state->cost = 0;
        mb->cbp = 0;
        for (int i = 0; i < 4; ++i)
            mb->vectors[i] = mb->back_vectors[i] = mb->qpel_vectors[i] = state->back_qpel_vectors[i] = {0, 0};
        return;
    }
    point_at_macroblock(s, mb_x, mb_y, col);
    const int64_t q = s.quantiser;
    Search *direct = &s.direct;

    int32_t best = SEARCH_NO_COST, skip_sad = SEARCH_NO_COST;
    const bool direct_possible = set_direct_vectors(s, mb_x, mb_y, col);
    if (direct_possible) {
        direct->search_in_quarter = s.quarter_pel;
        for (int i = 1; i <= 4; ++i) direct->best_cost[i] = SEARCH_NO_COST;
        eval_direct_candidate_4v(0, 0, direct, 0xFF);
        const int32_t *blocks = direct->best_cost + 1;
        const int32_t largest = *std::max_element(blocks, blocks + 4);
        const bool chroma_fails = s.search.chroma_in_cost && direct->chroma.sad >= 22 * q;
        // Four times the largest block SAD is an upper bound for the luma SAD, so one bad block
        // counts against the whole: SADs of 10, 10, 10 and 40 give 160, not 70. With quantiser 5,
        // a largest SAD of up to 29 and a passing chroma test end the search here.
        skip_sad = chroma_fails ? SEARCH_NO_COST : 4 * largest;
        if (largest < 6 * q && accept_direct_skip(mb, state, direct)) {
            state->cost = 4 * largest;
            mb->cbp = 0;
            return;
        }
        const DirectPair zero = direct_pair(s.direct_vectors, 0, direct->best_vector[0]);
        direct->best_vector[1] = zero.forward;
        direct->best_vector[2] = zero.backward;
        best = direct->best_cost[0];
    }

    search_bvop_single_direction(s, mb_x, mb_y, MB_TYPE_FORWARD, s.forward_predictor, direct->best_vector[1],
                                 &s.forward, &best);
    search_bvop_single_direction(s, mb_x, mb_y, MB_TYPE_BACKWARD, s.backward_predictor, direct->best_vector[2],
                                 &s.backward, &best);
    // The limit is fixed before either refinement, so a gain in the forward direction does not
    // shut out the backward one. With best at 600 the loose form refines directions costing up to
    // 900.
    const int32_t limit = (s.flags & SEARCH_BVOP_REFINE_STRICT) ? best : best + (best >> 1);
    if (s.forward.best_cost[0] <= limit) refine_bvop_subpel(s, mb_x, mb_y, &s.forward, &best);
    if (s.backward.best_cost[0] <= limit) refine_bvop_subpel(s, mb_x, mb_y, &s.backward, &best);
    search_interpolated(s, mb_x, mb_y, &best);

    const int32_t direct_threshold = (s.flags & SEARCH_BVOP_DIRECT_STRICT) ? 1000 : 750;
    if (direct_possible && direct->best_cost[0] <= 2 * int64_t(best) && best > direct_threshold)
        search_direct_delta(s, col, &best);

    // A direct skip when direct mode is nearly as good as the best.
    if (skip_sad < 40 * q && uint64_t(best) * 100 / (uint64_t(skip_sad) + 1) > 50) {
        // Reached, for instance, with best 300 and skip_sad 500, where 30000 / 501 gives 59. The
        // delta search may have left another delta's chroma SAD in the cache, and
        // accept_direct_skip would judge that one when chroma is in the cost.
        direct->chroma.sad = 0; // the chroma passed with the zero delta
        if (accept_direct_skip(mb, state, direct)) {
            state->cost = skip_sad;
            mb->cbp = 0;
            return;
        }
    }

    const bool four = col->mb_type == MB_TYPE_INTER4V;
    if (s.frame->picture_flags & PICTURE_FLAG_RD_BVOP) {
        rd_decide_bvop_mode(direct, &s.backward, &s.forward, &s.interpolate, mb, state, col, &s.forward_predictor,
                            &s.backward_predictor, mb_x, mb_y, best);
    } else {
        int64_t cost;
        const int mode = choose_mode(s, direct_possible, &cost);
        state->cost = int32_t(cost);
        mb->cbp = 0x3F;
        store_bvop_mode(mode, direct, &s.forward, &s.backward, &s.interpolate, mb, state, four, s.quarter_pel,
                        &s.forward_predictor, &s.backward_predictor);
    }

    // Read back from mb, as the mode step may have changed the type. Direct modes add nothing to
    // the magnitudes: their vectors are derived, so the frame's fcodes need not cover them.
    const int type = mb->mb_type;
    if (type == MB_TYPE_FORWARD || type == MB_TYPE_INTERPOLATE)
        s.forward_magnitude =
            std::max(s.forward_magnitude, vector_magnitude(s.quarter_pel ? mb->qpel_vectors[0] : mb->vectors[0]));
    if (type == MB_TYPE_BACKWARD || type == MB_TYPE_INTERPOLATE)
        s.backward_magnitude = std::max(
            s.backward_magnitude, vector_magnitude(s.quarter_pel ? state->back_qpel_vectors[0] : mb->back_vectors[0]));
}

} // namespace

void search_bvop_motion(EncoderInstance *in, EncoderFrame *b, const EncoderFrame *forward, const EncoderFrame *future) {
    BvopSearch s{};
    s.in = in;
    s.frame = b;
    s.future = future;
    s.forward_reference = frame_reference(*forward);
    s.backward_reference = frame_reference(*future);
    // With forward at time 10, this frame at 12 and future at 16, trf is 4, trd 6 and trb 2.
    // Direct mode is dropped for the whole frame unless this frame lies between its references,
    // ends included, and future is later than forward.
    const int64_t trf = future->vop_time - b->vop_time, trd = future->vop_time - forward->vop_time;
    s.trd = trd;
    s.trb = trd - trf;
    s.direct_in_frame = trd > 0 && s.trb >= 0 && s.trb <= trd;
    s.flags = b->search_flags;
    s.quantiser = std::clamp(b->quantiser, 1, 31);
    s.quarter_pel = (in->layer_flags & LAYER_FLAG_QUARTER_PEL) ? 1 : 0;
    // The search range comes from the future reference's fcode. It is provisional: after the last
    // macroblock both fcodes are set from the largest vectors chosen.
    s.fcode = std::clamp(future->fcode_forward, 1, 7);
    b->fcode_forward = b->fcode_backward = s.fcode;

    SearchFrame &f = s.search;
    load_search_kernels(&f.kernels);
    f.geometry = in->geometry;
    f.stride = in->geometry.padded_width;
    // Both directions get the same value; eval_interpolated_candidate relies on this when it
    // prices the backward vector with fcode_forward.
    f.fcode_forward = f.fcode_backward = s.fcode;
    f.quarter_pel = s.quarter_pel;
    f.rounding = 0;
    f.chroma_in_cost = (s.flags & SEARCH_CHROMA_B) ? 1 : 0;
    f.scratch = in->search_scratch;
    QpelBlockCache qpel_cache;
    qpel_cache_reset(&qpel_cache, f.scratch, f.stride, search_scratch_bytes(f.stride));
    // The cache is a local that the SearchFrame points to, so no Search built on it may outlive
    // this function.
    f.qpel_cache = &qpel_cache;

    alignas(64) int16_t coeff[192];
    s.rd.coeff = coeff;
    s.rd.quantiser = s.quantiser;
    s.rd.quant_squared = s.quantiser * s.quantiser;
    s.rd.h263_quant = (in->layer_flags & LAYER_FLAG_MPEG_QUANT) ? 0 : 1;
    s.rd.quant_matrices = in->quant_matrices;
    Search base{};
    base.frame = &f;
    base.rd = &s.rd;
    base.direct = &s.direct_vectors;
    s.direct = s.forward = s.backward = s.interpolate = base;

    for (int y = 0; y < in->geometry.mb_rows; ++y) {
        // Vector prediction starts afresh at each row's left edge; vectors of the row above reach
        // this one only as search candidates.
        s.forward_predictor = s.backward_predictor = {0, 0};
        for (int x = 0; x < in->geometry.mb_columns; ++x) search_macroblock(s, x, y);
    }
    b->fcode_forward = fcode_for_range(s.forward_magnitude);
    b->fcode_backward = fcode_for_range(s.backward_magnitude);
}

} // namespace qelt
