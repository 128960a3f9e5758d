// Field readers shared by the VOP and the video-packet headers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bitstream/bit_buffer.h"

namespace qelt::header_fields {

// Skips n bits, any number.
inline void skip(BitBuffer *b, uint32_t n) {
    for (; n > 32; n -= 32) bit_buffer_skip(b, 32);
    bit_buffer_skip(b, n);
}

// modulo_time_base: the 1 bits up to and including the first 0; their count.
inline uint64_t read_modulo_time_base(BitBuffer *b) {
    uint64_t count = 0;
    while (bit_buffer_get(b, 1)) ++count;
    return count;
}

// vop_id, vop_id_for_prediction_indication, vop_id_for_prediction, marker.
inline void skip_newpred_fields(BitBuffer *b, int32_t time_increment_bits) {
    uint32_t width = uint32_t(std::min(time_increment_bits + 3, 15));
    bit_buffer_skip(b, width);
    if (bit_buffer_get(b, 1)) bit_buffer_skip(b, width);
    bit_buffer_skip(b, 1);
}

// vop_width, vop_height, vop_horizontal_mc_spatial_ref,
// vop_vertical_mc_spatial_ref, 13 bits and a marker each.
inline void skip_vop_geometry(BitBuffer *b) { skip(b, 4 * 14); }

inline int read_quant(BitBuffer *b, int32_t quant_precision) {
    return std::clamp(int(bit_buffer_get(b, uint32_t(quant_precision))), 1, 31);
}

inline int read_fcode(BitBuffer *b) { return std::max(int(bit_buffer_get(b, 3)), 1); }

} // namespace qelt::header_fields
