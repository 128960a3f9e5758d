// The record of one VOP's decoding and the references' edges.
#include "decoder/vop_decoding.h"

#include "core/quant_matrix.h"

namespace qelt {

IdctFn stream_idct(int32_t encoder_build) {
    // Tested first so that the unknown marker never enters the ordering comparison of builds
    // below.
    if (encoder_build == ENCODER_BUILD_UNKNOWN) return idct_accurate;
    return encoder_build < FIRST_ACCURATE_IDCT_BUILD ? idct : idct_precise;
}

// Takes its values from the instance at the time of the call, so d->current, the layer and the VOP
// header must already be those of this VOP. The instance and reader are only borrowed and must
// outlive the record.
VopDecoder vop_decoder(DecoderInstance *d, BitBuffer *reader, int rounding, const PlanarImage &forward,
                       const PlanarImage &backward) {
    const LayerHeader &layer = d->layer;
    ReconFrame f{};
    f.current = d->current;
    f.forward = forward;
    f.backward = backward;
    f.qpel_scratch = d->qpel_scratch.y_plane;
    f.stride = d->padded_width;
    f.mb_columns = d->mb_columns;
    f.mb_rows = d->mb_rows;
    f.rounding = rounding;
    f.quarter_sample = layer.quarter_sample;
    f.chroma_halving = layer.encoder_build <= 1 ? ChromaHalving::KEEP_ODD : ChromaHalving::TRUNCATE;
    f.quant_type = layer.quant_type;
    f.quant_matrices = layer.quant_matrices;
    f.idct = stream_idct(layer.encoder_build);
    // Positional: the values must keep the field order of VopDecoder. A scan flag of 1 makes the
    // block readers get scan 2.
    return {d,
            reader,
            f,
            layer.quant_type ? read_inter_block_dequant_mpeg : read_inter_block_dequant_h263,
            quant_matrix_inter_weights(layer.quant_matrices),
            d->vop.alternate_vertical_scan ? 1 : 0};
}

void extend_reference_edges(DecoderInstance *d, int k) {
    // A slot given a new picture needs its flag cleared, or this return leaves the new edges
    // unextended.
    if (d->edges_ready[k]) return;
    planar_image_extend_edges(&d->reference[k], d->padded_width, d->padded_height, uint32_t(d->layer.width),
                              uint32_t(d->layer.height), d->layer.encoder_build);
    d->edges_ready[k] = 1;
}

} // namespace qelt
