// Resync markers and video-packet headers.
#include "bitstream/header_fields.h"
#include "bitstream/stream_headers.h"
#include "bitstream/vlc_tables.h"

namespace qelt {

// Reads fields strictly in stream order. The macroblock number is checked only in the final
// return, so a rejected packet has already updated vop and moved the read position.
int parse_packet_header(BitBuffer *buffer, const LayerHeader *layer, uint32_t mb_count, int addbits, VopHeader *vop) {
    BitBuffer *b = buffer;
    constexpr int32_t rectangular = 0, binary_only = 2;
    const int32_t shape = layer->layer_shape;
    // The same distance as k in resync_marker_ahead: 3 bits into a byte skips 5, and an aligned
    // position skips a whole stuffing byte.
    bit_buffer_skip(b, 8 - bit_buffer_bits_in_byte(b));
    bit_buffer_skip(b, 17 + uint32_t(addbits));

    // The extension flag comes before the macroblock number for non-rectangular shapes, but after
    // the quantiser for rectangular ones.
    uint32_t extension = 0;
    if (shape != rectangular) {
        extension = bit_buffer_get(b, 1);
        if (extension && layer->sprite_enable != 1) header_fields::skip_vop_geometry(b);
    }
    // Just wide enough for mb_count - 1: 396 macroblocks give 9 bits, a single one gives none.
    uint32_t number = bit_buffer_get(b, mb_count > 1 ? significant_bits(mb_count - 1) : 0);
    if (shape != binary_only) vop->quant = header_fields::read_quant(b, layer->quant_precision);
    if (shape == rectangular) extension = bit_buffer_get(b, 1);

    if (extension) {
        // The time fields are consumed only to reach the fields behind them; nothing is stored.
        header_fields::read_modulo_time_base(b);
        bit_buffer_skip(b, 1);
        bit_buffer_skip(b, uint32_t(layer->time_increment_bits));
        bit_buffer_skip(b, 1);
        int type = int(bit_buffer_get(b, 2));
        if (shape != rectangular) {
            bit_buffer_skip(b, 1); // change_conv_ratio_disable
            if (type != CODING_TYPE_I) bit_buffer_skip(b, 1); // vop_shape_coding_type
        }
        if (shape != binary_only) {
            vop->intra_dc_threshold = INTRA_DC_THRESHOLDS[bit_buffer_get(b, 3)];
            if (layer->reduced_resolution_vop_enable && shape == rectangular &&
                (type == CODING_TYPE_I || type == CODING_TYPE_P))
                bit_buffer_skip(b, 1);
            // Only the fcodes of the VOP's own type are read.
            if (type != CODING_TYPE_I && vop->coding_type != CODING_TYPE_I)
                vop->fcode_forward = header_fields::read_fcode(b);
            if (type == CODING_TYPE_B && vop->coding_type == CODING_TYPE_B)
                vop->fcode_backward = header_fields::read_fcode(b);
        }
    }
    if (layer->newpred_enable) header_fields::skip_newpred_fields(b, layer->time_increment_bits);
    // The field can hold more than the picture has: with 396 macroblocks, 396..511 return -1.
    return number < mb_count ? int(number) : -1;
}

} // namespace qelt
