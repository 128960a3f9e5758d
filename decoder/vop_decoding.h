// The macroblock loops of the VOP types and what they share: the record of
// one VOP's decoding, the start of a video packet, and the reading and
// reconstruction of a macroblock's data.
#pragma once

#include <cstdint>

#include "bitstream/bit_buffer.h"
#include "bitstream/macroblock.h"
#include "bitstream/macroblock_reader.h"
#include "bitstream/stream_headers.h"
#include "decoder/decoder_instance.h"
#include "decoder/row_output.h"
#include "recon/frame.h"
#include "recon/reconstruct.h"

namespace qelt {

// The macroblocks of the I-, P- or S-VOP of instance->vop; the frame driver
// turns the picture into a reference afterwards.
void decoder_decode_i_vop(DecoderInstance *instance, BitBuffer *reader);
void decoder_decode_p_vop(DecoderInstance *instance, BitBuffer *reader);
// The macroblocks of the B-VOP of instance->vop between the two references
// (both needed, trd and trb valid).
void decoder_decode_b_vop(DecoderInstance *instance, BitBuffer *reader);

// One VOP's decoding: the instance and reader, the prediction record, and
// the inter block reader of the layer's quantisation with its weights.
struct VopDecoder {
    DecoderInstance *d;
    BitBuffer *reader;
    ReconFrame frame;
    InterBlockReader read_inter;
    const uint16_t *inter_weights;
    int32_t alternate_scan; // 1: every block in the alternate vertical scan
};

// The inverse transform of a stream whose own signature has this build
// (ENCODER_BUILD_UNKNOWN without one): the processor setting's for the
// builds before FIRST_ACCURATE_IDCT_BUILD and the precise one for the later
// builds, as each reconstructed its pictures, and the accurate one for a
// stream without the signature (other encoders' integer transforms keep
// fixed-scale intermediate results as it does).
IdctFn stream_idct(int32_t encoder_build);

// The record of a VOP predicted with rounding from forward (and backward).
VopDecoder vop_decoder(DecoderInstance *d, BitBuffer *reader, int rounding, const PlanarImage &forward,
                       const PlanarImage &backward);

// Replicates the edges of reference k once after it was decoded.
void extend_reference_edges(DecoderInstance *d, int k);

// Before a macroblock of a VOP of vop->coding_type: skips the macroblock
// stuffing (I-, P- and S-VOPs have it) and, when a resync marker follows,
// reads the video-packet header into vop. True with the packet's first
// macroblock number in *number (-1 when it lies outside the picture), false
// where no packet starts.
inline bool read_packet_start(const VopDecoder &v, VopHeader *vop, int *number) {
    BitBuffer *r = v.reader;
    if (vop->coding_type != CODING_TYPE_B) {
        const uint32_t stuffing = vop->coding_type == CODING_TYPE_I ? 9 : 10; // 0...01
        while (bit_buffer_show(r, stuffing) == 1)
            bit_buffer_skip(r, stuffing);
    }
    const int addbits = resync_marker_addbits(vop->coding_type, vop->fcode_forward, vop->fcode_backward);
    if (!resync_marker_ahead(r, addbits)) return false;
    *number = parse_packet_header(r, &v.d->layer, v.d->mb_columns * v.d->mb_rows, addbits, vop);
    return true;
}

// The macroblock walk of an I-, P- or S-VOP: body(n, x, y, bound) for each
// macroblock in order, a run of delivered rows starting with each row. A
// video packet moves the walk to its first macroblock, which bounds the
// prediction from then on, or ends it when that lies outside the picture.
template <class Body> void walk_macroblocks(const VopDecoder &v, VopHeader *vop, RowRuns &runs, Body &&body) {
    const int columns = int(v.d->mb_columns), total = columns * int(v.d->mb_rows);
    int bound = 0;
    for (int n = 0; n < total; ++n) {
        int x = n % columns, y = n / columns;
        if (x == 0) runs.start(0, y);
        int m;
        if (read_packet_start(v, vop, &m)) {
            if (!runs.move_to(m, columns, total, &n, &x, &y)) return;
            bound = n;
        }
        body(n, x, y, bound);
    }
}

// A quantiser after a change, in 1..31.
inline int clamp_quant(int q) { return q < 1 ? 1 : q > 31 ? 31 : q; }

// Brings the lines of a macroblock record that the loops read and write
// into the cache, MB_PREFETCH_DISTANCE records ahead of their turn.
inline constexpr int MB_PREFETCH_DISTANCE = 4;
// Each group of fields may straddle two lines: both ends are asked for.
inline void prefetch_macroblock(const Macroblock *mb) {
    __builtin_prefetch(mb->vectors, 1);
    __builtin_prefetch(mb->vectors + 3, 1);
    __builtin_prefetch(&mb->mb_type, 1);
    __builtin_prefetch(&mb->bottom_field_reference, 1);
    __builtin_prefetch(&mb->cbp, 1);
    __builtin_prefetch(mb->back_vectors + 3, 1);
}

// An intra macroblock's blocks: DC and AC with their prediction from the
// neighbours at index bound or later, then the reconstruction.
void decode_intra_mb(const VopDecoder &v, Macroblock *mb, int x, int y, bool ac_pred, int cbp,
                     int intra_dc_threshold, int bound);
// The coded blocks of cbp added to the prediction in the macroblock (x, y)
// of the current picture.
void add_mb_residual(const VopDecoder &v, int cbp, const Macroblock *mb, int x, int y);
// The prediction of mb from one reference with its vectors clamped (mb
// keeps its own), then the residual of cbp.
void decode_inter_mb(const VopDecoder &v, const Macroblock *mb, int x, int y, int cbp, const PlanarImage &from,
                     MbVectors count);
// Both directions from mb's vectors, clamped in place, then the residual of
// mb->cbp; direct mode uses the four vectors of each direction.
void decode_bidir_mb(const VopDecoder &v, Macroblock *mb, int x, int y, MbVectors count);

} // namespace qelt
