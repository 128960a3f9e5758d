// Rate-distortion decision between the B-frame modes at the vectors the
// B search found.
#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "bitstream/vlc_tables.h"
#include "encoder/encoder.h"
#include "encoder/motion/bvop_search.h"
#include "encoder/motion/rd.h"
#include "encoder/motion/rd_costs.h"
#include "recon/vectors.h"

namespace qelt {

namespace {

// A B candidate's running cost: the first coded block, luma or chroma,
// also pays the bonus (the coded-block pattern and quantiser fields).
struct BvopTotal {
    int32_t total;
    // What is still owed for the coded-block fields; the first coded block clears it, so with 112
    // owed two coded blocks add 112 in all, and a candidate without coded blocks adds nothing.
    int32_t bonus;
    int cbp = 0;
    void add(const RdBlock &block, int bit) {
        total += block.cost();
        if (!block.coded) return;
        total += bonus;
        bonus = 0;
        cbp |= bit;
    }
};

constexpr int32_t BVOP_CODED_BONUS = 112;
// Direct macroblocks carry no quantiser field in MPEG-4, so they owe 16 less than the other modes.
constexpr int32_t DIRECT_CODED_BONUS = 96;

// Both chroma blocks of a bidirectional prediction (forward vector fw
// against ref_u/ref_v, backward bw against back_ref_u/back_ref_v), adding
// to t; false when t has reached limit after U.
bool add_bidir_chroma(Search *c, MotionVector fw, MotionVector bw, RdCodedRule rule, int32_t limit, BvopTotal *t) {
    const int cs = c->frame->stride / 2;
    // The one coding call reads both predictions, so the backward one gets scratch space of its
    // own, 16 bytes after the forward one.
    const RdBlock u = rd_code_bidir_block(
        c, c->cur_u, chroma_prediction(c->frame->kernels, c->ref[0].u, fw, cs, c->frame->rounding, c->frame->scratch),
        chroma_prediction(c->frame->kernels, c->ref[1].u, bw, cs, c->frame->rounding, c->frame->scratch + 16), cs,
        c->rd->distortion_weight[4], rule);
    t->add(u, 1 << 1);
    // Block costs are never negative, so V could not bring the total back below the limit.
    if (t->total >= limit) return false;
    const RdBlock v = rd_code_bidir_block(
        c, c->cur_v, chroma_prediction(c->frame->kernels, c->ref[0].v, fw, cs, c->frame->rounding, c->frame->scratch),
        chroma_prediction(c->frame->kernels, c->ref[1].v, bw, cs, c->frame->rounding, c->frame->scratch + 16), cs,
        c->rd->distortion_weight[5], rule);
    t->add(v, 1 << 0);
    // The total including V is not tested here; both callers compare it again before they accept
    // the mode.
    return true;
}

// Each evaluation starts with best_cost[0] = m, stops once its total
// reaches m, and improves the search only below m; it returns the
// search's best_cost[0].
int32_t evaluate_interpolate(Search *c, int mb_x, int mb_y) {
    const int32_t m = c->best_cost[0];
    const bool quarter = c->frame->quarter_pel != 0;
    // in_search_window compares raw components, so the window has to be in the same unit as the
    // vectors, quarter or half samples.
    set_window(c, search_window(c, 16 * mb_x, 16 * mb_y, 16, quarter));
    c->search_in_quarter = c->frame->quarter_pel;
    // This one record holds both vectors, entry 0 forward and entry 1 backward, each costed
    // against the predictor of the same index.
    const MotionVector *vectors = quarter ? c->best_qpel_vector : c->best_vector;
    const MotionVector f = vectors[0], b = vectors[1];
    if (!in_search_window(f.x, f.y, c)) return m;
    BvopTotal t{RD_BIT_COST * (vector_bits(f, c->predictor[0], c->frame->fcode_forward, 0) +
                               vector_bits(b, c->predictor[1], c->frame->fcode_forward, 0)) +
                    32,
                BVOP_CODED_BONUS};
    if (t.total >= m) return m;

    const ptrdiff_t stride = c->frame->stride;
    const uint8_t *fp, *bp;
    MotionVector fh = f, bh = b;
    if (quarter) {
        fp = qpel_search_block_16x16(f.x, f.y, 0, c);
        bp = qpel_search_block_16x16(b.x, b.y, 1, c);
        // Chroma vectors are derived from half-sample luma vectors, so quarter-sample ones are
        // halved first.
        fh = halved(f);
        bh = halved(b);
    } else {
        fp = half_sample_block(c->ref[0].luma, f, stride);
        bp = half_sample_block(c->ref[1].luma, b, stride);
    }
    // Luma blocks 0 to 3 take pattern bits 5 down to 2; U has bit 1 and V bit 0.
    for (int k = 0; k < 4; ++k) {
        const ptrdiff_t o = rd_luma_block_offset(k, stride);
        t.add(rd_code_bidir_block(c, c->cur_luma + o, fp + o, bp + o, int(stride), c->rd->distortion_weight[k],
                                  RdCodedRule::Bvop),
              1 << (5 - k));
        if (t.total >= m) return m;
    }
    if (!add_bidir_chroma(c, chroma_vector_of(fh), chroma_vector_of(bh), RdCodedRule::Bvop, m, &t)) return m;
    // V was added after the last test. The vectors need no storing, as they are the ones the
    // search already holds.
    if (t.total < m) {
        c->best_cost[0] = t.total;
        c->improved_direction = 1;
        c->best_cbp = t.cbp;
    }
    return c->best_cost[0];
}

// Costs direct mode at the delta in best_vector[0], which is the entry used in quarter-sample
// frames too. Unlike the other evaluations this one sets no window and relies on the one the
// direct search left in the record.
int32_t evaluate_direct(Search *c) {
    const int32_t m = c->best_cost[0];
    const bool quarter = c->frame->quarter_pel != 0;
    const MotionVector d = c->best_vector[0];
    c->search_in_quarter = c->frame->quarter_pel;
    // The delta is coded with fcode 1, and MV_CODE_BITS is read below at its absolute value, so
    // this range also keeps the index at 32 or less. Returning m unchanged makes the caller pass
    // the mode over.
    if (d.x < -32 || d.x > 31 || d.y < -32 || d.y > 31 || !c->direct || !c->direct->colocated) return m;
    BvopTotal t{RD_BIT_COST, DIRECT_CODED_BONUS};
    const ptrdiff_t stride = c->frame->stride;
    MotionVector forward_sum = {0, 0}, backward_sum = {0, 0};
    for (int i = 0; i < 4; ++i) {
        const DirectPair v = direct_pair(c->direct->forward[i], c->direct->backward[i], c->direct->colocated[i], d);
        // A single block with either vector outside the window rules out the whole mode, since one
        // delta serves all four blocks.
        if (!in_search_window(v.forward.x, v.forward.y, c) || !in_search_window(v.backward.x, v.backward.y, c))
            return m;
        const uint8_t *fp, *bp;
        MotionVector fh = v.forward, bh = v.backward;
        if (quarter) {
            // The block index makes this return the prediction of block i itself; the half-sample
            // branch has to add the block offset by hand.
            fp = qpel_search_block_8x8(v.forward.x, v.forward.y, i, 0, c);
            bp = qpel_search_block_8x8(v.backward.x, v.backward.y, i, 1, c);
            fh = halved(v.forward);
            bh = halved(v.backward);
        } else {
            const ptrdiff_t o = rd_luma_block_offset(i, stride);
            fp = half_sample_block(c->ref[0].luma, v.forward, stride) + o;
            bp = half_sample_block(c->ref[1].luma, v.backward, stride) + o;
        }
        // The sums are kept in half-sample units in both cases, because one chroma vector per
        // direction is derived from the four luma vectors.
        forward_sum = sum(forward_sum, fh);
        backward_sum = sum(backward_sum, bh);
        t.add(rd_code_bidir_block(c, c->cur_luma + rd_luma_block_offset(i, stride), fp, bp, int(stride),
                                  c->rd->distortion_weight[i], RdCodedRule::Direct),
              1 << (5 - i));
        if (t.total > m) return m;
    }
    const MotionVector fw = chroma_vector_of_sum(forward_sum), bw = chroma_vector_of_sum(backward_sum);
    if (!add_bidir_chroma(c, fw, bw, RdCodedRule::Direct, m, &t)) return m;
    // The delta, coded with fcode 1, unless the macroblock is direct-skipped.
    if (t.cbp || d.x || d.y)
        t.total += RD_BIT_COST * ((d.x != 0) + MV_CODE_BITS[std::abs(d.x)] + (d.y != 0) + MV_CODE_BITS[std::abs(d.y)]);
    // The delta bits can only be added once V is coded, as a macroblock with a zero delta and no
    // coded block does not pay them, so the total needs this last test.
    if (t.total < m) {
        c->best_cbp = t.cbp;
        c->improved_direction = 255;
        c->best_cost[0] = t.total;
        c->best_vector[0] = d;
    }
    return c->best_cost[0];
}

int32_t evaluate_single(Search *c, int mb_x, int mb_y, int direction) {
    set_window(c, search_window(c, 16 * mb_x, 16 * mb_y, 16, c->frame->quarter_pel != 0));
    c->search_in_quarter = c->frame->quarter_pel;
    // The vector is read from the list that rd_eval_bvop_single writes, so an accepted candidate
    // puts back the same value.
    const MotionVector v = c->frame->quarter_pel ? c->best_qpel_vector[0] : c->best_vector[0];
    rd_eval_bvop_single(v.x, v.y, c, direction);
    return c->best_cost[0];
}

} // namespace

// Every early return leaves the search untouched, so best_cost[0] still holds the value it had on
// entry and the caller sees no improvement.
void rd_eval_bvop_single(int x, int y, Search *search, int direction) {
    Search *c = search;
    if (!in_search_window(x, y, c)) return;
    const ptrdiff_t stride = c->frame->stride;
    const uint8_t *pred;
    MotionVector h = {x, y};
    if (c->search_in_quarter) {
        pred = qpel_search_block_16x16(x, y, 0, c);
        h = halved(h);
    } else {
        pred = half_sample_block(c->ref[0].luma, {x, y}, stride);
    }
    // The 48 stands for the backward mode code; rd_decide_bvop_mode adds one more RD_BIT_COST when
    // the candidate is forward.
    BvopTotal t{RD_BIT_COST * candidate_vector_bits(x, y, c) + 48, BVOP_CODED_BONUS};
    for (int k = 0; k < 4; ++k) {
        const ptrdiff_t o = rd_luma_block_offset(k, stride);
        t.add(rd_code_inter_block(c, c->cur_luma + o, pred + o, int(stride), c->rd->distortion_weight[k],
                                  RdCodedRule::Bvop),
              1 << (5 - k));
        if (t.total >= c->best_cost[0]) return;
    }
    const int cs = c->frame->stride / 2;
    const MotionVector w = chroma_vector_of(h);
    t.add(rd_code_inter_block(
              c, c->cur_u,
              chroma_prediction(c->frame->kernels, c->ref[0].u, w, cs, c->frame->rounding, c->frame->scratch), cs,
              c->rd->distortion_weight[4], RdCodedRule::Bvop),
          1 << 1);
    if (t.total >= c->best_cost[0]) return;
    t.add(rd_code_inter_block(
              c, c->cur_v,
              chroma_prediction(c->frame->kernels, c->ref[0].v, w, cs, c->frame->rounding, c->frame->scratch), cs,
              c->rd->distortion_weight[5], RdCodedRule::Bvop),
          1 << 0);
    if (t.total < c->best_cost[0]) {
        c->best_cost[0] = t.total;
        (c->search_in_quarter ? c->best_qpel_vector : c->best_vector)[0] = {x, y};
        c->improved_direction = direction;
        c->best_cbp = t.cbp;
    }
}

void rd_decide_bvop_mode(Search *direct, Search *backward, Search *forward, Search *interpolate, Macroblock *mb,
                         EncoderMacroblock *state, const Macroblock *colocated, MotionVector *forward_predictor,
                         MotionVector *backward_predictor, int mb_x, int mb_y, int best) {
    // Indexed by mode number.
    Search *const searches[4] = {direct, interpolate, backward, forward};
    RdState &rd = *direct->rd; // the four searches' own
    const uint32_t q = uint32_t(rd.quantiser);
    // The clamp keeps the divisor below from being zero.
    const uint32_t qc = uint32_t(std::clamp(colocated->quantiser, 1, 31));
    // Distortion weighs more the coarser this quantiser is against the colocated one: q 6 with qc
    // 2 gives 36 / 6, six times RD_BIT_COST, while 5 with 5 gives 25 / 30 of it.
    std::fill(rd.distortion_weight, rd.distortion_weight + 6, int32_t(RD_BIT_COST * q * q / (qc * (qc + 1))));
    rd.scan_table = SCAN_ORDERS[0];
    // A mode that is stored without having been costed keeps this pattern, every block coded.
    for (Search *c : searches) c->best_cbp = 0x3F;

    const bool direct_possible = direct_mode_possible(direct);
    // By SAD cost; modes of equal cost stay in the order of the list.
    struct Candidate {
        int mode;
        int32_t cost;
    };
    Candidate order[4] = {{MB_TYPE_DIRECT, direct->best_cost[0]},
                          {MB_TYPE_FORWARD, forward->best_cost[0]},
                          {MB_TYPE_BACKWARD, backward->best_cost[0]},
                          {MB_TYPE_INTERPOLATE, interpolate->best_cost[0]}};
    // Only a strictly larger cost moves back, which keeps ties in list order: direct 300, forward
    // 200, backward 200 and interpolate 100 become interpolate, forward, backward, direct.
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i + 1 < 4 - pass; ++i)
            if (order[i].cost > order[i + 1].cost) std::swap(order[i], order[i + 1]);
    // The list is sorted, so the n modes counted are its first n. The 64-bit product cannot
    // overflow for a very large best, and with best 0 no mode counts.
    int n = 0;
    for (const Candidate &m : order) n += int64_t(m.cost) < 2 * int64_t(best);

    // With at most one mode in range this choice stands uncosted, and the cost stored is 0.
    int chosen = order[0].mode;
    int32_t cost = 0;
    if (n > 1) {
        cost = SEARCH_NO_COST;
        chosen = MB_TYPE_DIRECT;
        for (int i = 0; i < n; ++i) {
            const int mode = order[i].mode;
            Search *c = searches[mode];
            // Each mode starts from the cheapest total so far, so it stops early once it cannot
            // win, and a refused mode returns a value that fails the test below.
            c->best_cost[0] = cost;
            int32_t r;
            if (mode == MB_TYPE_FORWARD)
                r = evaluate_single(c, mb_x, mb_y, 1) + RD_BIT_COST; // its longer mode code
            else if (mode == MB_TYPE_BACKWARD)
                r = evaluate_single(c, mb_x, mb_y, 1);
            else if (mode == MB_TYPE_INTERPOLATE)
                r = evaluate_interpolate(c, mb_x, mb_y);
            else
                r = evaluate_direct(c);
            // On equal totals the mode with the lower SAD cost stays, as it was costed first.
            if (r < cost) {
                cost = r;
                chosen = mode;
            }
        }
        // Nothing costed below the start: direct stands, unless the search
        // found it impossible; then the best by SAD.
        if (cost == SEARCH_NO_COST && chosen == MB_TYPE_DIRECT && !direct_possible) chosen = order[0].mode;
    }
    store_bvop_mode(chosen, direct, forward, backward, interpolate, mb, state, colocated->mb_type == MB_TYPE_INTER4V,
                    direct->frame->quarter_pel != 0, forward_predictor, backward_predictor);
    state->cost = cost;
    mb->cbp = searches[chosen]->best_cbp;
}

} // namespace qelt
