// Until the rate-distortion deciders are built, both take the P search's
// SAD decision. Remove this file when they land.
#include "encoder/motion/pvop_search.h"
#include "encoder/motion/rd.h"

namespace qelt {

namespace {

// Both entry points below end here. The mode comes from decide_pvop_mode_sad, given the instance's
// column count and the zero costs that pvop_zero_costs works out from the context. The search
// flags and the current and reference pictures are dropped on the way, so they cannot change the
// result.
void decide_by_sad(SearchContext *context, Macroblock *mb, Macroblock *macroblocks, int mb_x, int mb_y,
                   const EncoderInstance *instance, uint32_t picture_flags, const PlanarImage *gmc_picture,
                   int coding_type) {
    decide_pvop_mode_sad(context, mb, macroblocks, mb_x, mb_y, instance->mb_columns, pvop_zero_costs(context),
                         picture_flags, gmc_picture, coding_type);
}

} // namespace

void rd_decide_pvop_mode(SearchContext *context, Macroblock *mb, Macroblock *macroblocks, int mb_x, int mb_y,
                         EncoderInstance *instance, uint32_t, uint32_t picture_flags, uint32_t, const PlanarImage *,
                         const PlanarImage *, const PlanarImage *gmc_picture, int coding_type) {
    decide_by_sad(context, mb, macroblocks, mb_x, mb_y, instance, picture_flags, gmc_picture, coding_type);
}

// Takes the same path with the same arguments as rd_decide_pvop_mode, so no gate is applied here
// and both give the same decision for the same input.
void rd_decide_pvop_mode_gated(SearchContext *context, Macroblock *mb, Macroblock *macroblocks, int mb_x, int mb_y,
                               EncoderInstance *instance, uint32_t, uint32_t picture_flags, uint32_t,
                               const PlanarImage *, const PlanarImage *, const PlanarImage *gmc_picture,
                               int coding_type) {
    decide_by_sad(context, mb, macroblocks, mb_x, mb_y, instance, picture_flags, gmc_picture, coding_type);
}

} // namespace qelt
