// Readers of the variable-length elements of the macroblock layer. Each
// reads at the buffer's position and consumes exactly the code it
// recognises. The short ones are inline: the macroblock loops call them
// for every macroblock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "bitstream/bit_buffer.h"
#include "bitstream/macroblock.h"
#include "bitstream/mv_prediction.h"
#include "bitstream/vlc_tables.h"

namespace qelt {

namespace macroblock_reader_detail {
inline int take(BitBuffer *b, const VlcDecodeEntry &e) {
    bit_buffer_skip(b, uint32_t(e.length));
    return e.value;
}
} // namespace macroblock_reader_detail

// mb_type in bits 0..2 (3 or 4), cbpc in bits 4..5; -1 with nothing
// consumed when the next six bits are zero (stuffing or no code).
inline int read_mcbpc_intra(BitBuffer *buffer) {
    return macroblock_reader_detail::take(buffer, MCBPC_INTRA_DECODE[bit_buffer_show(buffer, 9) >> 3]);
}

// mb_type in bits 0..2 (0..4), cbpc in bits 4..5; 255 for the stuffing code
// (consumed); -1 with nothing consumed for nine zero bits.
inline int read_mcbpc_inter(BitBuffer *buffer) {
    return macroblock_reader_detail::take(buffer, MCBPC_INTER_DECODE[std::min(bit_buffer_show(buffer, 9), 256u)]);
}

// cbpy, bit 3 block 0 ... bit 0 block 3; for inter macroblocks the
// complemented meaning. No code gives -1 (intra) or 16 (inter).
inline int read_cbpy(BitBuffer *buffer, int intra) {
    int cbpy = macroblock_reader_detail::take(buffer, CBPY_DECODE[bit_buffer_show(buffer, 6)]);
    return intra ? cbpy : 15 - cbpy;
}

// One component of a motion-vector difference with fcode 1..7. One look at
// the next 32 bits serves the whole component: 1 + 12 code bits and at
// most 6 residual bits.
[[gnu::always_inline]] inline int read_mv_component(BitBuffer *buffer, int fcode) {
    const uint32_t v = bit_buffer_show(buffer, 32);
    if (v >> 31) {
        bit_buffer_skip(buffer, 1);
        return 0;
    }
    const uint32_t g = (v >> 19) & 0xFFF;
    const VlcDecodeEntry *e;
    if (g >= 512) e = &MV_VLC_DECODE_SHORT[(g >> 8) - 2];
    else if (g >= 128) e = &MV_VLC_DECODE_MEDIUM[(g >> 2) - 32];
    else if (g >= 4) e = &MV_VLC_DECODE_LONG[g - 4];
    else { // no code: ten or more zeros after the first
        bit_buffer_skip(buffer, 1);
        return 0;
    }
    const int m = e->value;
    const uint32_t used = 1 + uint32_t(e->length);
    if (fcode == 1) {
        bit_buffer_skip(buffer, used);
        return m;
    }
    const uint32_t residual_bits = uint32_t(fcode - 1);
    const int residual = int((v << used) >> (32 - residual_bits));
    bit_buffer_skip(buffer, used + residual_bits);
    const int magnitude = ((std::abs(m) - 1) << (fcode - 1)) + residual + 1;
    return m < 0 ? -magnitude : magnitude;
}

// A vector: predictor plus the coded differences, x then y, wrapped into
// the range of fcode.
inline MotionVector read_vector(BitBuffer *buffer, MotionVector predictor, int fcode) {
    const int32_t x = wrap_vector_component(predictor.x + read_mv_component(buffer, fcode), fcode);
    return {x, wrap_vector_component(predictor.y + read_mv_component(buffer, fcode), fcode)};
}
// A field vector: the difference is added to the predictor with its vertical
// component halved and the sum wrapped in field units; the vertical
// component is returned in frame units (doubled).
inline MotionVector read_field_vector(BitBuffer *buffer, MotionVector predictor, int fcode) {
    const int32_t x = wrap_vector_component(predictor.x + read_mv_component(buffer, fcode), fcode);
    const int32_t y = 2 * wrap_vector_component(predictor.y / 2 + read_mv_component(buffer, fcode), fcode);
    return {x, y};
}

// dct_dc_size_luminance 0..12; eleven zero bits give 0 with nothing consumed.
// The long codes, n - 1 zeros and a one (sizes n + 1, n = 4..11), are told
// by their leading zeros, the others by a table of three bits.
inline int read_dc_size_luma(BitBuffer *buffer) {
    const uint32_t bits = bit_buffer_show(buffer, 11);
    const uint32_t zeros = uint32_t(__builtin_clz(bits | 1)) - 21;
    if (bits && zeros >= 3) {
        bit_buffer_skip(buffer, zeros + 1);
        return int(zeros) + 2;
    }
    return macroblock_reader_detail::take(buffer, DC_SIZE_LUMA_DECODE[bits >> 8]);
}

// dct_dc_size_chrominance 0..12; twelve zero bits give 3. The long codes,
// n - 1 zeros and a one (sizes n, n = 3..12), are told by their leading
// zeros, the others by two bits.
inline int read_dc_size_chroma(BitBuffer *buffer) {
    const uint32_t bits = bit_buffer_show(buffer, 12);
    const uint32_t zeros = uint32_t(__builtin_clz(bits | 1)) - 20;
    if (bits && zeros >= 2) {
        bit_buffer_skip(buffer, zeros + 1);
        return int(zeros) + 1;
    }
    return 3 - int(bit_buffer_get(buffer, 2));
}

// The DC differential of size bits.
inline int read_dc_diff(BitBuffer *buffer, int size) {
    uint32_t v = bit_buffer_get(buffer, uint32_t(size));
    if (size == 0 || v >> (size - 1)) return int(v);
    return int(v) - (1 << size) + 1;
}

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
