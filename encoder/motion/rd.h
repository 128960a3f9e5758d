// Rate-distortion mode decisions of P- and S-frame macroblocks, called by
// the P search in place of its SAD decision.
#pragma once

#include <cstdint>

#include "encoder/encoder.h"
#include "encoder/motion/search.h"

namespace qelt {

// Decide the mode of macroblock (mb_x, mb_y) from the P search's context
// and store it in mb. coding_type is the frame's; layer_flags is not read.
// The gated form keeps the SAD results where they are clear.
void rd_decide_pvop_mode(SearchContext *context, Macroblock *mb, Macroblock *macroblocks, int mb_x, int mb_y,
                         EncoderInstance *instance, uint32_t search_flags, uint32_t picture_flags,
                         uint32_t layer_flags, const PlanarImage *current, const PlanarImage *reference,
                         const PlanarImage *gmc_picture, int coding_type);
void rd_decide_pvop_mode_gated(SearchContext *context, Macroblock *mb, Macroblock *macroblocks, int mb_x, int mb_y,
                               EncoderInstance *instance, uint32_t search_flags, uint32_t picture_flags,
                               uint32_t layer_flags, const PlanarImage *current, const PlanarImage *reference,
                               const PlanarImage *gmc_picture, int coding_type);

} // namespace qelt
