#include "encoder/search_stubs.h"

namespace qelt {

namespace {

void clear_vectors(Macroblock *mb) {
    for (int k = 0; k < 4; ++k) {
        mb->vectors[k] = mb->qpel_vectors[k] = mb->vector_deltas[k] = {0, 0};
        mb->back_vectors[k] = mb->back_qpel_vectors[k] = {0, 0};
    }
    mb->mb_cost = 0;
    for (int32_t &c : mb->block_costs)
        c = 0;
}

} // namespace

void search_bvop_motion(EncoderInstance *in, EncoderFrame *b, int64_t, int64_t, const Macroblock *,
                        const PlanarImage *, const PlanarImage *, const PlanarImage *, const PlanarImage *,
                        const EncoderFrame *future, const PlanarImage *, const PlanarImage *, const PlanarImage *,
                        const PlanarImage *) {
    const int count = in->mb_columns * in->mb_rows;
    const bool after_svop = future->vop_coding_type == CODING_TYPE_S;
    for (int n = 0; n < count; ++n) {
        Macroblock *mb = &b->macroblocks[n];
        clear_vectors(mb);
        // A macroblock whose co-located one was not coded is not coded either.
        const bool skipped = !after_svop && future->macroblocks[n].mb_type == MB_TYPE_SKIPPED;
        mb->mb_type = skipped ? MB_TYPE_SKIPPED : MB_TYPE_FORWARD;
        mb->cbp = skipped ? 0 : 0x3F;
    }
    b->fcode_forward = b->fcode_backward = 1;
}

WarpPoints fit_global_motion(Macroblock *, EncoderInstance *, EncoderFrame *, const EncoderFrame *,
                             const PlanarImage *, const PlanarImage *, const PlanarImage *) {
    return {};
}

int measure_gmc_gain(const WarpPoint *, EncoderInstance *, Macroblock *, const EncoderFrame *, const PlanarImage *,
                     const PlanarImage *, uint8_t *) {
    return 0;
}

int refine_warp_points(WarpPoint *, Macroblock *, EncoderInstance *, const EncoderFrame *, const EncoderFrame *,
                       const PlanarImage *, const PlanarImage *, const void *) {
    return 0;
}

} // namespace qelt
