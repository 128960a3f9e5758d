// Texture coding of a macroblock: frame or field DCT, quantisation (with
// trellis requantisation of inter blocks), the coded-block decision and the
// reconstruction into the frame's picture.
//
// coeff and levels are six 64-byte aligned blocks (four luma in raster
// order, U, V). The intra coder reads the picture; the inter coders take
// the residual in coeff with the prediction already in the picture. Both
// leave the quantised levels in levels and the dequantised coefficients in
// coeff.
#pragma once

#include <cstdint>

#include "bitstream/macroblock.h"

namespace qelt {

struct EncoderInstance;
struct EncoderFrame;

// Blocks 0/1 (lines 0..7) and 2/3 (lines 8..15) rearranged so that 0/1
// hold the even lines and 2/3 the odd ones, each block keeping its half.
void mb_lines_to_field_order(int16_t luma[4][64]);

void code_intra_mb_texture(EncoderInstance *instance, EncoderFrame *frame, Macroblock *mb, int x, int y,
                           int16_t coeff[6][64], int16_t levels[6][64]);

// P- and S-VOP macroblocks: returns the coded-block pattern (bit 5 - i for
// block i); only coded blocks are reconstructed.
int code_inter_mb_texture(EncoderInstance *instance, EncoderFrame *frame, Macroblock *mb, int x, int y,
                          int16_t coeff[6][64], int16_t levels[6][64]);

// B-VOP macroblocks: the pattern; reconstruction only when a plugin wants
// the source comparison (a B-VOP is no reference).
int code_bvop_mb_texture(EncoderInstance *instance, EncoderFrame *frame, Macroblock *mb, int x, int y,
                         int16_t coeff[6][64], int16_t levels[6][64]);

} // namespace qelt
