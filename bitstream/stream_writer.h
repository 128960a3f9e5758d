// Writing of the stream headers: the visual object sequence, visual object,
// video object and layer headers with the user-data signatures, the VOP
// header, and the group, packet, user-data and end-of-sequence codes. The
// writers check nothing: every value must fit its field (a wider value is
// cut to the field's width and never reaches the bits before it).
#pragma once

#include <cstdint>

#include "bitstream/bit_buffer.h"
#include "bitstream/header_records.h"

namespace qelt {

// Build number of the own signature: of a stream reconstructed with the
// precise inverse transform, and of one reconstructed with the processor
// setting's (the last build before the precise one).
inline constexpr int32_t QELT_SIGNATURE_BUILD = FIRST_ACCURATE_IDCT_BUILD;
inline constexpr int32_t QELT_SETTING_IDCT_SIGNATURE_BUILD = FIRST_ACCURATE_IDCT_BUILD - 1;

// The sequence, object and layer headers, then the compatibility
// signature (with compat_signature, "p" added with packed_bitstream) and the
// own signature "Qelt%04d" (with an encoder_build other than
// ENCODER_BUILD_UNKNOWN, "C" added with flat_content). The layer is written
// rectangular, 8-bit, with vol_control_parameters and no VBV parameters,
// without complexity estimation, data partitioning, newpred, reduced
// resolution or scalability, whatever the record says of those; its
// identifier carries visual_object_verid when that is not 1 (the visual
// object header carries none). sprite_enable is written as 2 (global motion)
// or 0, with at most MAX_SPRITE_POINTS points; the matrices of quant_type 1
// are loaded when they differ from the defaults.
void write_stream_headers(BitBuffer *buffer, const LayerHeader *layer);

// The VOP header in the layer's syntax: the rounding bit in P- and S-VOPs,
// intra_dc_vlc_thr for intra_dc_threshold (a value of no code as 0), the
// field bits when the layer is interlaced, the layer's number of points in
// S-VOPs, vop_quant in 5 bits. With vop_coded 0 it ends right after
// vop_coded and the caller writes the stuffing.
void write_frame_header(BitBuffer *buffer, const LayerHeader *layer, const VopHeader *vop);

// One sprite-trajectory value, -16383..16383 (values beyond are taken as the
// nearest end).
void write_warp_point_diff(BitBuffer *buffer, int value);

// A user-data start code and the bytes; returns count.
int write_user_data(BitBuffer *buffer, const uint8_t *bytes, int count);

// A group-of-VOP header whose time code is time ticks at resolution ticks
// per second, rounded to the second; ends with stuffing.
void write_gov_header(BitBuffer *buffer, int64_t time, int32_t resolution, int closed);

// Stuffing and the end-of-sequence code.
void write_stream_end(BitBuffer *buffer);

// Stuffing, a resync marker and a video-packet header for the first
// macroblock mb_number of mb_count, without header extension. The marker
// is the one the parser looks for: 17 bits in I-VOPs, 16 + fcode_forward in
// P- and S-VOPs, 16 + the larger fcode and at least 18 in B-VOPs.
void write_packet_header(BitBuffer *buffer, const VopHeader *vop, int mb_number, int mb_count);

} // namespace qelt
