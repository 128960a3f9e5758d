// Frame-type decision: a coarse full-sample motion analysis of a picture
// against the newest reference, in 32x32 groups, that picks I, P or B.
#pragma once

#include <cstdint>

#include "encoder/encoder.h"
#include "encoder/motion/search.h"

namespace qelt {

// The three thresholds of the decision for frames_since_intra m,
// intra_period p, bvop_count n and the frame's bvop_sensitivity.
struct FrameTypeThresholds {
    int64_t intra; // texture margin for calling a macroblock intra
    int64_t i;     // ratio above which the frame is intra
    int64_t b;     // ratio up to which the frame is bidirectional
};
FrameTypeThresholds frame_type_thresholds(int intra_period, int frames_since_intra, int bvop_count,
                                          int bvop_sensitivity);

// CODING_TYPE_I, _P or _B for current->picture against reference (luma
// read up to 32 samples beyond the visible area). Leaves its findings for
// the macroblocks of the analysed groups in current->analysis; previous is
// the first held B-frame, whose findings it starts from when bvop_count > 0
// (none when that frame was not analysed).
int decide_frame_type(const PlanarImage *reference, EncoderFrame *current, const EncoderInstance *instance,
                      int intra_period, int frames_since_intra, int bvop_count, int bvop_sensitivity,
                      const EncoderFrame *previous);

// The candidate check of the analysis: full-sample (x, y), the 32x32 SAD
// into entry 0 and the four 16x16 SADs into entries 1..4, no vector cost.
void eval_analysis_candidate(int x, int y, Search *search, int direction);

} // namespace qelt
