// Resync markers and video-packet headers.
#include <algorithm>

#include "bitstream/header_fields.h"
#include "bitstream/stream_headers.h"
#include "bitstream/vlc_tables.h"

namespace qelt {

int resync_marker_addbits(int coding_type, int fcode_forward, int fcode_backward) {
    if (coding_type == CODING_TYPE_I) return 0;
    if (coding_type == CODING_TYPE_B) return std::max({fcode_forward, fcode_backward, 2}) - 1;
    return fcode_forward - 1;
}

int resync_marker_ahead(const BitBuffer *buffer, int addbits) {
    uint32_t k = 8 - (buffer->bit_pos & 7);
    uint32_t marker_bits = 17 + uint32_t(addbits);
    uint32_t expected = (uint32_t(STUFFING_PATTERNS[k]) << marker_bits) | 1;
    return bit_buffer_show(buffer, k + marker_bits) == expected;
}

int parse_packet_header(BitBuffer *buffer, const DecoderInstance *instance, int addbits, int *quant,
                        int *fcode_forward, int *fcode_backward, int *intra_dc_threshold) {
    BitBuffer *b = buffer;
    const DecoderInstance *d = instance;
    constexpr int32_t rectangular = 0, binary_only = 2;
    bit_buffer_skip(b, 8 - (b->bit_pos & 7));
    bit_buffer_skip(b, 17 + uint32_t(addbits));

    uint32_t extension = 0;
    if (d->layer_shape != rectangular) {
        extension = bit_buffer_get(b, 1);
        if (extension && d->sprite_enable != 1) header_fields::skip_vop_geometry(b);
    }
    uint32_t count = d->mb_columns * d->mb_rows;
    uint32_t number = bit_buffer_get(b, count > 1 ? significant_bits(count - 1) : 0);
    if (d->layer_shape != binary_only) *quant = header_fields::read_quant(b, d->quant_precision);
    if (d->layer_shape == rectangular) extension = bit_buffer_get(b, 1);

    if (extension) {
        header_fields::read_modulo_time_base(b);
        bit_buffer_skip(b, 1);
        bit_buffer_skip(b, uint32_t(d->time_increment_bits));
        bit_buffer_skip(b, 1);
        int type = int(bit_buffer_get(b, 2));
        if (d->layer_shape != rectangular) {
            bit_buffer_skip(b, 1); // change_conv_ratio_disable
            if (type != CODING_TYPE_I) bit_buffer_skip(b, 1); // vop_shape_coding_type
        }
        if (d->layer_shape != binary_only) {
            *intra_dc_threshold = INTRA_DC_THRESHOLDS[bit_buffer_get(b, 3)];
            if (d->reduced_resolution_vop_enable && d->layer_shape == rectangular &&
                (type == CODING_TYPE_I || type == CODING_TYPE_P))
                bit_buffer_skip(b, 1);
            if (type != CODING_TYPE_I && fcode_forward) *fcode_forward = header_fields::read_fcode(b);
            if (type == CODING_TYPE_B && fcode_backward) *fcode_backward = header_fields::read_fcode(b);
        }
    }
    if (d->newpred_enable) header_fields::skip_newpred_fields(b, d->time_increment_bits);
    return number < count ? int(number) : -1;
}

} // namespace qelt
