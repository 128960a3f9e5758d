// Macroblock-layer readers.
#include "bitstream/macroblock_reader.h"

#include <algorithm>

#include "bitstream/vlc_tables.h"

namespace qelt {

namespace {

constexpr uint32_t ESCAPE_PREFIX = 3; // 0000011

// Decodes the coefficient events of one block from scan position p and
// hands each (position, level) to store; ends at the last event, at bits
// that are no code (nothing consumed) or at a run past the block.
template <int Intra, class Store> void read_events(BitBuffer *b, int p, Store &store) {
    const CoeffDecodeEntry *table = coeff_decode_tables[Intra];
    const auto &max_level = COEFF_MAX_LEVEL[Intra];
    const auto &max_run = COEFF_MAX_RUN[Intra];
    for (;;) {
        uint32_t v = bit_buffer_show(b, 32);
        int last, run, level;
        if (v >> 25 != ESCAPE_PREFIX) {
            const CoeffDecodeEntry &e = table[v >> 20];
            if (!e.level) return;
            last = e.last;
            run = e.run;
            level = (v >> (31 - e.length)) & 1 ? -e.level : e.level;
            bit_buffer_skip(b, e.length + 1u);
        } else if (((v >> 23) & 3) == 3) { // fixed length: last, run, marker, level, marker
            last = (v >> 22) & 1;
            run = (v >> 16) & 63;
            level = int32_t(v << 17) >> 20;
            bit_buffer_skip(b, 30);
        } else { // 0 + code with the level reduced, or 10 + code with the run reduced
            uint32_t reduced_run = (v >> 24) & 1;
            uint32_t prefix = 8 + reduced_run;
            const CoeffDecodeEntry &e = table[(v << prefix) >> 20];
            if (!e.level) return;
            last = e.last;
            run = e.run;
            level = e.level;
            if (reduced_run) run += max_run[size_t(last)][size_t(level)] + 1;
            else level += max_level[size_t(last)][size_t(run)];
            if ((v >> (31 - prefix - e.length)) & 1) level = -level;
            bit_buffer_skip(b, prefix + e.length + 1);
        }
        p += run;
        if (p > 63) return;
        store(p, level);
        ++p;
        if (last) return;
    }
}

// The reader's fields are copied in one by one, and its moving fields out,
// so that they stay in registers across the stores of the coefficients (a
// copy of the whole record would load wider than the stores that just
// wrote them, which waits for them to reach the cache).
template <int Intra, class Store> void read_block_events(BitBuffer *b, int p, Store &&store) {
    BitBuffer r = bit_buffer_reader_copy(b);
    read_events<Intra>(&r, p, store);
    b->cache = r.cache;
    b->cached = r.cached;
    b->loaded = r.loaded;
}

} // namespace

void read_intra_block(BitBuffer *buffer, int16_t block[64], int scan, int start) {
    const uint16_t *order = SCAN_ORDERS[scan];
    read_block_events<1>(buffer, start, [&](int p, int level) { block[order[p]] = int16_t(level); });
}

int read_inter_block_dequant_h263(BitBuffer *buffer, int16_t block[64], int scan, int quant, const uint16_t *) {
    const uint16_t *order = SCAN_ORDERS[scan];
    const int add = quant & 1 ? quant : quant - 1, twice = 2 * quant;
    int extent = 0;
    read_block_events<0>(buffer, 0, [&](int p, int level) {
        // (2 quant |level| + add) with the level's sign, saturated to
        // -2048..2047; level 0 (only a damaged escape codes it) gives add.
        const int negative = level >> 31; // 0 or -1
        const int v = twice * level + ((add ^ negative) - negative);
        const int pos = order[p];
        block[pos] = int16_t(std::clamp(v, -2048, 2047));
        extent |= pos;
    });
    return extent;
}

int read_inter_block_dequant_mpeg(BitBuffer *buffer, int16_t block[64], int scan, int quant,
                                  const uint16_t *inter_weights) {
    const uint16_t *order = SCAN_ORDERS[scan];
    int sum = 0, extent = 0;
    read_block_events<0>(buffer, 0, [&](int p, int level) {
        int pos = order[p];
        extent |= pos;
        int weighted = inter_weights[pos] * quant;
        int v;
        if (level >= 0) {
            int e = (2 * level + 1) * weighted;
            v = e < 32768 ? e >> 4 : 2047;
        } else {
            int e = ((-2 * level + 1) * weighted) >> 4;
            v = e > 2048 ? -2048 : -e;
        }
        block[pos] = int16_t(v);
        sum ^= v;
    });
    if (!(sum & 1)) {
        block[63] ^= 1;
        extent |= 64;
    }
    return extent;
}

} // namespace qelt
