// Global motion estimation: a cheap half-sample pre-search of every
// macroblock, a zoom-rotation-translation model fitted to the reliable
// vectors and turned into the three warping points of an S-VOP, the gain of
// the warped prediction over the pre-search, and the refinement of the
// points by unit steps while that gain improves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bitstream/header_records.h"
#include "bitstream/macroblock.h"
#include "encoder/encoder.h"
#include "encoder/motion/search.h"
#include "picture/planar_image.h"

namespace qelt {

using WarpPoints = std::array<WarpPoint, 3>;

// Largest magnitude of a sprite-trajectory value; every point coordinate
// the estimation gives lies within it.
inline constexpr int32_t WARP_POINT_LIMIT = 16383;

// Pre-search candidate check: the 16x16 SAD of the half-sample candidate
// (x, y), without a vector term.
void eval_candidate_gme(int x, int y, Search *search, int direction);

// Pre-search of every macroblock of current against reference, its picture
// and half-sample planes (not bounded by the fcode): vectors[0..3], mb_type
// MB_TYPE_INTER and the encoder state's cost (SAD plus 10 per vector bit).
void search_mb_for_gme(const EncoderInstance *instance, EncoderFrame *current, const EncoderFrame *reference);

// The fit on the vectors already in current's macroblocks: marks (mcsel 1)
// the reliable textured macroblocks of its picture, fits the model with
// outlier rejection, falls back to the mean translation with current's
// SEARCH_GME_REFINE (else to zero points), and thins the marks.
WarpPoints fit_warp_to_vectors(const EncoderInstance *instance, EncoderFrame *current);

// The pre-search, then fit_warp_to_vectors on current's macroblocks.
WarpPoints fit_global_motion(const EncoderInstance *instance, EncoderFrame *current, const EncoderFrame *reference);

// The gain of points over the marked macroblocks of current: the sum of
// min(0, SAD of the warped prediction of reference - the macroblock's
// cost); never positive, lower is better. buffer takes one macroblock row
// of prediction (16 rows at the padded width).
int64_t measure_gmc_gain(const WarpPoint *points, const EncoderInstance *instance, const EncoderFrame *current,
                         const PlanarImage *reference, uint8_t *buffer);

// The heap of the refinement's one scratch row; tests replace it.
struct GmeScratchHeap {
    void *(*allocate)(size_t size);
    void (*release)(void *block);
};
inline constexpr GmeScratchHeap RUNTIME_SCRATCH_HEAP = {[](size_t size) { return std::malloc(size); },
                                                        [](void *block) { std::free(block); }};
inline GmeScratchHeap gme_scratch_heap = RUNTIME_SCRATCH_HEAP;

// Refines points (three) in place by unit steps, trying the reference's own
// points first when it is an S-VOP, and returns their gain. Without its
// scratch row it leaves the points as they are and returns 0 (no gain).
int64_t refine_warp_points(WarpPoint *points, const EncoderInstance *instance, const EncoderFrame *current,
                           const EncoderFrame *reference);

} // namespace qelt
