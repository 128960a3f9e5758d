// Steps that the I-, P- and B-frame coders share.
#include <algorithm>
#include <numeric>

#include "bitstream/acdc_prediction.h"
#include "core/cpu.h"
#include "encoder/encoder.h"
#include "encoder/texture.h"

namespace qelt {

void encoder_prepare_reference(const EncoderInstance *in, EncoderFrame *f, int rounding, bool build_planes) {
    const FrameGeometry &g = in->geometry;
    // The flag must be cleared whenever the picture gets new content, or the old border would stay
    // around it.
    if (!f->edges_ready) {
        planar_image_extend_edges(&f->picture, uint32_t(g.padded_width), uint32_t(g.padded_height), uint32_t(g.width),
                                  uint32_t(g.height), 0);
        f->edges_ready = 1;
    }
    // The stored rounding tells which planes exist: planes built at 1 for a P-VOP are rebuilt when
    // a B-VOP asks for 0, and -1 matches neither.
    if (build_planes && f->halfpel_rounding != rounding) {
        planar_image_build_halfpel(&f->picture, &f->halfpel_h, &f->halfpel_v, &f->halfpel_hv, uint32_t(g.padded_width),
                                   uint32_t(g.padded_height), (in->layer_flags & LAYER_FLAG_QUARTER_PEL) != 0,
                                   rounding);
        f->halfpel_rounding = rounding;
    }
}

void encoder_set_mb_quantisers(const EncoderInstance *in, EncoderFrame *f, int quant) {
    const int count = in->geometry.mb_columns * in->geometry.mb_rows;
    int q = std::clamp(quant, 1, 31);
    f->quantiser = q;
    for (int n = 0; n < count; ++n) {
        Macroblock &mb = f->macroblocks[n];
        // The sum is limited at each step, not at the end: from 30, dquants of +2 and -1 give 31
        // and then 30, where an unlimited sum would end at 31.
        q = std::clamp(q + mb.dquant, 1, 31);
        mb.quantiser = q;
    }
}

void encoder_take_layer(EncoderFrame *f, uint32_t layer_flags) {
    f->layer_flags = layer_flags;
    // encoder_write_context reads the alternate scan flag without checking for interlacing, so a
    // flag left set would reach the writers of a progressive layer.
    if (!(layer_flags & LAYER_FLAG_INTERLACED))
        f->picture_flags &= ~(PICTURE_FLAG_TOP_FIELD_FIRST | PICTURE_FLAG_ALTERNATE_SCAN);
}

void encoder_keep_source(const EncoderInstance *in, PlanarImage *copy, const EncoderFrame *f) {
    // Has to run before the frame is coded, since prediction and reconstruction overwrite the
    // source in f->picture.
    if (in->plugin_needs & PLUGIN_WANTS_SOURCE)
        planar_image_copy(copy, &f->picture, uint32_t(in->geometry.padded_width), uint32_t(in->geometry.height));
}

MacroblockWriteContext encoder_write_context(const EncoderFrame *f) {
    // The values are positional and must keep the order of the context's members.
    return {f->vop_coding_type,
            f->fcode_forward,
            f->fcode_backward,
            (f->layer_flags & LAYER_FLAG_INTERLACED) != 0,
            (f->picture_flags & PICTURE_FLAG_ALTERNATE_SCAN) != 0,
            (f->picture_flags & PICTURE_FLAG_GREYSCALE) != 0};
}

ReconFrame encoder_recon_frame(const EncoderInstance *in, const EncoderFrame *f) {
    ReconFrame r{};
    r.current = f->picture;
    r.stride = uint32_t(in->geometry.padded_width);
    r.mb_columns = uint32_t(in->geometry.mb_columns);
    r.mb_rows = uint32_t(in->geometry.mb_rows);
    // Taken from the instance's latched flags, not from f->layer_flags.
    r.quant_type = (in->layer_flags & LAYER_FLAG_MPEG_QUANT) != 0;
    r.quant_matrices = in->quant_matrices;
    r.idct = in->stream_flags & STREAM_FLAG_SETTING_IDCT ? idct : idct_precise;
    return r;
}

void encoder_code_intra_mb(EncoderInstance *in, EncoderFrame *f, const MacroblockWriteContext *context, int x,
                           int y, BitBuffer *writer) {
    alignas(64) int16_t coeff[6][64];
    alignas(64) int16_t levels[6][64];
    const ptrdiff_t n = ptrdiff_t(y) * in->geometry.mb_columns + x;
    Macroblock *mb = &f->macroblocks[n];
    // Clears what a search or an earlier frame left, so that later readers of this record find
    // zero motion.
    for (int k = 0; k < 4; ++k) {
        mb->vectors[k] = mb->qpel_vectors[k] = mb->vector_deltas[k] = {0, 0};
        mb->back_vectors[k] = {0, 0};
    }
    f->mb_states[n] = {};
    mb->mcsel = 0;
    mb->field_prediction = 0;
    mb->mb_type = mb->dquant ? MB_TYPE_INTRA_Q : MB_TYPE_INTRA;
    // The levels must exist before the prediction is chosen, and the choice must be made before
    // writing. AC/DC prediction draws on the left and upper neighbours, so macroblocks have to be
    // coded in raster order.
    code_intra_mb_texture(in, f, mb, x, y, coeff, levels);
    acdc_choose_prediction(f->macroblocks, x, y, in->geometry.mb_columns, levels,
                           (f->picture_flags & PICTURE_FLAG_ACPRED_BY_BITS) != 0);
    write_macroblock(context, mb, levels, writer, &f->texture_bits);
}

void encoder_reduce_ratio(int32_t *a, int32_t *b, int32_t limit) {
    const int32_t g = std::gcd(*a, *b);
    int32_t x = *a / g, y = *b / g;
    if (x > limit || y > limit) {
        clear_mmx_state(); // floating point after the kernels of the call
        // The step is rounded to float before the long double division, so another way of
        // computing the scale can change the truncated results.
        const float step = 1.0f / float(limit);
        const long double scale = 1.0L / ((long double)std::max(x, y) * (long double)step);
        x = int32_t((long double)x * scale);
        // With 1000 and 3 and a limit of 255, the smaller becomes 0.765 and is truncated to 0.
        y = int32_t((long double)y * scale);
    }
    *a = x;
    *b = y;
}

void encoder_stuff(BitBuffer *writer, bool always) {
    // bit_pos & 7 counts the bits used in the current byte: 5 leaves 3 to fill, while 0 adds
    // nothing unless always is set.
    if (always || (writer->bit_pos & 7)) bit_buffer_stuff(writer);
}

} // namespace qelt
