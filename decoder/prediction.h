// Motion-compensated block predictions of the decoder, through the kernel
// slots and the current quarter-sample tables. add averages the prediction
// into what the destination holds.
#pragma once

#include <cstdint>

#include "bitstream/macroblock.h"
#include "decoder/decoder_instance.h"

namespace qelt {

// Copies of the four vectors clamped to at most one macroblock outside the
// picture (out may be in).
void clamp_vectors(const DecoderInstance *d, const MotionVector in[4], MotionVector out[4], int x, int y);

// The chroma vector of one luma vector, and of four.
MotionVector chroma_vector_1mv(const DecoderInstance *d, MotionVector v);
MotionVector chroma_vector_4mv(const DecoderInstance *d, const MotionVector v[4]);

inline bool same_vectors(const MotionVector v[4]) {
    const auto eq = [](MotionVector a, MotionVector b) { return a.x == b.x && a.y == b.y; };
    return eq(v[0], v[1]) && eq(v[0], v[2]) && eq(v[0], v[3]);
}

// Luma of macroblock (x, y) from ref_plane (stream units): with four, each
// 8x8 block from its own vector of v, else the whole from v[0].
void predict_luma_mb(DecoderInstance *d, uint8_t *dst_plane, const uint8_t *ref_plane, int x, int y,
                     const MotionVector v[4], bool four, int rounding, bool add);
// Both 8x8 chroma blocks of a macroblock with chroma vector cv (half samples).
void predict_chroma_8x8(const DecoderInstance *d, uint8_t *dst_u, uint8_t *dst_v, const PlanarImage &ref, int x, int y,
                        MotionVector cv, int rounding, bool add);

} // namespace qelt
