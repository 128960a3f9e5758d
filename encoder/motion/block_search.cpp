// The block search of the P and the B estimation.
#include "encoder/motion/block_search.h"

#include <algorithm>

namespace qelt {

namespace {

[[gnu::always_inline]] inline const uint8_t *block_16x16(int x, int y, Search *s) {
    return s->search_in_quarter ? qpel_search_block_16x16(x, y, 0, s)
                                : half_sample_block(s->ref[0].luma, {x, y}, s->frame->stride);
}

// Entry 0 of the bests for the 16x16 cost of (x, y): with chroma in the cost
// a candidate already no better is dropped, others pay their chroma SAD.
[[gnu::always_inline]] inline void keep_16x16(int x, int y, int32_t cost, Search *s, int direction) {
    if (s->frame->chroma_in_cost) {
        if (cost >= s->best_cost[0]) return;
        // chroma_vector_of takes half-sample components, so a quarter-sample candidate is halved
        // first.
        const MotionVector w = chroma_vector_of(s->search_in_quarter ? halved({x, y}) : MotionVector{x, y});
        cost += chroma_sad_for_vector(w.x, w.y, s);
    }
    // The test is strict, so of two positions with equal cost the one checked first stays, along
    // with its improved_direction.
    if (cost < s->best_cost[0]) {
        s->best_cost[0] = cost;
        (s->search_in_quarter ? s->best_qpel_vector : s->best_vector)[0] = {x, y};
        s->improved_direction = direction;
    }
}

} // namespace

void eval_candidate_16x16(int x, int y, Search *s, int direction) {
    if (!in_search_window(x, y, s)) return;
    const SearchFrame &f = *s->frame;
    const uint32_t sad = f.kernels.sad16(s->cur_luma, block_16x16(x, y, s), f.stride, SEARCH_NO_COST);
    // Vector bits and chroma only add to the SAD.
    if (int64_t(sad) >= s->best_cost[0]) return;
    keep_16x16(x, y, int32_t(sad) + s->mv_weight_16x16 * candidate_vector_bits(x, y, s), s, direction);
}

// Takes no early exit on the 16x16 SAD, unlike eval_candidate_16x16: a position that loses for the
// whole macroblock can still give one 8x8 block its best vector, so the four block tests have to
// run.
void eval_candidate_16x16_split(int x, int y, Search *s, int direction) {
    if (!in_search_window(x, y, s)) return;
    const SearchFrame &f = *s->frame;
    int32_t blocks[4];
    const uint32_t sad = f.kernels.sad16_split(s->cur_luma, block_16x16(x, y, s), f.stride, blocks);
    const int32_t bits = candidate_vector_bits(x, y, s);
    blocks[0] += s->mv_weight_8x8 * bits;
    keep_16x16(x, y, int32_t(sad) + s->mv_weight_16x16 * bits, s, direction);
    MotionVector *vectors = s->search_in_quarter ? s->best_qpel_vector : s->best_vector;
    for (int k = 0; k < 4; ++k)
        if (blocks[k] < s->best_cost[1 + k]) {
            s->best_cost[1 + k] = blocks[k];
            vectors[1 + k] = {x, y};
        }
}

void eval_candidate_8x8(int x, int y, Search *s, int direction) {
    if (!in_search_window(x, y, s)) return;
    const SearchFrame &f = *s->frame;
    const uint8_t *block = s->search_in_quarter ? qpel_search_block_8x8(x, y, 0, 0, s)
                                                : half_sample_block(s->ref[0].luma, {x, y}, f.stride);
    const uint32_t sad = f.kernels.sad8(s->cur_luma, block, f.stride);
    if (int64_t(sad) >= s->best_cost[0]) return;
    const int32_t cost = int32_t(sad) + s->mv_weight_8x8 * candidate_vector_bits(x, y, s);
    if (cost < s->best_cost[0]) {
        s->best_cost[0] = cost;
        (s->search_in_quarter ? s->best_qpel_vector : s->best_vector)[0] = {x, y};
        s->improved_direction = direction;
    }
}

void search_quarter_steps(Search *s, int px, int py, int size, const SubsampleSteps &steps, CandidateCheck check) {
    const auto double_vectors = [s] {
        for (int k = 0; k < 5; ++k) s->best_qpel_vector[k] = doubled(s->best_vector[k]);
    };
    // Without this first doubling, a search that runs no later stage would keep the quarter-sample
    // vectors of an earlier block. A half-sample (3, -2) becomes (6, -4).
    double_vectors();
    if (steps.two_best) {
        set_window(s, search_window(s, px, py, size, true));
        pattern_qpel_two_best(s, check, 0);
        return;
    }
    if (steps.quarter_stage && steps.half_ring) {
        // The half ring has to run before the window changes, because its positions are still in
        // half-sample units. It can move best_vector, so the doubled vectors are made afresh after
        // it.
        pattern_ring(s->best_vector[0].x, s->best_vector[0].y, s, check, 0);
        double_vectors();
    }
    set_window(s, search_window(s, px, py, size, true));
    if (!steps.quarter_stage) return;
    // best_cost[0] carries over from the half-sample search: the doubled vector names the same
    // position, so the quarter ring replaces it only with something cheaper. The flag stays set on
    // return, and a caller that reuses the Search for half-sample work has to clear it.
    s->search_in_quarter = 1;
    if (steps.quarter_ring) pattern_ring(s->best_qpel_vector[0].x, s->best_qpel_vector[0].y, s, check, 0);
}

} // namespace qelt
