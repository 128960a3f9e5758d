// Parsing of the stream headers for the decoder: start-code scanning, the
// visual object sequence, visual object, layer, group and VOP headers, user
// data and its signatures; and the video-packet headers inside a VOP.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bitstream/bit_buffer.h"
#include "bitstream/header_records.h"
#include "bitstream/macroblock.h"

namespace qelt {

// Slots of LayerHeader.complexity_estimation_flags.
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

// What the parser carries from one header to the next besides the layer
// record: the caller's two settings, the refusal of the last layer header,
// where that header began, and the VOP times.
struct StreamState {
    int32_t size_fixed;       // set by the caller: a layer header of another size is refused
    int32_t assume_low_delay; // set by the caller: low_delay of a layer header without control parameters
    // 1 after a layer header the parser refused: the layer's VOPs are not
    // decodable until an acceptable layer header arrives.
    int32_t layer_refused;
    // Bytes from the reader's start to the start code of the last layer
    // header parsed.
    uint32_t layer_header_start;
    int64_t vop_time;
    int64_t modulo_seconds;
    int64_t previous_modulo_seconds;
    int64_t last_reference_time;
    // Ticks between the last two references, and from the older one to the
    // B-VOP, as the stream gives them: trd <= 0, trb < 0 or trd <= trb is a
    // broken B-VOP, and direct-mode products of them need 64 bits.
    int32_t trd;
    int32_t trb;
};

// The layer record before any header: all zero but time_increment_resolution
// and visual_object_verid 1 and encoder_build ENCODER_BUILD_UNKNOWN, with
// the weight matrices at matrices.
void layer_header_init(LayerHeader *layer, QuantMatrixSet *matrices);

// Scans start codes from the buffer's position and parses headers until a
// VOP or a layer header: the layer header and the user-data signatures into
// layer, the group and VOP times into state, a VOP header into vop. Returns
// the VOP's CODING_TYPE_ (read position at its first macroblock),
// PARSE_VOL, PARSE_VOL_NEW_SIZE (width and height changed; the caller
// reallocates) or PARSE_FAIL (end of data, unsupported or broken syntax, a
// size change with size_fixed, a VOP of a refused layer).
//
// Of the VOP record, coding_type, modulo_time_base, time_increment,
// vop_coded and the sprite points (zeroed, then sprite_point_count of them,
// at most MAX_SPRITE_POINTS, in an S-VOP) are written for every VOP; the
// other fields only when the VOP carries them and keep their values
// otherwise: quant is clamped to 1..31 and an fcode of 0 reads as 1.
// A group-of-VOP time code becomes the time base that the next VOP's
// modulo_time_base counts from; a layer header's start code leaves its byte
// position in layer_header_start. The layer needs its quant_matrices.
int parse_stream_headers(BitBuffer *buffer, LayerHeader *layer, StreamState *state, VopHeader *vop);

// Skips the complexity-estimation counters of a VOP of the coding type.
void skip_vop_complexity_estimation(BitBuffer *buffer, const LayerHeader *layer, int coding_type);

// Reads a sprite-trajectory length class 0..14; -1 with nothing consumed
// when no code matches.
int read_warp_length_code(BitBuffer *buffer);

// The resync marker of a VOP is 17 + addbits bits: addbits is 0 in I-VOPs,
// fcode_forward - 1 in P- and S-VOPs, and max(fcode_forward,
// fcode_backward, 2) - 1 in B-VOPs (whose markers are 18 bits at least).
inline int resync_marker_addbits(int coding_type, int fcode_forward, int fcode_backward) {
    if (coding_type == CODING_TYPE_I) return 0;
    if (coding_type == CODING_TYPE_B) return std::max({fcode_forward, fcode_backward, 2}) - 1;
    return fcode_forward - 1;
}

// 1 when a resync marker, with the stuffing before it, follows the
// position; consumes nothing. addbits is resync_marker_addbits (0..6).
// Inline: the macroblock loops look for one before every macroblock.
inline int resync_marker_ahead(const BitBuffer *buffer, int addbits) {
    const uint32_t k = 8 - bit_buffer_bits_in_byte(buffer);
    const uint32_t marker_bits = 17 + uint32_t(addbits);
    const uint32_t expected = (uint32_t(STUFFING_PATTERNS[k]) << marker_bits) | 1;
    return bit_buffer_show(buffer, k + marker_bits) == expected;
}

// Reads a video-packet header (stuffing, marker and header) of a VOP of
// vop->coding_type in a picture of mb_count macroblocks and returns its
// macroblock number, or -1 when the number is mb_count or more: the caller
// then ends the VOP's macroblock loop. vop->quant (clamped to 1..31) is
// written unless the shape is binary only; when the header extension
// carries them, vop->intra_dc_threshold and the fcodes of the VOP's type
// (0 read as 1): fcode_forward unless it is an I-VOP, fcode_backward in a
// B-VOP.
int parse_packet_header(BitBuffer *buffer, const LayerHeader *layer, uint32_t mb_count, int addbits, VopHeader *vop);

} // namespace qelt
