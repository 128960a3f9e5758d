/*
 * Answers global-motion requests with constants: each function ignores its arguments and reports
 * zero motion, zero gain or a zero result.
 */
#include "encoder/search_stubs.h"

namespace qelt {

WarpPoints fit_global_motion(Macroblock *, EncoderInstance *, EncoderFrame *, const EncoderFrame *,
                             const PlanarImage *, const PlanarImage *, const PlanarImage *) {
    return {};
}

int measure_gmc_gain(const WarpPoint *, EncoderInstance *, Macroblock *, const EncoderFrame *, const PlanarImage *,
                     const PlanarImage *, uint8_t *) {
    return 0;
}

// The points array is not written, so the caller's values stay as they were.
int refine_warp_points(WarpPoint *, Macroblock *, EncoderInstance *, const EncoderFrame *, const EncoderFrame *,
                       const PlanarImage *, const PlanarImage *, const void *) {
    return 0;
}

} // namespace qelt
