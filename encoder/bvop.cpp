// B-VOP coding: both references prepared, the B search, and every
// macroblock predicted from one or both of them, or skipped.
#include "core/cpu.h"
#include "encoder/compensate.h"
#include "encoder/encoder.h"
#include "encoder/motion/bvop_search.h"
#include "encoder/texture.h"

namespace qelt {

void encode_bvop(EncoderInstance *in, EncoderFrame *b, EncoderFrame *fwd, EncoderFrame *bwd, BitBuffer *writer) {
    const uint64_t start = bit_buffer_position(writer);
    // The layer it is written in: an intra frame may have changed it since
    // the frame was held.
    encoder_take_layer(b, in->layer_flags);
    encoder_keep_source(in, &in->source_copy_bvop, b);
    encoder_prepare_reference(in, fwd, 0, true);
    encoder_prepare_reference(in, bwd, 0, true);
    b->vop_coding_type = CODING_TYPE_B;
    // Every macroblock takes the frame's quantiser.
    dispatch_plugins(in, b, nullptr, PLUGIN_OP_QUANT_MAP, nullptr, nullptr, nullptr);
    search_bvop_motion(in, b, fwd, bwd);
    if (encoder_test_seams.decided)
        encoder_test_seams.decided(in, b, b->vop_time - fwd->vop_time, bwd->vop_time - fwd->vop_time);
    encoder_set_vop_time_fields(in, b, fwd);
    encoder_write_vop_header(writer, in, b, 1, b->quantiser);
    b->static_mbs = b->texture_bits = b->vector_count = b->intra_mbs = 0;
    b->vector_square_sum = 0;
    const int columns = in->geometry.mb_columns, total = columns * in->geometry.mb_rows;
    b->inter_mbs = total;

    alignas(64) int16_t coeff[6][64];
    alignas(64) int16_t levels[6][64];
    const bool sources = in->plugin_needs & PLUGIN_WANTS_SOURCE;
    const MacroblockWriteContext context = encoder_write_context(b);
    const ReconFrame prediction = encoder_prediction(in, fwd, bwd, 0, (in->layer_flags & LAYER_FLAG_QUARTER_PEL) != 0);
    for (int n = 0; n < total; ++n) {
        const int x = n % columns, y = n / columns;
        Macroblock *mb = &b->macroblocks[n];
        if (mb->mb_type == MB_TYPE_SKIPPED) {
            // Predicted forward at a zero vector; nothing is written.
            if (sources) form_bvop_mb_residual(prediction, mb, &b->mb_states[n], x, y, &b->picture, coeff);
            continue;
        }
        mb->quantiser = b->quantiser;
        if (mb->mb_type == MB_TYPE_DIRECT_SKIPPED) {
            // Written without coefficients: its picture is the prediction.
            if (sources) form_bvop_mb_residual(prediction, mb, &b->mb_states[n], x, y, &b->picture, coeff);
            mb->cbp = 0;
        } else if (mb->cbp || sources) {
            form_bvop_mb_residual(prediction, mb, &b->mb_states[n], x, y, &b->picture, coeff);
            mb->cbp = code_bvop_mb_texture(in, b, mb, x, y, coeff, levels);
        }
        if (mb->mb_type == MB_TYPE_DIRECT_1MV) mb->mb_type = MB_TYPE_DIRECT;
        if (mb->mb_type == MB_TYPE_DIRECT && !mb->cbp && !mb->vector_deltas[3].x && !mb->vector_deltas[3].y)
            mb->mb_type = MB_TYPE_DIRECT_SKIPPED;
        else if (b->picture_flags & PICTURE_FLAG_GREYSCALE && mb->mb_type != MB_TYPE_DIRECT_SKIPPED)
            mb->cbp &= 0x3C;
        write_macroblock_bvop(&context, mb, levels, writer, &b->texture_bits);
    }
    clear_mmx_state();
    encoder_stuff(writer, true);
    b->frame_bytes = int32_t((bit_buffer_position(writer) - start) / 8);
    b->report_due = 1;
}

} // namespace qelt
