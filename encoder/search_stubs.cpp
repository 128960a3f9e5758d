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

int search_pvop_motion(EncoderInstance *in, EncoderFrame *cur, const EncoderFrame *, const PlanarImage *,
                       const PlanarImage *, const PlanarImage *, const PlanarImage *, int) {
    const bool svop = cur->vop_coding_type == CODING_TYPE_S;
    const bool qpel = cur->layer_flags & LAYER_FLAG_QUARTER_PEL;
    const int count = in->mb_columns * in->mb_rows;
    int64_t squares = 0;
    for (int n = 0; n < count; ++n) {
        Macroblock *mb = &cur->macroblocks[n];
        clear_vectors(mb);
        mb->mb_type = MB_TYPE_INTER;
        mb->cbp = 0x3F;
        mb->mcsel = svop;
        if (!svop) continue;
        // The global-motion vector, in quarter-sample units in quarter-sample layers.
        const MotionVector g = mb->gmc_vector;
        for (int k = 0; k < 4; ++k) {
            mb->vectors[k] = qpel ? MotionVector{g.x / 2, g.y / 2} : g;
            if (qpel) mb->qpel_vectors[k] = g;
        }
        squares += int64_t(g.x) * g.x + int64_t(g.y) * g.y;
    }
    // Global-motion vectors are limited by the fcode they were formed with.
    cur->fcode_forward = svop ? in->next_fcode : 1;
    cur->vector_count = count;
    cur->vector_square_sum = squares;
    return 0;
}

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

} // namespace qelt
