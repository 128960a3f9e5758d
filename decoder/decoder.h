// The decoder: instance life cycle, the frame driver, the macroblock loops
// and the macroblock reconstruction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitstream/bit_buffer.h"
#include "bitstream/macroblock.h"
#include "decoder/decoder_instance.h"
#include "recon/vectors.h"
#include "qelt.h"

namespace qelt {

// Largest width or height that create accepts.
inline constexpr int32_t DECODER_MAX_DIMENSION = 8191;

int decoder_create_instance(DecoderCreateParams *params);
int decoder_destroy_instance(DecoderInstance *instance);

// Frees every size-dependent buffer and allocates them for the instance's
// width and height: 0, or RESULT_NO_MEMORY with all of them released.
// An empty size allocates nothing.
int decoder_alloc_buffers(DecoderInstance *instance);

// 1 when the pictures and macroblock arrays are allocated.
inline bool decoder_has_pictures(const DecoderInstance *d) {
    return d->current.y_plane && d->macroblocks && d->previous_macroblocks;
}

int decoder_decode_frame(DecoderInstance *instance, DecoderFrameParams *frame, DecoderStats *stats);

// The macroblocks of the P- or S-VOP of instance->vop.
void decoder_decode_p_vop(DecoderInstance *instance, BitBuffer *reader);

void decoder_reconstruct_intra_mb(DecoderInstance *instance, Macroblock *mb, int x, int y, int ac_pred_flag, int cbp,
                                  BitBuffer *reader, int quant, int intra_dc_threshold, int bound);
void decoder_add_inter_residual(DecoderInstance *instance, int cbp, BitBuffer *reader, uint8_t *dst_y, uint8_t *dst_u,
                                uint8_t *dst_v, const Macroblock *mb);
// The residual of cbp onto macroblock (x, y) of the current picture.
void decoder_add_mb_residual(DecoderInstance *instance, int cbp, BitBuffer *reader, int x, int y, const Macroblock *mb);
// One-direction prediction from reference[ref], then the residual.
void decoder_predict_inter_mb(DecoderInstance *instance, Macroblock *mb, int x, int y, int cbp, BitBuffer *reader,
                              int rounding, int ref, int bvop);
// Forward from `forward`, averaged with backward from `backward`, then the
// residual of mb->cbp; direct mode uses the four vectors of each direction.
void decoder_predict_bidir_mb(DecoderInstance *instance, const PlanarImage *forward, const PlanarImage *backward,
                              Macroblock *mb, int x, int y, BitBuffer *reader, int direct);
void decoder_predict_gmc_mb(DecoderInstance *instance, Macroblock *mb, int x, int y, int fcode, int cbp,
                            BitBuffer *reader, int rounding);

// The two field predictions of a macroblock from ref: the top field from
// vector top and reference field top_field, the bottom field likewise;
// vertical components in frame units. Writes into the macroblock's place
// of dst.
struct FieldVectors {
    MotionVector top, bottom;
    int32_t top_field, bottom_field;
};
void decoder_predict_fields(DecoderInstance *instance, PlanarImage *dst, const PlanarImage *ref,
                            const FieldVectors &fields, int x, int y, int rounding);

// Direct mode on a field-predicted co-located macroblock col: both fields
// move by the coded delta alone (the co-located field vectors are not
// scaled), forward from the field that col's vector refers to and backward
// from the same field of the newer reference. Vertical components in frame
// units.
void field_direct_vectors(const Macroblock &col, MotionVector delta, FieldVectors *forward, FieldVectors *backward);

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

// Plane offsets of the macroblock (x, y): luma and chroma.
inline ptrdiff_t luma_offset(const DecoderInstance *d, int x, int y) {
    return ptrdiff_t(16) * y * ptrdiff_t(d->padded_width) + 16 * x;
}
inline ptrdiff_t chroma_offset(const DecoderInstance *d, int x, int y) {
    return ptrdiff_t(8) * y * ptrdiff_t(d->padded_width / 2) + 8 * x;
}

} // namespace qelt
