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

// Luma of macroblock (x, y) from ref_plane with vector v (stream units).
void predict_luma_16x16(DecoderInstance *d, uint8_t *dst_plane, const uint8_t *ref_plane, int x, int y, MotionVector v,
                        int rounding, bool add);
// The 8x8 luma block (bx, by), in block units.
void predict_luma_8x8(DecoderInstance *d, uint8_t *dst_plane, const uint8_t *ref_plane, int bx, int by, MotionVector v,
                      int rounding, bool add);
// Both 8x8 chroma blocks of a macroblock with chroma vector cv (half samples).
void predict_chroma_8x8(const DecoderInstance *d, uint8_t *dst_u, uint8_t *dst_v, const PlanarImage &ref, int x, int y,
                        MotionVector cv, int rounding, bool add);

} // namespace qelt
