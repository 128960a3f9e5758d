// I-VOP coding: the layer and its settings latched, the stream headers and
// every macroblock intra.
#include <algorithm>
#include <cstdlib>

#include "core/cpu.h"
#include "core/quant_matrix.h"
#include "encoder/encoder.h"

namespace qelt {

namespace {

void set_aspect(EncoderInstance *in, const EncoderFrameParams &e) {
    const int32_t a = e.aspect_ratio;
    in->aspect_ratio = (a >= 1 && a <= 5) || a == 15 ? a : 1;
    if (in->aspect_ratio != 15) return;
    const auto magnitude = [](int32_t v) { return v == 0 ? 1 : int32_t(std::min<int64_t>(std::llabs(v), INT32_MAX)); };
    in->par_width = magnitude(e.par_width);
    in->par_height = magnitude(e.par_height);
    encoder_reduce_ratio(&in->par_width, &in->par_height, 255);
    // Neither may come out as 0, which the stream cannot carry.
    in->par_width = std::max(in->par_width, 1);
    in->par_height = std::max(in->par_height, 1);
}

} // namespace

void encode_ivop(EncoderInstance *in, EncoderFrame *f, EncoderFrame *reference, const EncoderFrameParams &entry,
                 BitBuffer *writer) {
    in->frames_since_intra = 1;
    // Half-sample planes built in a layer of the other filter do not serve
    // the B-frames held across this one, which are written in its layer.
    if ((in->layer_flags ^ f->layer_flags) & LAYER_FLAG_QUARTER_PEL) reference->halfpel_rounding = -1;
    in->layer_flags = f->layer_flags;
    set_aspect(in, entry);
    if (f->layer_flags & LAYER_FLAG_MPEG_QUANT) {
        if (entry.intra_matrix) quant_matrix_load_intra(in->quant_matrices, entry.intra_matrix);
        if (entry.inter_matrix) quant_matrix_load_inter(in->quant_matrices, entry.inter_matrix);
    }
    encoder_keep_source(in, &in->source_copy, f);
    in->vop_rounding_type = f->vop_rounding_type = 1;
    f->vop_coding_type = CODING_TYPE_I;
    int quant = f->quantiser;
    dispatch_plugins(in, f, nullptr, PLUGIN_OP_QUANT_MAP, nullptr, &quant, nullptr);
    encoder_set_mb_quantisers(in, f, quant);

    const uint64_t start = bit_buffer_position(writer);
    encoder_write_stream_headers(writer, in, f);
    encoder_set_vop_time_fields(in, f, reference);
    encoder_stuff(writer, false);
    encoder_write_vop_header(writer, in, f, 1, f->quantiser);
    const int columns = in->geometry.mb_columns, total = columns * in->geometry.mb_rows;
    f->texture_bits = f->static_mbs = f->inter_mbs = 0;
    f->intra_mbs = total;
    const MacroblockWriteContext context = encoder_write_context(f);
    for (int n = 0; n < total; ++n) encoder_code_intra_mb(in, f, &context, n % columns, n / columns, writer);
    clear_mmx_state();
    encoder_stuff(writer, true);
    f->frame_bytes = int32_t((bit_buffer_position(writer) - start) / 8);
    in->vector_deviation = -1.0f;
    in->next_fcode = 2;
    f->edges_ready = 0;
    f->halfpel_rounding = -1;
    f->report_due = 1;
}

} // namespace qelt
