// Reconstruction of coded blocks: where a block of a macroblock lies, intra
// macroblocks from their levels, and inter blocks added to their
// prediction, dequantised or from their levels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/dct/dct.h"
#include "kernels/transfer/transfer.h"
#include "recon/frame.h"

namespace qelt {

// The three plane positions of a macroblock.
struct MbPlanes {
    uint8_t *y, *u, *v;
};

inline MbPlanes mb_planes(const ReconFrame &f, const PlanarImage &picture, int x, int y) {
    const ptrdiff_t chroma = chroma_offset(f, x, y);
    return {picture.y_plane + luma_offset(f, x, y), picture.u_plane + chroma, picture.v_plane + chroma};
}

// Where block i (0..5) of a macroblock lies, with its stride.
struct BlockPlace {
    uint8_t *dst;
    ptrdiff_t stride;
};

// Block i of the macroblock at p, planes of luma stride `stride`: with
// field DCT the luma blocks hold alternate lines, blocks 0 and 1 the top
// field.
inline BlockPlace block_place(const MbPlanes &p, ptrdiff_t stride, bool field_dct, int i) {
    if (i == 4) return {p.u, stride / 2};
    if (i == 5) return {p.v, stride / 2};
    const ptrdiff_t column = 8 * (i & 1);
    if (field_dct) return {p.y + (i >> 1) * stride + column, 2 * stride};
    return {p.y + 8 * (i >> 1) * stride + column, stride};
}

// The six blocks of the intra macroblock (x, y) of the current picture from
// their levels (prediction applied) at quantiser quant 1..31: dequantised
// with the DC scaler of each, transformed by the frame's inverse transform
// and stored.
void reconstruct_intra_mb(const ReconFrame &f, int x, int y, bool field_dct, int quant, const int16_t levels[6][64]);

// A dequantised inter block, transformed by the frame's inverse transform
// and added to the prediction at place; the block is left transformed.
inline void add_inter_block(const ReconFrame &f, const BlockPlace &place, int16_t block[64]) {
    f.idct(block);
    transfer_16to8add(place.dst, block, int(place.stride));
}

// An inter block from its levels at quantiser quant 1..31, dequantised by
// the frame's quantisation (the inter weights under MPEG) into block and
// added at place as add_inter_block does.
void reconstruct_inter_block(const ReconFrame &f, const BlockPlace &place, int quant, const int16_t levels[64],
                             int16_t block[64]);

} // namespace qelt
