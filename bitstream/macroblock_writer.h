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
// values. texture_bits grows by the bits of the coefficient codes (intra:
// the AC codes alone).
void write_macroblock(const MacroblockWriteContext *context, Macroblock *mb, int16_t qcoeff[6][64], BitBuffer *buffer,
                      int *texture_bits);

// One macroblock of a B-VOP (MB_TYPE_DIRECT_SKIPPED writes its MODB bit
// alone).
void write_macroblock_bvop(const MacroblockWriteContext *context, Macroblock *mb, int16_t qcoeff[6][64],
                           BitBuffer *buffer, int *texture_bits);

// Bits of the AC events (positions 1..63 of scan) of an intra block: 0 when
// all are zero.
int count_intra_block_bits(const int16_t qcoeff[64], const uint16_t scan[64]);

// Bits of the events (positions 0..63 of scan) of an inter block.
int count_inter_block_bits(const int16_t qcoeff[64], const uint16_t scan[64]);

} // namespace qelt
