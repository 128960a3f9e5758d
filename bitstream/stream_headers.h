// Parsing of the stream headers for the decoder: start-code scanning, the
// visual object sequence, visual object, layer, group and VOP headers, user
// data and its signatures; and the video-packet headers inside a VOP.
#pragma once

#include <cstdint>

#include "bitstream/bit_buffer.h"
#include "bitstream/header_records.h"
#include "bitstream/macroblock.h"
#include "decoder/decoder_instance.h"

namespace qelt {

// Slots of DecoderInstance.complexity_estimation_flags.
enum ComplexityFlag {
    COMPLEXITY_OPAQUE,
    COMPLEXITY_TRANSPARENT,
    COMPLEXITY_INTRA_CAE,
    COMPLEXITY_INTER_CAE,
    COMPLEXITY_NO_UPDATE,
    COMPLEXITY_UPSAMPLING,
    COMPLEXITY_INTRA_BLOCKS,
    COMPLEXITY_INTER_BLOCKS,
    COMPLEXITY_INTER4V_BLOCKS,
    COMPLEXITY_NOT_CODED_BLOCKS,
    COMPLEXITY_DCT_COEFS,
    COMPLEXITY_DCT_LINES,
    COMPLEXITY_VLC_SYMBOLS,
    COMPLEXITY_VLC_BITS,
    COMPLEXITY_APM,
    COMPLEXITY_NPM,
    COMPLEXITY_INTERPOLATE_MC_Q,
    COMPLEXITY_FORW_BACK_MC_Q,
    COMPLEXITY_HALFPEL2,
    COMPLEXITY_HALFPEL4,
    COMPLEXITY_SADCT,
    COMPLEXITY_QUARTERPEL,
};

// Scans start codes from the buffer's position and parses headers into the
// instance until a VOP or a layer header. Returns the VOP's CODING_TYPE_
// (read position at its first macroblock), PARSE_VOL, PARSE_VOL_NEW_SIZE
// (width and height changed; the caller reallocates) or PARSE_FAIL (end of
// data, unsupported or broken syntax, a size change on a fixed-size
// decoder, a VOP of a refused layer). The out-arguments are written only
// when the VOP carries the field: quant is clamped to 1..31, an fcode of 0
// reads as 1, sprite_points (room for MAX_SPRITE_POINTS) is zeroed for
// every VOP and receives at most that many points. A group-of-VOP time
// code becomes the time base that the next VOP's modulo_time_base counts
// from; a layer header's start code leaves its byte position in
// layer_header_start. The instance needs its quant_matrices.
int parse_stream_headers(BitBuffer *buffer, DecoderInstance *instance, int *rounding, int *quant,
                         int *fcode_forward, int *fcode_backward, int *intra_dc_threshold,
                         WarpPoint *sprite_points);

// Skips the complexity-estimation counters of a VOP of the coding type.
void skip_vop_complexity_estimation(BitBuffer *buffer, const DecoderInstance *instance, int coding_type);

// Reads a sprite-trajectory length class 0..14; -1 with nothing consumed
// when no code matches.
int read_warp_length_code(BitBuffer *buffer);

// The resync marker of a VOP is 17 + addbits bits: addbits is 0 in I-VOPs,
// fcode_forward - 1 in P- and S-VOPs, and max(fcode_forward,
// fcode_backward, 2) - 1 in B-VOPs (whose markers are 18 bits at least).
int resync_marker_addbits(int coding_type, int fcode_forward, int fcode_backward);

// 1 when a resync marker, with the stuffing before it, follows the
// position; consumes nothing. addbits is resync_marker_addbits (0..6).
int resync_marker_ahead(const BitBuffer *buffer, int addbits);

// Reads a video-packet header (stuffing, marker and header) and returns its
// macroblock number, or -1 when the number lies outside the picture: the
// caller then ends the VOP's macroblock loop. quant (clamped to 1..31) is
// written unless the shape is binary only; intra_dc_threshold and the
// fcodes (0 read as 1) only when the header extension carries them and the
// pointer is not null.
int parse_packet_header(BitBuffer *buffer, const DecoderInstance *instance, int addbits, int *quant,
                        int *fcode_forward, int *fcode_backward, int *intra_dc_threshold);

} // namespace qelt
