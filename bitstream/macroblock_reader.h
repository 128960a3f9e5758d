// Readers of the variable-length elements of the macroblock layer. Each
// reads at the buffer's position and consumes exactly the code it
// recognises.
#pragma once

#include <cstdint>

#include "bitstream/bit_buffer.h"
#include "bitstream/macroblock.h"

namespace qelt {

// mb_type in bits 0..2 (3 or 4), cbpc in bits 4..5; -1 with nothing
// consumed when the next six bits are zero (stuffing or no code).
int read_mcbpc_intra(BitBuffer *buffer);

// mb_type in bits 0..2 (0..4), cbpc in bits 4..5; 255 for the stuffing code
// (consumed); -1 with nothing consumed for nine zero bits.
int read_mcbpc_inter(BitBuffer *buffer);

// cbpy, bit 3 block 0 ... bit 0 block 3; for inter macroblocks the
// complemented meaning. No code gives -1 (intra) or 16 (inter).
int read_cbpy(BitBuffer *buffer, int intra);

// One component of a motion-vector difference with fcode 1..7.
int read_mv_component(BitBuffer *buffer, int fcode);

// A vector: predictor plus the coded differences, x then y, wrapped into
// the range of fcode.
MotionVector read_vector(BitBuffer *buffer, MotionVector predictor, int fcode);
// A field vector: the difference is added to the predictor with its vertical
// component halved and the sum wrapped in field units; the vertical
// component is returned in frame units (doubled).
MotionVector read_field_vector(BitBuffer *buffer, MotionVector predictor, int fcode);

// dct_dc_size_luminance 0..12; eleven zero bits give 0 with nothing consumed.
int read_dc_size_luma(BitBuffer *buffer);

// dct_dc_size_chrominance 0..12; twelve zero bits give 3.
int read_dc_size_chroma(BitBuffer *buffer);

// The DC differential of size bits.
int read_dc_diff(BitBuffer *buffer, int size);

// The coefficients of one block, scan 0 zigzag, 1 alternate horizontal,
// 2 alternate vertical, into a raster-order block that the caller cleared.
// The intra reader stores the levels from scan position start (0 or 1).
void read_intra_block(BitBuffer *buffer, int16_t block[64], int scan, int start);

// The inter readers dequantise as they decode, with quant 1..31; the MPEG
// reader weights by inter_weights (raster order) and applies mismatch
// control, the H.263 reader ignores the weights. Both return where the
// coefficients lie: the OR of the raster positions they stored, 64 added
// when mismatch control changes coefficient 63.
int read_inter_block_dequant_h263(BitBuffer *buffer, int16_t block[64], int scan, int quant,
                                  const uint16_t *inter_weights);
int read_inter_block_dequant_mpeg(BitBuffer *buffer, int16_t block[64], int scan, int quant,
                                  const uint16_t *inter_weights);

using InterBlockReader = int (*)(BitBuffer *, int16_t *, int, int, const uint16_t *);

} // namespace qelt
