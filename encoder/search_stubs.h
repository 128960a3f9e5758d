// Stand-ins for the motion searches until motion estimation lands, each
// with the interface of the search that replaces it: B macroblocks forward
// at a zero vector.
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

} // namespace qelt
