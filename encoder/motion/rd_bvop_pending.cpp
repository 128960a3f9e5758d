// Until the rate-distortion B decision is built it stores the mode of the
// smallest search cost (the first of direct, forward, backward,
// interpolate on ties; direct only where it is possible) with every block
// coded, which is what that decision stores when no mode is worth costing
// by rate and distortion. Remove this file when it lands.
#include "encoder/motion/bvop_search.h"
#include "encoder/motion/rd.h"

namespace qelt {

void rd_decide_bvop_mode(SearchContext *direct, SearchContext *backward, SearchContext *forward,
                         SearchContext *interpolate, Macroblock *mb, const Macroblock *colocated,
                         MotionVector *forward_predictor, MotionVector *backward_predictor, uint32_t,
                         EncoderInstance *instance, int, int, int) {
    struct Mode {
        int mode;
        const SearchContext *context;
    };
    const Mode order[4] = {{MB_TYPE_DIRECT, direct},
                           {MB_TYPE_FORWARD, forward},
                           {MB_TYPE_BACKWARD, backward},
                           {MB_TYPE_INTERPOLATE, interpolate}};
    const Mode *chosen = nullptr;
    for (const Mode &m : order) {
        if (m.mode == MB_TYPE_DIRECT && !direct_mode_possible(direct)) continue;
        if (!chosen || m.context->best_cost[0] < chosen->context->best_cost[0]) chosen = &m;
    }
    mb->mb_cost = 0;
    mb->cbp = 0x3F;
    store_bvop_mode(chosen->mode, direct, forward, backward, interpolate, mb, colocated->mb_type == MB_TYPE_INTER4V,
                    instance->layer_flags & LAYER_FLAG_QUARTER_PEL, forward_predictor, backward_predictor);
}

} // namespace qelt
