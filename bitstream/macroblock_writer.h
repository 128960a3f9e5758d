// Writing of coded macroblocks of I-, P-, S- and B-VOPs from their records
// and levels, and the bit counts of coefficient blocks.
#pragma once

#include <cstdint>

#include "bitstream/bit_buffer.h"
#include "bitstream/macroblock.h"

namespace qelt {

// What the macroblock writers take from the VOP and its layer.
struct MacroblockWriteContext {
    int32_t coding_type; // CODING_TYPE_I, _P, _S or _B
    int32_t fcode_forward;
    int32_t fcode_backward;
    int32_t interlaced;     // the layer codes dct_type and field_prediction
    int32_t alternate_scan; // every block in the alternate vertical scan
    int32_t greyscale;      // chroma written flat: DC 0, no coded chroma blocks
};

// One macroblock of an I-, P- or S-VOP whose not_coded bit is 0 (written
// first outside I-VOPs). Intra levels carry their predicted DC and AC
// values; a DC differential outside -255..255 is written with its size
// code, its field and the marker (-4095..4095 fit, others are taken as the
// nearest end). Levels outside -2048..2047 keep their low 12 bits. A block
// marked coded in mb.cbp with nothing to code (intra: positions 1..63) is
// written as not coded and its bit cleared; with greyscale the chroma DCs
// become 0 and the chroma bits are cleared, both stored back. Vector
// differences are written modulo the range of the fcode (1..7).
// texture_bits grows by the bits of the coefficient codes (intra: the AC
// codes alone).
void write_macroblock(const MacroblockWriteContext *context, Macroblock *mb, int16_t qcoeff[6][64], BitBuffer *buffer,
                      int *texture_bits);

// One macroblock of a B-VOP (MB_TYPE_DIRECT_SKIPPED writes its MODB bit
// alone), with dbquant 0: the direct delta vector_deltas[3] with fcode 1,
// the interpolated forward vector_deltas[1] with fcode_forward and the
// backward one vector_deltas[0] with fcode_backward, a single direction's
// in vector_deltas[0]. Empty coded blocks as in write_macroblock; the
// greyscale flag is not looked at.
void write_macroblock_bvop(const MacroblockWriteContext *context, Macroblock *mb, int16_t qcoeff[6][64],
                           BitBuffer *buffer, int *texture_bits);

// Bits of the AC events (positions 1..63 of scan) of an intra block: 0 when
// all are zero.
int count_intra_block_bits(const int16_t qcoeff[64], const uint16_t scan[64]);

// Bits of the events (positions 0..63 of scan) of an inter block.
int count_inter_block_bits(const int16_t qcoeff[64], const uint16_t scan[64]);

} // namespace qelt
