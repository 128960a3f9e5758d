// Writing of coded macroblocks and the bit counts of coefficient blocks.
#include "bitstream/macroblock_writer.h"

#include <algorithm>
#include <cstdlib>

#include "bitstream/vlc_tables.h"

namespace qelt {

namespace {

constexpr uint32_t ESCAPE3_LENGTH = 30;

void put_code(BitBuffer *b, const VlcCode &c) { bit_buffer_put(b, c.code, c.length); }

// The fixed-length escape: 0000011 11, last, run, marker, level (12 bits), marker.
uint32_t escape3_code(int last, int run, int level) {
    return 0x1E02001u | uint32_t(last) << 20 | uint32_t(run) << 14 | (uint32_t(level) & 0xFFF) << 1;
}

// The non-zero levels of a block (any order).
inline int nonzero_levels(const int16_t *block) {
    int n = 0;
    for (int i = 0; i < 64; ++i) n += block[i] != 0;
    return n;
}

// Calls event(last, run, level) for the non-zero levels of the block from
// scan position start on (0, or 1: every scan starts at the DC). The walk
// ends at the last of them.
template <class Event> inline void for_each_event(const int16_t *block, const uint16_t *scan, int start, Event &&event) {
    int remaining = nonzero_levels(block) - (start && block[0] != 0);
    if (!remaining) return;
    // The run of a level is the distance from the one before (at last).
    int last = start - 1, pending_run = 0, pending = 0;
    for (int i = start; i < 64; ++i) {
        const int level = block[scan[i]];
        if (!level) continue;
        if (pending) event(0, pending_run, pending);
        pending = level;
        pending_run = i - last - 1;
        last = i;
        if (--remaining == 0) break;
    }
    if (pending) event(1, pending_run, pending);
}

// The code of an event: from the tables, or the fixed-length escape for an
// intra entry without a code and for inter levels outside -32..31.
template <bool intra> inline VlcCode event_code(int last, int run, int level) {
    if constexpr (intra) {
        const int magnitude = std::abs(level);
        const CoeffEncodeEntry &e = coeff_encode_tables[1][last][magnitude < 64 ? magnitude : 0][run];
        if (e.length != COEFF_ENCODE_ESCAPE) return {e.code | uint32_t(level < 0), e.length};
    } else if (level >= -32 && level <= 31) {
        const CoeffEncodeEntry &e = coeff_encode_tables[0][last][level + 32][run];
        return {e.code, e.length};
    }
    return {escape3_code(last, run, level), ESCAPE3_LENGTH};
}

// Intra blocks from position 1 (the DC is coded apart), inter from 0.
template <bool intra> int write_events(BitBuffer *b, const int16_t *block, const uint16_t *scan) {
    int bits = 0;
    for_each_event(block, scan, intra, [&](int last, int run, int level) {
        VlcCode c = event_code<intra>(last, run, level);
        bit_buffer_put(b, c.code, c.length);
        bits += int(c.length);
    });
    return bits;
}

template <bool intra> int count_events(const int16_t *block, const uint16_t *scan) {
    int bits = 0;
    for_each_event(block, scan, intra, [&](int last, int run, int level) {
        bits += int(event_code<intra>(last, run, level).length);
    });
    return bits;
}

// One component of a vector difference. The difference is taken into the
// range of the fcode, which the decoder's wrap of predictor plus difference
// makes equivalent.
void write_mv_component(BitBuffer *b, int d, int fcode) {
    const int f = std::clamp(fcode, 1, 7), s = 1 << (f - 1), range = 64 * s;
    d %= range;
    if (d < -32 * s) d += range;
    else if (d > 32 * s - 1) d -= range;
    if (!d) {
        bit_buffer_put(b, 1, 1);
        return;
    }
    const int a = std::abs(d) - 1, m = (a >> (f - 1)) + 1;
    put_code(b, MV_VLC_ENCODE[size_t(32 + (d < 0 ? -m : m))]);
    if (f > 1) bit_buffer_put(b, uint32_t(a & (s - 1)), uint32_t(f - 1));
}

void write_vector(BitBuffer *b, const MotionVector &v, int fcode) {
    write_mv_component(b, v.x, fcode);
    write_mv_component(b, v.y, fcode);
}

// An intra DC differential: from the tables in -255..255, else as its size
// code, its size-bit field and, above 8 bits, a marker (-4095..4095 fit).
void write_dc(BitBuffer *b, int dc, bool luma) {
    if (dc >= -255 && dc <= 255) {
        put_code(b, (luma ? DC_LUMA_ENCODE : DC_CHROMA_ENCODE)[size_t(dc + 255)]);
        return;
    }
    dc = std::clamp(dc, -4095, 4095);
    const uint32_t size = significant_bits(uint32_t(std::abs(dc)));
    put_code(b, (luma ? DC_SIZE_LUMA_ENCODE : DC_SIZE_CHROMA_ENCODE)[size]);
    bit_buffer_put(b, uint32_t(dc >= 0 ? dc : dc + (1 << size) - 1), size);
    bit_buffer_put(b, 1, 1); // marker
}

// A block marked coded with nothing to code from position start is
// written as not coded: cbp keeps only the blocks that have an event.
int codable_cbp(const int16_t qcoeff[6][64], int cbp, int start) {
    for (int k = 0; k < 6; ++k) {
        if (!((cbp >> (5 - k)) & 1)) continue;
        bool any = false;
        for (int i = start; i < 64 && !any; ++i) any = qcoeff[k][i] != 0;
        if (!any) cbp &= ~(1 << (5 - k));
    }
    return cbp & 63;
}

int write_inter_blocks(BitBuffer *b, const int16_t qcoeff[6][64], int cbp, const uint16_t *scan) {
    int bits = 0;
    for (int k = 0; k < 6; ++k)
        if ((cbp >> (5 - k)) & 1) bits += write_events<false>(b, qcoeff[k], scan);
    return bits;
}

// dquant -2, -1, 1 or 2 (0 has no code and never reaches the bits before).
void put_dquant(BitBuffer *b, int dquant) {
    bit_buffer_put(b, uint32_t(DQUANT_ENCODE[std::clamp(dquant, -2, 2) + 2]) & 3, 2);
}

} // namespace

void write_macroblock(const MacroblockWriteContext *context, Macroblock *mb, int16_t qcoeff[6][64], BitBuffer *buffer,
                      int *texture_bits) {
    BitBuffer *b = buffer;
    const MacroblockWriteContext &c = *context;
    const int type = mb->mb_type & 7;
    const bool intra = type == MB_TYPE_INTRA || type == MB_TYPE_INTRA_Q;
    if (c.greyscale) {
        qcoeff[4][0] = qcoeff[5][0] = 0;
        mb->cbp &= ~3;
    }
    mb->cbp = codable_cbp(qcoeff, mb->cbp, intra ? 1 : 0);
    const int cbp = mb->cbp;

    if (c.coding_type != CODING_TYPE_I) bit_buffer_put(b, 0, 1); // not_coded
    if (intra) {
        if (c.coding_type == CODING_TYPE_I) put_code(b, MCBPC_INTRA_ENCODE[size_t((cbp & 3) * 4 + ((type >> 1) & 3))]);
        else put_code(b, MCBPC_INTER_ENCODE[size_t((cbp & 3) * 8 + type)]);
        bit_buffer_put(b, mb->ac_pred_direction[0] != 0, 1);
        put_code(b, CBPY_ENCODE[size_t(cbp >> 2)]);
        if (type == MB_TYPE_INTRA_Q) put_dquant(b, mb->dquant);
        if (c.interlaced) bit_buffer_put(b, mb->dct_type != 0, 1);
        for (int k = 0; k < 6; ++k) {
            write_dc(b, qcoeff[k][0], k < 4);
            if (!((cbp >> (5 - k)) & 1)) continue;
            const unsigned direction = unsigned(mb->ac_pred_direction[k]);
            const uint16_t *scan = SCAN_ORDERS[c.alternate_scan ? 2 : direction < 3 ? direction : 0];
            *texture_bits += write_events<true>(b, qcoeff[k], scan);
        }
        return;
    }

    const bool one_vector = type == MB_TYPE_INTER || type == MB_TYPE_INTER_Q;
    const bool mcsel = c.coding_type == CODING_TYPE_S && one_vector && mb->mcsel;
    put_code(b, MCBPC_INTER_ENCODE[size_t((cbp & 3) * 8 + type)]);
    if (c.coding_type == CODING_TYPE_S && one_vector) bit_buffer_put(b, mcsel, 1);
    put_code(b, CBPY_ENCODE[size_t(15 - (cbp >> 2))]);
    if (type == MB_TYPE_INTER_Q) put_dquant(b, mb->dquant);
    if (c.interlaced) {
        if (cbp) bit_buffer_put(b, mb->dct_type != 0, 1);
        if (one_vector && !mcsel) bit_buffer_put(b, 0, 1); // field_prediction
    }
    if (!mcsel)
        for (int k = 0; k < (type == MB_TYPE_INTER4V ? 4 : 1); ++k) write_vector(b, mb->vector_deltas[k], c.fcode_forward);
    *texture_bits += write_inter_blocks(b, qcoeff, cbp, SCAN_ORDERS[c.alternate_scan ? 2 : 0]);
}

void write_macroblock_bvop(const MacroblockWriteContext *context, Macroblock *mb, int16_t qcoeff[6][64],
                           BitBuffer *buffer, int *texture_bits) {
    BitBuffer *b = buffer;
    const MacroblockWriteContext &c = *context;
    const int type = mb->mb_type;
    if (type == MB_TYPE_DIRECT_SKIPPED) {
        bit_buffer_put(b, 1, 1); // modb
        return;
    }
    mb->cbp = codable_cbp(qcoeff, mb->cbp, 0);
    const int cbp = mb->cbp;
    bit_buffer_put(b, cbp ? 0 : 1, 2); // modb: 00 with cbpb, 01 without
    bit_buffer_put(b, 1, uint32_t(std::clamp(type, 0, 3) + 1)); // mb_type: 1, 01, 001, 0001
    if (cbp) {
        bit_buffer_put(b, uint32_t(cbp), 6);
        if (type != MB_TYPE_DIRECT) bit_buffer_put(b, 0, 1); // dbquant: no change
    }
    if (c.interlaced) {
        if (cbp) bit_buffer_put(b, mb->dct_type != 0, 1);
        if (type != MB_TYPE_DIRECT) bit_buffer_put(b, 0, 1); // field_prediction
    }
    switch (type) {
    case MB_TYPE_DIRECT: write_vector(b, mb->vector_deltas[3], 1); break;
    case MB_TYPE_INTERPOLATE:
        write_vector(b, mb->vector_deltas[1], c.fcode_forward);
        write_vector(b, mb->vector_deltas[0], c.fcode_backward);
        break;
    case MB_TYPE_BACKWARD: write_vector(b, mb->vector_deltas[0], c.fcode_backward); break;
    default: write_vector(b, mb->vector_deltas[0], c.fcode_forward); break;
    }
    *texture_bits += write_inter_blocks(b, qcoeff, cbp, SCAN_ORDERS[c.alternate_scan ? 2 : 0]);
}

int count_intra_block_bits(const int16_t qcoeff[64], const uint16_t scan[64]) {
    return count_events<true>(qcoeff, scan);
}

int count_inter_block_bits(const int16_t qcoeff[64], const uint16_t scan[64]) {
    return count_events<false>(qcoeff, scan);
}

} // namespace qelt
