// Rate-distortion mode decisions of P- and S-frame macroblocks.
#include <algorithm>
#include <cstddef>

#include "bitstream/vlc_tables.h"
#include "encoder/encoder.h"
#include "encoder/motion/pvop_search.h"
#include "encoder/motion/rd.h"
#include "encoder/motion/rd_costs.h"

namespace qelt {

namespace {

// Costs above this try intra: no intra macroblock costs less.
constexpr int32_t RD_INTRA_TRY_ABOVE = 384;

// The rate-distortion settings of the macroblock, from its quantiser.
void prepare_rd(Search *c, Macroblock *mb, uint32_t picture_flags) {
    // RdState is refilled for each macroblock, since the cost functions read the quantiser, the
    // scan and the weights from it.
    RdState &rd = *c->rd;
    // The clamp keeps the quantiser within 1..31, so quant_squared stays within 1..961 and can
    // serve as a divisor in rd_distortion.
    rd.quantiser = std::clamp(mb->quantiser, 1, 31);
    rd.quant_squared = rd.quantiser * rd.quantiser;
    rd.scan_table = SCAN_ORDERS[(picture_flags & PICTURE_FLAG_ALTERNATE_SCAN) ? 2 : 0];
    // All six blocks start with the weight of one bit. With quantiser 4 and a squared error of
    // 100, the distortion is 16 * 100 / 16 = 100, as much as about six bits.
    std::fill(rd.distortion_weight, rd.distortion_weight + 6, RD_BIT_COST);
    // store_choice sets mcsel to 1 for global motion but leaves it alone for one or four vectors,
    // so those modes depend on this reset.
    mb->mcsel = 0;
}

// The search's vectors become the start vectors and its costs are dropped.
void begin_rd_stages(Search *c, MotionVector start[5]) {
    // Entry 0 is the whole macroblock, 1..4 its blocks. The costs held here are SAD costs, in
    // another unit than the rate-distortion ones, so they must not compete with them; with
    // SEARCH_NO_COST the first candidate checked wins. A caller that still needs the old costs has
    // to copy them beforehand.
    for (int k = 0; k < 5; ++k) {
        start[k] = c->frame->quarter_pel ? c->best_qpel_vector[k] : c->best_vector[k];
        c->best_cost[k] = SEARCH_NO_COST;
    }
}

// The decision as it grows from stage to stage. gmc counts only while mode is MB_TYPE_INTER: it
// may stay true after four vectors or intra have won, and store_choice then ignores it.
struct Choice {
    int32_t mode = MB_TYPE_INTER;
    bool gmc = false;
    int cbp = 0;
};

// The one-vector candidate refined and, in S-frames, global motion: the
// cost of the cheaper, best_cost[0] holding it.
int32_t one_vector_or_gmc(Search *c, int mb_x, int mb_y, uint32_t flags, const PlanarImage *gmc_picture,
                          int coding_type, Choice *choice, MotionVector start[5]) {
    begin_rd_stages(c, start);
    int32_t cost = rd_refine_inter_16x16(c, mb_x, mb_y, flags);
    // Taken before rd_cost_gmc runs, because best_cbp is read again below as the coded blocks of
    // the global-motion prediction.
    choice->cbp = c->best_cbp;
    if (coding_type == CODING_TYPE_S) {
        cost += RD_BIT_COST; // the mcsel bit that global motion pays too
        c->best_cost[0] = cost;
        const int32_t g = rd_cost_gmc(c, gmc_picture, mb_x, mb_y);
        // On a tie the one-vector candidate stays.
        if (g < cost) {
            cost = g;
            choice->gmc = true;
            choice->cbp = c->best_cbp;
            c->best_cost[0] = g;
        }
    }
    return cost;
}

// Four vectors in place of the choice when they cost less than *cost.
bool four_vectors_cheaper(Search *c, Macroblock *mb, EncoderMacroblock *state, const Macroblock *macroblocks, int mb_x,
                          int mb_y, uint32_t flags, const MotionVector start[5], int32_t *cost, Choice *choice) {
    // The block vectors and deltas go into mb even when four vectors lose; store_choice then
    // overwrites the vectors with those of the winning mode.
    const int32_t f = rd_cost_inter4v(c, mb, state, macroblocks, mb_x, mb_y, flags, start);
    if (f >= *cost) return false;
    *cost = f;
    choice->mode = MB_TYPE_INTER4V;
    choice->cbp = c->best_cbp;
    c->best_cost[0] = f;
    return true;
}

// The costs of the left, above and above-right macroblocks: the smallest
// when one of them is intra, else the largest; 0 in the first row and
// column. The last column has only the left and the above one.
int32_t neighbour_cost(const Macroblock *macroblocks, const EncoderMacroblock *states, int mb_x, int mb_y,
                       int mb_columns) {
    // A cost of 0 here makes the gated decision's test sc < 0 fail for any non-negative cost, so
    // the first row and column take the rate-distortion path.
    if (mb_x == 0 || mb_y == 0) return 0;
    const ptrdiff_t here = mb_x + ptrdiff_t(mb_y) * mb_columns;
    // The -1 marks the above-right neighbour as absent in the last column, where its index would
    // fall on the first macroblock of the current row. With inter neighbours costing 300, 500 and
    // 800 the result is 800.
    const ptrdiff_t neighbours[3] = {here - 1, here - mb_columns, mb_x + 1 < mb_columns ? here - mb_columns + 1 : -1};
    bool intra = false;
    int32_t smallest = INT32_MAX, largest = INT32_MIN;
    for (const ptrdiff_t n : neighbours) {
        if (n < 0) continue;
        intra |= macroblocks[n].mb_type == MB_TYPE_INTRA;
        smallest = std::min(smallest, states[n].cost);
        largest = std::max(largest, states[n].cost);
    }
    return intra ? smallest : largest;
}

void store_vectors(Macroblock *mb, MotionVector v, MotionVector q) {
    std::fill(mb->vectors, mb->vectors + 4, v);
    std::fill(mb->qpel_vectors, mb->qpel_vectors + 4, q);
}

// Stores the choice with its cost (cbp too when store_cbp); mb_type last.
void store_choice(const Search *c, Macroblock *mb, EncoderMacroblock *state, const Choice &choice, int32_t cost,
                  bool store_cbp) {
    const bool quarter = c->frame->quarter_pel != 0;
    // Neither mode carries a vector, so zeros replace whatever a search or four-vector stage left
    // in mb.
    if (choice.mode == MB_TYPE_INTRA || choice.mode == MB_TYPE_SKIPPED) {
        store_vectors(mb, {0, 0}, {0, 0});
        std::fill(state->block_costs, state->block_costs + 4, 0);
        state->cost = 0;
        mb->mcsel = 0;
        mb->cbp = 0;
        mb->mb_type = choice.mode;
        return;
    }
    // All four entries get the macroblock's cost, replacing the block costs that rd_cost_inter4v
    // may have written.
    std::fill(state->block_costs, state->block_costs + 4, cost);
    state->cost = cost;
    if (choice.mode == MB_TYPE_INTER && choice.gmc) {
        mb->mcsel = 1;
        const MotionVector g = mb->gmc_vector;
        if (quarter)
            store_vectors(mb, halved(g), g);
        else
            std::fill(mb->vectors, mb->vectors + 4, g);
    } else if (choice.mode == MB_TYPE_INTER) {
        // The delta must be in the units of the predictor, so v is the quarter-sample vector in
        // quarter-sample mode; mb->vectors still gets the coarser one.
        const MotionVector v = quarter ? c->best_qpel_vector[0] : c->best_vector[0];
        if (quarter)
            store_vectors(mb, c->best_vector[0], v);
        else
            std::fill(mb->vectors, mb->vectors + 4, v);
        mb->vector_deltas[0] = difference(v, c->predictor[0]);
    }
    // Four vectors keep the block vectors and deltas of rd_cost_inter4v.
    if (store_cbp) mb->cbp = choice.cbp;
    mb->mb_type = choice.mode;
}

void decide_pvop_mode(Search *c, Macroblock *mb, EncoderMacroblock *state, const Macroblock *macroblocks, int mb_x,
                      int mb_y, uint32_t search_flags, uint32_t picture_flags, const PlanarImage *gmc_picture,
                      int coding_type) {
    // Four vectors are tried only without a quantiser change, as the four-vector macroblock type
    // has no room for dquant.
    const bool four = (picture_flags & PICTURE_FLAG_FOUR_VECTORS) && mb->dquant == 0;
    prepare_rd(c, mb, picture_flags);
    Choice choice;
    MotionVector start[5];
    int32_t cost = one_vector_or_gmc(c, mb_x, mb_y, search_flags, gmc_picture, coding_type, &choice, start);
    if (four) four_vectors_cheaper(c, mb, state, macroblocks, mb_x, mb_y, search_flags, start, &cost, &choice);
    if (cost > RD_INTRA_TRY_ABOVE) {
        // Intra is costed last and must be strictly cheaper than the best inter candidate.
        const int32_t j = rd_cost_intra(c, mb, mb_x, mb_y);
        if (j < cost) {
            choice.mode = MB_TYPE_INTRA;
            choice.cbp = c->best_cbp;
            c->best_cost[0] = j;
        }
    }
    store_choice(c, mb, state, choice, 0, true);
}

void decide_pvop_mode_gated(Search *c, Macroblock *mb, EncoderMacroblock *state, const Macroblock *macroblocks,
                            const EncoderMacroblock *states, int mb_x, int mb_y, uint32_t search_flags,
                            uint32_t picture_flags, const PlanarImage *current, const PlanarImage *reference,
                            const PlanarImage *gmc_picture, int coding_type) {
    const int columns = c->frame->geometry.mb_columns;
    const bool four = (picture_flags & PICTURE_FLAG_FOUR_VECTORS) && mb->dquant == 0;
    const bool skip_allowed = coding_type == CODING_TYPE_P && mb->dquant == 0;
    prepare_rd(c, mb, picture_flags);
    const int q = c->rd->quantiser;
    Choice choice;

    // Both sums are read before any stage runs, because begin_rd_stages drops the costs. The sum
    // of the four blocks is 64-bit, since it may exceed int32_t when entries are very large.
    const int32_t m = c->best_cost[0];
    const int64_t o = int64_t(c->best_cost[1]) + c->best_cost[2] + c->best_cost[3] + c->best_cost[4];
    // Skips when state->cost is small and the search gained less than about half on it. With
    // quantiser 4 the cost must be below 80; at 59, a best cost of 31 gives 3100 / 60 = 51 and
    // passes, while 30 gives 50 and does not. The + 1 prevents a division by zero. Chroma is
    // tested separately only when the costs do not already include it.
    if (skip_allowed && state->cost < 20 * q && int64_t(m) * 100 / (int64_t(state->cost) + 1) > 50 &&
        (c->frame->chroma_in_cost || chroma_allows_skip(current, reference, mb_x, mb_y, c->frame->stride / 2, q))) {
        choice.mode = MB_TYPE_SKIPPED;
        store_choice(c, mb, state, choice, 0, false);
        return;
    }

    // sc: the SAD cost of the choice; r: its rate-distortion cost, once the
    // stages have run.
    int32_t sc = m, r = 0;
    bool have_rd = false;
    MotionVector start[5];
    // With a one-vector cost of 1000, a block sum of 1076 rules four vectors out for good, while
    // 1075 still runs the rate-distortion stages at once.
    if (int64_t(m) + 75 < o) {
        // Four vectors are clearly worse.
        if (coding_type == CODING_TYPE_S) {
            const int32_t g = gmc_sad(c, gmc_picture, mb_x, mb_y);
            if (g <= sc) {
                sc = g;
                choice.gmc = true;
            }
        }
    } else {
        // Kept because one_vector_or_gmc resets best_cost, while sc must remain a SAD cost.
        int32_t saved[5];
        std::copy(c->best_cost, c->best_cost + 5, saved);
        have_rd = true;
        r = one_vector_or_gmc(c, mb_x, mb_y, search_flags, gmc_picture, coding_type, &choice, start);
        sc = saved[0];
        // The global-motion cost found by the stage is a rate-distortion cost, so its SAD is
        // measured anew.
        if (choice.gmc) sc = gmc_sad(c, gmc_picture, mb_x, mb_y);
        if (four && four_vectors_cheaper(c, mb, state, macroblocks, mb_x, mb_y, search_flags, start, &r, &choice))
            sc = saved[1] + saved[2] + saved[3] + saved[4] + 2 * q;
    }

    // From here sc is compared only with SAD thresholds and neighbour costs, and r only with the
    // intra rate-distortion cost.
    if (sc < neighbour_cost(macroblocks, states, mb_x, mb_y, columns)) {
        // Intra by SAD thresholds.
        int32_t t = q <= 8 ? 450 : 100 * q - 350;
        // The threshold meets at 450 for quantiser 8 and grows by 100 a step: quantiser 10 gives
        // 650, or 570 with the macroblock above intra. Each intra neighbour makes intra easier to
        // choose.
        if (mb_y > 0 && mb[-columns].mb_type == MB_TYPE_INTRA) t -= 80;
        if (mb_x > 0 && mb[-1].mb_type == MB_TYPE_INTRA) t -= 80;
        if (c->frame->chroma_in_cost) t += 50;
        // The excess over the threshold must also beat the source block's own deviation, so a busy
        // block, costly to code as intra, stays inter.
        if (t < sc && sc - t > int32_t(c->frame->kernels.dev16(c->cur_luma, c->frame->stride))) {
            choice.mode = MB_TYPE_INTRA;
            // Later intra costs of the frame predict from these values.
            rd_save_intra_predictors(c, mb);
        }
        // No coded flags are taken from the stages on this path, so all six blocks are marked; for
        // intra, store_choice clears the value again.
        mb->cbp = 0x3F;
    } else {
        // A global-motion choice of the SAD costs stays whatever these find.
        if (!have_rd) r = one_vector_or_gmc(c, mb_x, mb_y, search_flags, gmc_picture, coding_type, &choice, start);
        const int32_t j = rd_cost_intra(c, mb, mb_x, mb_y);
        if (j < r) {
            c->best_cost[0] = j;
            choice.mode = MB_TYPE_INTRA;
        }
        mb->cbp = choice.cbp;
    }
    // The SAD cost is stored rather than r, so that neighbour_cost compares like with like for
    // later macroblocks.
    store_choice(c, mb, state, choice, sc, false);
}

} // namespace

// Runs the stages on one macroblock with a cache that lives only for this call.
void rd_decide_pvop_mode(Search *search, Macroblock *macroblocks, EncoderMacroblock *states, int mb_x, int mb_y,
                         uint32_t search_flags, uint32_t picture_flags, const PlanarImage *gmc_picture,
                         int coding_type) {
    const ptrdiff_t n = ptrdiff_t(mb_y) * search->frame->geometry.mb_columns + mb_x;
    RdCostCache cache;
    rd_cache_reset(&cache, search);
    decide_pvop_mode(search, macroblocks + n, states + n, macroblocks, mb_x, mb_y, search_flags, picture_flags,
                     gmc_picture, coding_type);
    // The cache is a local object, so the pointer to it must not outlive the call.
    search->rd->cache = nullptr;
}

void rd_decide_pvop_mode_gated(Search *search, Macroblock *macroblocks, EncoderMacroblock *states, int mb_x, int mb_y,
                               uint32_t search_flags, uint32_t picture_flags, const PlanarImage *current,
                               const PlanarImage *reference, const PlanarImage *gmc_picture, int coding_type) {
    // The macroblock pointer is passed inside the frame's array, which lets the decision reach the
    // left and above macroblocks by negative index.
    const ptrdiff_t n = ptrdiff_t(mb_y) * search->frame->geometry.mb_columns + mb_x;
    RdCostCache cache;
    rd_cache_reset(&cache, search);
    decide_pvop_mode_gated(search, macroblocks + n, states + n, macroblocks, states, mb_x, mb_y, search_flags,
                           picture_flags, current, reference, gmc_picture, coding_type);
    // Cleared on the skip path too, as the decision returns here in every case.
    search->rd->cache = nullptr;
}

} // namespace qelt
