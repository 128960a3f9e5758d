// The record that prediction and reconstruction of one picture read: the
// picture being built, its references, their geometry and the VOP's motion
// settings. The decoder fills it once per VOP; the encoder fills one for the
// prediction of a frame's macroblocks, into its prediction picture, and one
// with only what the reconstruction of their coded blocks reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/dct/dct.h"
#include "picture/planar_image.h"
#include "recon/vectors.h"

namespace qelt {

struct QuantMatrixSet;

// One vector for the whole macroblock, or one for each 8x8 luma block.
enum class MbVectors { ONE, FOUR };
// A prediction written over the destination, or averaged into what it holds.
enum class Blend { PUT, AVERAGE };

struct ReconFrame {
    PlanarImage current;   // the picture being reconstructed
    PlanarImage forward;   // the reference of P- and S-VOPs, the older one of B-VOPs
    PlanarImage backward;  // the newer reference of B-VOPs
    uint8_t *qpel_scratch; // 17 rows at the luma stride: two-pass quarter-sample prediction
    uint32_t stride;       // luma (the padded width); chroma at half of it
    uint32_t mb_columns;
    uint32_t mb_rows;
    int32_t rounding; // 0 or 1
    int32_t quarter_sample;
    ChromaHalving chroma_halving;
    int32_t quant_type; // 0 H.263, 1 MPEG weight matrices
    const QuantMatrixSet *quant_matrices;
    IdctFn idct; // the inverse transform of the stream's reconstruction
};

// Plane offsets of the macroblock (x, y): luma and chroma.
inline ptrdiff_t luma_offset(const ReconFrame &f, int x, int y) {
    return ptrdiff_t(16) * y * ptrdiff_t(f.stride) + 16 * x;
}
inline ptrdiff_t chroma_offset(const ReconFrame &f, int x, int y) {
    return ptrdiff_t(8) * y * ptrdiff_t(f.stride / 2) + 8 * x;
}

} // namespace qelt
