// The block search that the P- and the B-frame estimation share: the SAD
// candidate checks, the start candidates, the pattern search from their
// winner and the sub-sample steps after it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "encoder/encoder.h"
#include "encoder/motion/search.h"

namespace qelt {

// The planes of a reference frame at its picture origin, and the same at an
// offset of the luma and of the chroma planes.
inline SearchReference frame_reference(const EncoderFrame &f) {
    return {{f.picture.y_plane, f.halfpel_v.y_plane, f.halfpel_h.y_plane, f.halfpel_hv.y_plane},
            f.picture.u_plane,
            f.picture.v_plane};
}
inline SearchReference reference_at(const SearchReference &r, ptrdiff_t luma, ptrdiff_t chroma) {
    return {{r.luma[0] + luma, r.luma[1] + luma, r.luma[2] + luma, r.luma[3] + luma}, r.u + chroma, r.v + chroma};
}

// The SAD checks (the signature of CandidateCheck): the 16x16 SAD plus the
// weighted vector bits, with the chroma SAD when the frame has chroma in
// the cost; the split form also keeps the best of each 8x8 block in entries
// 1..4 (block 0 charged the vector bits); the 8x8 form for a block the
// search's pointers point at.
void eval_candidate_16x16(int x, int y, Search *search, int direction);
void eval_candidate_16x16_split(int x, int y, Search *search, int direction);
void eval_candidate_8x8(int x, int y, Search *search, int direction);

// Evaluates candidates[first..count), each with its index as direction and
// only when it differs from every candidate before it; stops as soon as
// best_cost[0] is at most stop and then returns true.
inline bool check_start_candidates(Search *search, const MotionVector *candidates, int first, int count, int32_t stop,
                                   CandidateCheck check) {
    for (int i = first; i < count; ++i) {
        if (std::any_of(candidates, candidates + i, [&](MotionVector v) { return same(v, candidates[i]); })) continue;
        check(candidates[i].x, candidates[i].y, search, i);
        if (search->best_cost[0] <= stop) return true;
    }
    return false;
}

// The pattern search (square, diamond with diagonals, or the diamond) from
// best_vector[0], in the directions that do not lead back from the winner
// of the candidates (candidate improved_direction) to one of them.
inline void search_from_candidates(Search *search, const MotionVector *candidates, int count, bool square,
                                   bool diagonal, CandidateCheck check) {
    const MotionVector winner = candidates[std::clamp(search->improved_direction, 0, count - 1)];
    pattern_search(search->best_vector[0], search, square, diagonal, direction_mask(winner, candidates, count), check);
}

// The sub-sample steps of a block search after its integer search.
// Quarter-sample layers: best_qpel_vector[0..4] := 2 best_vector[0..4];
// then with two_best pattern_qpel_two_best, else with quarter_stage the
// half-sample ring (half_ring, the vectors doubled again after it) and the
// quarter-sample ring (quarter_ring) in quarter units; the search ends in
// the quarter-sample window. Half-sample layers: the half-sample ring with
// half_ring.
struct SubsampleSteps {
    bool half_ring;
    bool quarter_stage;
    bool quarter_ring;
    bool two_best;
};
void search_quarter_steps(Search *search, int px, int py, int size, const SubsampleSteps &steps, CandidateCheck check);
inline void search_subsample(Search *search, int px, int py, int size, const SubsampleSteps &steps,
                             CandidateCheck check) {
    if (search->frame->quarter_pel)
        search_quarter_steps(search, px, py, size, steps, check);
    else if (steps.half_ring)
        pattern_ring(search->best_vector[0].x, search->best_vector[0].y, search, check, 0);
}

} // namespace qelt
