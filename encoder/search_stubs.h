// Stand-ins for the motion searches until motion estimation lands, each
// with the interface of the search that replaces it: no global-motion
// estimation.
#pragma once

#include <cstdint>

#include "encoder/encoder.h"

namespace qelt {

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
