// Writing of the stream headers: the visual object sequence, visual object,
// video object and layer headers with the user-data signatures, the VOP
// header, and the group, packet, user-data and end-of-sequence codes. The
// writers check nothing: every value must fit its field.
#pragma once

#include <cstdint>

#include "bitstream/bit_buffer.h"
#include "bitstream/header_records.h"

namespace qelt {

// Build number of the own signature.
inline constexpr int32_t QELT_SIGNATURE_BUILD = 46;

// The sequence, object and layer headers, then the compatibility
// signature (with compat_signature) and the own signature (with an
// encoder_build other than ENCODER_BUILD_UNKNOWN).
void write_stream_headers(BitBuffer *buffer, const LayerHeader *layer);

// The VOP header; with vop_coded 0 it ends right after vop_coded and the
// caller writes the stuffing.
void write_frame_header(BitBuffer *buffer, const LayerHeader *layer, const VopHeader *vop);

// One sprite-trajectory value, -16383..16383.
void write_warp_point_diff(BitBuffer *buffer, int value);

// A user-data start code and the bytes; returns count.
int write_user_data(BitBuffer *buffer, const uint8_t *bytes, int count);

// A group-of-VOP header whose time code is time ticks at resolution ticks
// per second, rounded to the second; ends with stuffing.
void write_gov_header(BitBuffer *buffer, int64_t time, int32_t resolution, int closed);

// Stuffing and the end-of-sequence code.
void write_stream_end(BitBuffer *buffer);

// Stuffing, a resync marker and a video-packet header for the first
// macroblock mb_number of mb_count.
void write_packet_header(BitBuffer *buffer, const VopHeader *vop, int mb_number, int mb_count);

} // namespace qelt
