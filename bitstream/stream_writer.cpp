// Writing of the stream headers.
#include "bitstream/stream_writer.h"

#include <algorithm>
#include <cstdio>

#include "bitstream/start_codes.h"
#include "bitstream/stream_headers.h"
#include "bitstream/vlc_tables.h"
#include "core/quant_matrix.h"

namespace qelt {

namespace {

constexpr int32_t SPRITE_GMC = 2;
constexpr char COMPAT_SIGNATURE[] = "DivX503b1393";

// The low n bits of value (n 0..32): a value too wide for its field never
// reaches the bits before it.
void put(BitBuffer *b, uint32_t value, uint32_t n) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for a full word; a
    // larger n counts as 32. Example: 70 in 6 bits is cut to 70 & 63 = 6.
    n = std::min(n, 32u);
    bit_buffer_put(b, n < 32 ? value & ((1u << n) - 1) : value, n);
}

// A negative value goes out as the low n bits of its two's complement: -1 in 5 bits is 31.
void put_int(BitBuffer *b, int32_t value, uint32_t n) { put(b, uint32_t(value), n); }

// Tests for non-zero rather than cutting to one bit: put would turn a flag value of 2 into 0.
void put_flag(BitBuffer *b, int32_t value) { bit_buffer_put(b, value != 0, 1); }

// A fixed 1 that breaks up runs of zeros, so that neighbouring fields can't form the zeros of a
// start code.
void marker(BitBuffer *b) { bit_buffer_put(b, 1, 1); }

// For places that need stuffing only to reach a byte boundary: an aligned position gets no bits.
void stuff_when_unaligned(BitBuffer *b) {
    if (b->bit_pos & 7) bit_buffer_stuff(b);
}

void start_code(BitBuffer *b, uint32_t code) { bit_buffer_put(b, code, 32); }

void put_bytes(BitBuffer *b, const char *text, size_t count) {
    for (size_t i = 0; i < count; ++i) put(b, uint8_t(text[i]), 8);
}

// Weights in zigzag order up to the last one that differs from the weight
// before it, then a 0 unless all 64 were written.
void write_matrix(BitBuffer *b, const uint16_t *weights) {
    // weights is indexed by raster position, so both loops go through the zigzag order. Each
    // weight must be 1..255: one whose low byte is 0 would read as the end of the list.
    const uint16_t *zigzag = SCAN_ORDERS[0];
    // Stays 0 for a flat matrix: 64 weights of 16 are written as 16, 0. Weights 8, 17, 17, ...
    // give last = 1 and go out as 8, 17, 0; the reader repeats the 17.
    int last = 0;
    for (int i = 1; i < 64; ++i)
        if (weights[zigzag[i]] != weights[zigzag[i - 1]]) last = i;
    for (int i = 0; i <= last; ++i) put(b, weights[zigzag[i]], 8);
    if (last < 63) put(b, 0, 8);
}

// Each flag stands directly before its own matrix, intra first. A null set writes two 0 flags,
// which select the default matrices.
void write_matrices(BitBuffer *b, const QuantMatrixSet *set) {
    bool intra = set && quant_matrix_intra_is_custom(set);
    put_flag(b, intra);
    if (intra) write_matrix(b, quant_matrix_intra_weights(set));
    bool inter = set && quant_matrix_inter_is_custom(set);
    put_flag(b, inter);
    if (inter) write_matrix(b, quant_matrix_inter_weights(set));
}

// The layer's sprite-trajectory points, at most MAX_SPRITE_POINTS.
int sprite_point_count(const LayerHeader *layer) {
    // Both the layer header and the loop over an S-VOP's points take their count from here, so the
    // two can't disagree.
    return std::clamp(layer->no_of_sprite_warping_points, 0, MAX_SPRITE_POINTS);
}

// Width of the tick fields in the layer and VOP headers; both must use the same width or the VOP
// header is read out of step.
uint32_t time_increment_bits(const LayerHeader *layer) {
    return uint32_t(std::clamp(layer->time_increment_bits, 0, 16));
}

void write_layer(BitBuffer *b, const LayerHeader *layer) {
    // Decides not only whether the identifier is written but also the width of the sprite field
    // and whether the quarter_sample and newpred bits exist.
    const bool version2 = layer->visual_object_verid != 1;
    const bool gmc = layer->sprite_enable == SPRITE_GMC;
    start_code(b, VIDEO_OBJECT_LAYER_FIRST);
    put(b, 0, 1); // random_accessible_vol
    put_int(b, layer->object_type, 8);
    put_flag(b, version2); // is_object_layer_identifier
    if (version2) {
        put_int(b, layer->visual_object_verid, 4);
        put(b, 4, 3); // video_object_layer_priority
    }
    put_int(b, layer->aspect_ratio_info, 4);
    // Only the value 15 announces an explicit pixel aspect ratio; for other values the two bytes
    // must be absent.
    if (layer->aspect_ratio_info == 15) {
        put_int(b, layer->par_width, 8);
        put_int(b, layer->par_height, 8);
    }
    put(b, 1, 1); // vol_control_parameters
    put(b, 1, 2); // chroma_format 4:2:0
    put_flag(b, layer->low_delay);
    put(b, 0, 1); // vbv_parameters
    put(b, 0, 2); // video_object_layer_shape: rectangular
    marker(b);
    put_int(b, layer->time_increment_resolution, 16);
    marker(b);
    put_flag(b, layer->fixed_vop_time_increment); // fixed_vop_rate
    // The increment doubles as the flag: 0 means no fixed rate, and then no value follows.
    if (layer->fixed_vop_time_increment) put_int(b, layer->fixed_vop_time_increment, time_increment_bits(layer));
    marker(b);
    // 13 bits hold sizes up to 8191.
    put_int(b, layer->width, 13);
    marker(b);
    put_int(b, layer->height, 13);
    marker(b);
    put_flag(b, layer->interlaced);
    put(b, 1, 1); // obmc_disable
    // Global motion needs the two-bit form of this field, and so a visual_object_verid other than
    // 1.
    put(b, gmc ? SPRITE_GMC : 0, version2 ? 2 : 1);
    if (gmc) {
        put_int(b, sprite_point_count(layer), 6);
        put_int(b, layer->sprite_warping_accuracy, 2);
        put_flag(b, layer->sprite_brightness_change);
    }
    put(b, 0, 1); // not_8_bit
    put_flag(b, layer->quant_type);
    if (layer->quant_type) write_matrices(b, layer->quant_matrices);
    if (version2) put_flag(b, layer->quarter_sample);
    put(b, 1, 1); // complexity_estimation_disable
    put_flag(b, layer->resync_marker_disable);
    put(b, 0, 1); // data_partitioned
    if (version2) put(b, 0, 2); // newpred_enable, reduced_resolution_vop_enable
    put(b, 0, 1); // scalability
    bit_buffer_stuff(b);
}

// The 3-bit code of an intra DC threshold; 0 (always apart) for a value
// that has none.
uint32_t intra_dc_vlc_thr(int32_t threshold) {
    // Inverse of the parser's lookup, which indexes the same table with the 3 bits; the lowest
    // code wins if a threshold occurs twice.
    for (uint32_t code = 0; code < 8; ++code)
        if (INTRA_DC_THRESHOLDS[code] == threshold) return code;
    return 0;
}

} // namespace

void write_stream_headers(BitBuffer *buffer, const LayerHeader *layer) {
    BitBuffer *b = buffer;
    start_code(b, VISUAL_OBJECT_SEQUENCE);
    put_int(b, layer->profile_level, 8);
    stuff_when_unaligned(b);

    start_code(b, VISUAL_OBJECT);
    put(b, 0, 1); // is_visual_object_identifier
    put(b, 1, 4); // visual_object_type: video
    put(b, 0, 1); // video_signal_type
    // The object header's three fields take 6 bits, so stuffing is needed here to put the next
    // start code on a byte boundary.
    bit_buffer_stuff(b);

    start_code(b, VIDEO_OBJECT_FIRST);
    stuff_when_unaligned(b);

    write_layer(b, layer);

    // The signatures follow the layer header.
    if (layer->compat_signature) {
        stuff_when_unaligned(b);
        start_code(b, USER_DATA);
        put_bytes(b, COMPAT_SIGNATURE, sizeof COMPAT_SIGNATURE - 1);
        if (layer->packed_bitstream) put(b, 'p', 8);
    }
    if (layer->encoder_build != ENCODER_BUILD_UNKNOWN) {
        // Large enough for any build: 4 letters, at most 11 characters of number, the "C" and the
        // terminator make 17. Build 46 gives "Qelt0046".
        char text[24];
        int length = std::snprintf(text, sizeof text, "Qelt%04d%s", int(layer->encoder_build),
                                   layer->flat_content ? "C" : "");
        stuff_when_unaligned(b);
        start_code(b, USER_DATA);
        // snprintf returns a negative value on failure, which here becomes an empty text instead
        // of a huge count.
        put_bytes(b, text, size_t(std::clamp(length, 0, int(sizeof text) - 1)));
    }
}

void write_frame_header(BitBuffer *buffer, const LayerHeader *layer, const VopHeader *vop) {
    BitBuffer *b = buffer;
    const int type = vop->coding_type;
    start_code(b, VOP);
    put_int(b, type, 2);
    // Whole seconds are written in unary, a 1 for each, closed by the 0 below. put takes at most
    // 32 bits, so 35 seconds go out as 32 ones and then 3.
    for (int32_t seconds = std::max(vop->modulo_time_base, 0); seconds > 0; seconds -= 32)
        put(b, ~0u, uint32_t(std::min(seconds, 32)));
    put(b, 0, 1);
    marker(b);
    put_int(b, vop->time_increment, time_increment_bits(layer));
    marker(b);
    put_flag(b, vop->vop_coded);
    if (!vop->vop_coded) return;
    if (type == CODING_TYPE_P || type == CODING_TYPE_S) put_flag(b, vop->rounding_type);
    put(b, intra_dc_vlc_thr(vop->intra_dc_threshold), 3);
    if (layer->interlaced) {
        put_flag(b, vop->top_field_first);
        put_flag(b, vop->alternate_vertical_scan);
    }
    // The condition and the count must match what the layer header announced, since the VOP header
    // itself carries no number of points.
    if (type == CODING_TYPE_S && layer->sprite_enable == SPRITE_GMC) {
        for (int i = 0; i < sprite_point_count(layer); ++i) {
            write_warp_point_diff(b, vop->sprite_points[i].du);
            marker(b);
            write_warp_point_diff(b, vop->sprite_points[i].dv);
            marker(b);
        }
    }
    put_int(b, vop->quant, 5);
    if (type != CODING_TYPE_I) put_int(b, vop->fcode_forward, 3);
    if (type == CODING_TYPE_B) put_int(b, vop->fcode_backward, 3);
}

void write_warp_point_diff(BitBuffer *buffer, int value) {
    // Reads a table that init_vlc_lookup_tables fills, so that must have run. -5 has length class
    // 3 and value 2, which gives the bits 100 010.
    const WarpValueCode &v = warp_value_codes[std::clamp(value, -WARP_VALUE_LIMIT, WARP_VALUE_LIMIT) + WARP_VALUE_LIMIT];
    const VlcCode &length = WARP_LENGTH_CODES[v.length_class];
    bit_buffer_put(buffer, length.code, length.length);
    // Class 0 is the value 0 and has no value bits.
    if (v.length_class) bit_buffer_put(buffer, v.value, v.length_class);
}

int write_user_data(BitBuffer *buffer, const uint8_t *bytes, int count) {
    stuff_when_unaligned(buffer);
    start_code(buffer, USER_DATA);
    for (int i = 0; i < count; ++i) put(buffer, bytes[i], 8);
    return count;
}

void write_gov_header(BitBuffer *buffer, int64_t time, int32_t resolution, int closed) {
    BitBuffer *b = buffer;
    // Keeps the divisions below defined. At 25 ticks per second a remainder of 12 rounds down and
    // 13 rounds up.
    const int64_t r = std::max<int32_t>(resolution, 1);
    time = std::max<int64_t>(time, 0);
    // Rounded to the nearest second without forming time + r / 2.
    const int64_t t = time / r + (time % r >= r - r / 2);
    start_code(b, GROUP_OF_VOP);
    // The hours wrap after a day. 3725 seconds become 1:02:05.
    put(b, uint32_t(t / 3600 % 24), 5);
    put(b, uint32_t(t / 60 % 60), 6);
    marker(b);
    put(b, uint32_t(t % 60), 6);
    put_flag(b, closed);
    put(b, 0, 1); // broken_link
    bit_buffer_stuff(b);
}

void write_stream_end(BitBuffer *buffer) {
    bit_buffer_stuff(buffer);
    start_code(buffer, VISUAL_OBJECT_SEQUENCE_END);
}

void write_packet_header(BitBuffer *buffer, const VopHeader *vop, int mb_number, int mb_count) {
    BitBuffer *b = buffer;
    // The marker the parser looks for: 17 bits in I-VOPs, 16 + fcode_forward
    // in P- and S-VOPs, 16 + the larger fcode (at least 18) in B-VOPs.
    const int addbits = resync_marker_addbits(vop->coding_type, std::clamp(vop->fcode_forward, 1, 7),
                                              std::clamp(vop->fcode_backward, 1, 7));
    // Unconditional, even on a byte boundary: the parser skips 8 - (bit_pos & 7) bits, a whole
    // byte when aligned.
    bit_buffer_stuff(b);
    bit_buffer_put(b, 1, 17 + uint32_t(addbits));
    // Just wide enough for the largest number: 99 macroblocks need 7 bits for 98, a single one
    // needs none. The parser derives the same width from its own mb_count.
    put_int(b, mb_number, mb_count > 1 ? significant_bits(uint32_t(mb_count - 1)) : 0);
    put_int(b, vop->quant, 5);
    put(b, 0, 1); // header_extension_code
}

} // namespace qelt
