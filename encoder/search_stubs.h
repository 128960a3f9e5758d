// Stand-ins for the motion searches until motion estimation lands, each
// with the interface of the search that replaces it: B macroblocks forward
// at a zero vector, and no global-motion estimation.
#pragma once

#include <cstdint>

#include "encoder/encoder.h"

namespace qelt {

// Decides every macroblock of the B-frame and its two fcodes. trf and trd
// are the ticks from the B-frame and from the forward reference to future.
void search_bvop_motion(EncoderInstance *instance, EncoderFrame *bframe, int64_t trf, int64_t trd,
                        const Macroblock *unused, const PlanarImage *forward, const PlanarImage *forward_h,
                        const PlanarImage *forward_v, const PlanarImage *forward_hv, const EncoderFrame *future,
                        const PlanarImage *backward, const PlanarImage *backward_h, const PlanarImage *backward_v,
                        const PlanarImage *backward_hv);

struct WarpPoints {
    WarpPoint points[3];
};

// Three zero points: no global motion is estimated.
WarpPoints fit_global_motion(Macroblock *macroblocks, EncoderInstance *instance, EncoderFrame *current,
                             const EncoderFrame *reference, const PlanarImage *halfpel_h,
                             const PlanarImage *halfpel_v, const PlanarImage *halfpel_hv);

// The gain of the points: 0, nothing is measured.
int measure_gmc_gain(const WarpPoint *points, EncoderInstance *instance, Macroblock *macroblocks,
                     const EncoderFrame *frame, const PlanarImage *reference, const PlanarImage *current,
                     uint8_t *buffer);
int refine_warp_points(WarpPoint *points, Macroblock *macroblocks, EncoderInstance *instance,
                       const EncoderFrame *current, const EncoderFrame *reference, const PlanarImage *current_picture,
                       const PlanarImage *reference_picture, const void *unused);

} // namespace qelt
