// The decoder: instance life cycle and the decode operation.
#pragma once

#include <cstdint>

#include "decoder/decoder_instance.h"
#include "qelt.h"

namespace qelt {

// Largest width or height that create accepts.
inline constexpr int32_t DECODER_MAX_DIMENSION = 8191;

int decoder_create_instance(DecoderCreateParams *params);
int decoder_destroy_instance(DecoderInstance *instance);

// Frees every size-dependent buffer and allocates them for the layer's
// width and height: 0, or RESULT_NO_MEMORY with all of them released.
// An empty size allocates nothing.
int decoder_alloc_buffers(DecoderInstance *instance);

// 1 when the pictures and macroblock arrays are allocated.
inline bool decoder_has_pictures(const DecoderInstance *d) {
    return d->current.y_plane && d->macroblocks && d->previous_macroblocks;
}

// Rows of the quarter-sample scratch: 17 for a 16x16 block's first pass,
// the field blocks' 9 rows at twice the stride, and one to spare.
inline constexpr uint32_t QPEL_SCRATCH_ROWS = 18;

// Allocates the post-processing picture (zeroed) unless it is there: false
// when that fails, the instance staying valid.
bool decoder_ensure_postproc_picture(DecoderInstance *instance);

int decoder_decode_frame(DecoderInstance *instance, DecoderFrameParams *frame, DecoderStats *stats);

} // namespace qelt
