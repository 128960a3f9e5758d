/*
 * Writes macroblocks with the two macroblock writers, parses the bits with the low-level readers
 * and checks that the fields and levels agree, and that the bit counters match the bits the
 * readers take. A Written holds the context, record and levels of one macroblock; round_trip sends
 * it through a Channel into a ReadMb and compares the two. The table and random tests feed
 * round_trip, while the worked cases compare literal bit strings and bit counts. The writers can
 * change the record and levels they are given, so expectations are copied before the write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bitstream/macroblock_reader.h"
#include "bitstream/macroblock_writer.h"
#include "bitstream/vlc_tables.h"
#include "bitstream_test_util.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

// Weights of 1 at quantiser 8 make the MPEG inter reader's dequantisation
// the identity on -2048..2047; its mismatch control stays.
constexpr int IDENTITY_QUANT = 8;
const uint16_t IDENTITY_WEIGHTS[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                       1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                       1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// What the inter reader stores for levels: the levels, with the mismatch
// control's toggle of the last coefficient.
void dequantised(int16_t block[64]) {
    // Only the lowest bit of this XOR matters: it equals the parity of the sum of all 64 levels.
    int sum = 0;
    for (int i = 0; i < 64; ++i) sum ^= block[i];
    // An even sum toggles the last coefficient. A block whose only level is 2 therefore comes back
    // with 1 at position 63, while a block whose only level is 3 is unchanged. A -1 at position 63
    // in an even block becomes -2.
    if (!(sum & 1)) block[63] ^= 1;
}

// A macroblock as the readers give it back.
struct ReadMb {
    int not_coded = 0, modb = 0;
    // The -1 defaults show that a field was not reached: a not-coded macroblock or a failed
    // assertion leaves mb_type at -1, which no parsed type equals.
    int mb_type = -1, cbp = -1, ac_pred_flag = 0, mcsel = 0, dquant = 0, dct_type = 0, field_prediction = 0;
    MotionVector deltas[4] = {};
    alignas(16) int16_t levels[6][64] = {};
    int block_bits[6] = {}; // bits of each coded block's coefficient codes
    uint64_t bits = 0;      // of the whole macroblock
};

int get(BitBuffer *b, uint32_t n) { return int(bit_buffer_get(b, n)); }

// The components are read in separate statements because x precedes y in the stream; as arguments
// of one call their order of evaluation would be open.
MotionVector read_vector(BitBuffer *b, int fcode) {
    MotionVector v;
    v.x = read_mv_component(b, fcode);
    v.y = read_mv_component(b, fcode);
    return v;
}

// Bit 5 of cbp stands for block 0 and bit 0 for block 5, so 0x21 reads the first luma and the last
// chroma block. Blocks whose bit is clear keep the zeros of ReadMb.
void read_inter_blocks(BitBuffer *b, int alternate, ReadMb *r) {
    for (int k = 0; k < 6; ++k)
        if ((r->cbp >> (5 - k)) & 1) {
            uint64_t start = bit_buffer_position(b);
            read_inter_block_dequant_mpeg(b, r->levels[k], alternate ? 2 : 0, IDENTITY_QUANT, IDENTITY_WEIGHTS);
            r->block_bits[k] = int(bit_buffer_position(b) - start);
        }
}

// Reads one macroblock of an I-, P- or S-VOP in the order of the syntax, as
// the decoder's loops do. Intra blocks are read in the scan of the given
// directions (the decoder's predictions give them).
void read_macroblock(BitBuffer *b, const MacroblockWriteContext &c, const int directions[6], ReadMb *r) {
    const uint64_t start = bit_buffer_position(b);
    // An I-VOP has no not_coded flag, so reading one there would shift everything after it by a
    // bit.
    if (c.coding_type != CODING_TYPE_I) r->not_coded = get(b, 1);
    // Leaves bits at 0 and mb_type at -1, so a macroblock wrongly written as not coded fails
    // several comparisons in round_trip.
    if (r->not_coded) return;
    int mcbpc = c.coding_type == CODING_TYPE_I ? read_mcbpc_intra(b) : read_mcbpc_inter(b);
    // A fatal assertion returns from this function alone, and needs a void return type, which is
    // why the result goes out through r. The caller carries on and sees the fields read so far.
    ASSERT_GE(mcbpc, 0);
    // The low three bits of mcbpc hold the type; the bits from 4 up hold the chroma part of the
    // coded block pattern.
    r->mb_type = mcbpc & 7;
    const bool intra = r->mb_type == MB_TYPE_INTRA || r->mb_type == MB_TYPE_INTRA_Q;
    const bool one_vector = r->mb_type == MB_TYPE_INTER || r->mb_type == MB_TYPE_INTER_Q;
    if (c.coding_type == CODING_TYPE_S && one_vector) r->mcsel = get(b, 1);
    if (intra) r->ac_pred_flag = get(b, 1);
    // The intra flag is needed because the same code stands for different patterns: in WorkedBits
    // no coded luma is 0011 for intra and 11 for inter.
    int cbpy = read_cbpy(b, intra);
    ASSERT_TRUE(cbpy >= 0 && cbpy <= 15);
    // The four luma bits go above the two chroma bits. A cbpy of 15 with no chroma gives 0x3C, and
    // a cbpy of 8 gives 0x20, block 0 alone.
    r->cbp = cbpy << 2 | mcbpc >> 4;
    if (r->mb_type == MB_TYPE_INTER_Q || r->mb_type == MB_TYPE_INTRA_Q) r->dquant = DQUANT_DECODE[get(b, 2)];
    if (c.interlaced) {
        // The flag is present only if there is something to transform: intra macroblocks have
        // their DCs even with cbp 0, inter ones need a coded block.
        if (r->cbp || intra) r->dct_type = get(b, 1);
        if (one_vector && !r->mcsel) r->field_prediction = get(b, 1);
    }
    if (intra) {
        for (int k = 0; k < 6; ++k) {
            int size = k < 4 ? read_dc_size_luma(b) : read_dc_size_chroma(b);
            // Size 0 has no differential field after it, so the value is 0 without a further read.
            r->levels[k][0] = int16_t(size ? read_dc_diff(b, size) : 0);
            if (size > 8) { // after sizes above 8
                EXPECT_EQ(get(b, 1), 1) << "marker";
            }
            // This test comes after the DC because every intra block has one, whether or not its
            // cbp bit is set.
            if (!((r->cbp >> (5 - k)) & 1)) continue;
            // Taken after the DC and its marker, so block_bits covers the AC codes alone, as
            // count_intra_block_bits does.
            uint64_t at = bit_buffer_position(b);
            // The alternate scan overrides the prediction directions, and without ac_pred_flag
            // scan 0 is used whatever they say.
            read_intra_block(b, r->levels[k], c.alternate_scan ? 2 : r->ac_pred_flag ? directions[k] : 0, 1);
            r->block_bits[k] = int(bit_buffer_position(b) - at);
        }
    } else {
        // A macroblock with mcsel set has no vector differences in the stream, so the deltas stay
        // zero.
        if (!r->mcsel)
            for (int k = 0; k < (r->mb_type == MB_TYPE_INTER4V ? 4 : 1); ++k)
                r->deltas[k] = read_vector(b, c.fcode_forward);
        read_inter_blocks(b, c.alternate_scan, r);
    }
    r->bits = bit_buffer_position(b) - start;
}

void read_macroblock_bvop(BitBuffer *b, const MacroblockWriteContext &c, ReadMb *r) {
    const uint64_t start = bit_buffer_position(b);
    // A set bit is the whole macroblock: direct, no coded blocks, no vector. That is why bits is
    // simply 1 below.
    r->modb = get(b, 1);
    if (r->modb) {
        r->mb_type = MB_TYPE_DIRECT_SKIPPED;
        r->cbp = 0;
        r->bits = 1;
        return;
    }
    const int no_cbpb = get(b, 1);
    // The type is the number of zeros before the first 1, so 1 is type 0 and 0001 is type 3. The
    // limit is tested before the read, so a run of four zeros ends the loop without taking a fifth
    // bit.
    int zeros = 0;
    while (zeros < 4 && !get(b, 1)) ++zeros;
    ASSERT_LT(zeros, 4);
    r->mb_type = zeros; // MB_TYPE_DIRECT, _INTERPOLATE, _BACKWARD, _FORWARD
    r->cbp = no_cbpb ? 0 : get(b, 6);
    // The change of quantiser is present only outside direct mode and with coded blocks. Its first
    // bit 0 means no change; after a 1, the second bit picks 2 or -2.
    if (r->mb_type != MB_TYPE_DIRECT && r->cbp && get(b, 1)) r->dquant = get(b, 1) ? 2 : -2;
    if (c.interlaced) {
        if (r->cbp) r->dct_type = get(b, 1);
        if (r->mb_type != MB_TYPE_DIRECT) r->field_prediction = get(b, 1);
    }
    switch (r->mb_type) {
    // The direct difference lives in slot 3 and is read with fcode 1, whatever the fcodes of the
    // context are.
    case MB_TYPE_DIRECT: r->deltas[3] = read_vector(b, 1); break;
    case MB_TYPE_INTERPOLATE:
        // The forward difference comes first in the stream but sits in slot 1; slot 0 holds the
        // backward one. Swapping the reads would also decode each with the wrong fcode.
        r->deltas[1] = read_vector(b, c.fcode_forward);
        r->deltas[0] = read_vector(b, c.fcode_backward);
        break;
    case MB_TYPE_BACKWARD: r->deltas[0] = read_vector(b, c.fcode_backward); break;
    default: r->deltas[0] = read_vector(b, c.fcode_forward);
    }
    read_inter_blocks(b, c.alternate_scan, r);
    r->bits = bit_buffer_position(b) - start;
}

// A writer over a buffer of its own and a reader over what it wrote.
struct Channel {
    std::vector<uint8_t> storage = std::vector<uint8_t>(1 << 16);
    BitBuffer writer;
    Channel() { bit_buffer_init(&writer, storage.data(), 0); }
    BitBuffer reader() {
        // Flushing a copy leaves the writer's own position as it was, so callers can still compare
        // it with the bits read.
        BitBuffer copy = writer;
        uint32_t n = bit_buffer_flush(&copy);
        BitBuffer r;
        bit_buffer_init(&r, storage.data(), n);
        return r;
    }
    std::string bits() {
        BitBuffer r = reader();
        std::string s;
        // Stops at the writer's position, not at the flushed length, so bits that fill up the last
        // byte do not appear in the string.
        for (uint64_t i = 0; i < bit_buffer_position(&writer); ++i) s += char('0' + bit_buffer_get(&r, 1));
        return s;
    }
};

// Meant for types of I-, P- and S-VOPs. The B-VOP types are numbered separately from 0 to 3, so
// callers test the coding type first.
bool is_intra(int type) { return type == MB_TYPE_INTRA || type == MB_TYPE_INTRA_Q; }

// One macroblock to write, with the levels it writes.
struct Written {
    MacroblockWriteContext context{};
    Macroblock mb{};
    alignas(16) int16_t qcoeff[6][64] = {};
};

// Writes w, reads it back and compares the record and the levels; the bit
// counters must equal the bits the reader takes for each block.
void round_trip(Written &w) {
    Channel ch;
    alignas(16) int16_t expected[6][64];
    // Both the levels and the record are copied first: the writer may zero levels and store a new
    // cbp, and the comparisons need the values as requested.
    std::memcpy(expected, w.qcoeff, sizeof expected);
    Macroblock mb = w.mb;
    int texture = 0;
    const bool bvop = w.context.coding_type == CODING_TYPE_B;
    if (bvop) write_macroblock_bvop(&w.context, &mb, w.qcoeff, &ch.writer, &texture);
    else write_macroblock(&w.context, &mb, w.qcoeff, &ch.writer, &texture);
    EXPECT_EQ(mb.cbp, w.mb.cbp); // every marked block has something to code

    BitBuffer r = ch.reader();
    ReadMb got;
    if (bvop) read_macroblock_bvop(&r, w.context, &got);
    else read_macroblock(&r, w.context, w.mb.ac_pred_direction, &got);
    // Catches fields written but not parsed, and the reverse, even where every parsed value
    // happens to agree.
    EXPECT_EQ(got.bits, bit_buffer_position(&ch.writer));
    const int type = w.mb.mb_type;
    const bool intra = !bvop && is_intra(type);
    if (type == MB_TYPE_DIRECT_SKIPPED && bvop) {
        EXPECT_EQ(got.modb, 1);
        // Nothing follows the single modb bit, so there are no further fields to compare.
        return;
    }
    EXPECT_EQ(got.not_coded, 0);
    EXPECT_EQ(got.mb_type, type);
    EXPECT_EQ(got.cbp, w.mb.cbp);
    const bool with_dquant = !bvop && (type == MB_TYPE_INTER_Q || type == MB_TYPE_INTRA_Q);
    EXPECT_EQ(got.dquant, with_dquant ? w.mb.dquant : 0); // B-VOPs: dbquant 0
    if (intra) {
        // One flag serves the whole macroblock and is expected from block 0, so the directions of
        // a test case must be all zero or all nonzero.
        EXPECT_EQ(got.ac_pred_flag, w.mb.ac_pred_direction[0] != 0);
    }
    const bool mcsel = w.context.coding_type == CODING_TYPE_S && (type == MB_TYPE_INTER || type == MB_TYPE_INTER_Q) &&
                       w.mb.mcsel;
    EXPECT_EQ(got.mcsel, int(mcsel));
    if (w.context.interlaced && (intra || w.mb.cbp)) {
        EXPECT_EQ(got.dct_type, w.mb.dct_type);
    }
    // No case here asks for field prediction, so where the bit is present it must be 0.
    EXPECT_EQ(got.field_prediction, 0);
    if (!intra && !mcsel) {
        // The differences each type codes.
        std::vector<int> used = {0};
        if (!bvop && type == MB_TYPE_INTER4V) used = {0, 1, 2, 3};
        // Interpolated macroblocks use slots 1 and 0 and direct ones slot 3; the other slots hold
        // values that are not written and must not be compared.
        if (bvop && type == MB_TYPE_INTERPOLATE) used = {1, 0};
        if (bvop && type == MB_TYPE_DIRECT) used = {3};
        for (int k : used) {
            EXPECT_EQ(got.deltas[k].x, w.mb.vector_deltas[k].x) << "vector " << k;
            EXPECT_EQ(got.deltas[k].y, w.mb.vector_deltas[k].y) << "vector " << k;
        }
    }
    int counted = 0;
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(::testing::Message() << "block " << k);
        const bool coded = (w.mb.cbp >> (5 - k)) & 1;
        int16_t *want = expected[k];
        if (!intra) {
            // The reader does not touch an uncoded inter block, so it stays all zero, without the
            // mismatch toggle that a coded one gets.
            if (!coded) std::fill(want, want + 64, int16_t(0));
            else dequantised(want);
        } else if (!coded) {
            // Starts at position 1 because an uncoded intra block still brings back its DC.
            std::fill(want + 1, want + 64, int16_t(0));
        }
        for (int i = 0; i < 64; ++i) ASSERT_EQ(got.levels[k][i], want[i]) << "position " << i;
        if (!coded) continue;
        const unsigned direction = unsigned(w.mb.ac_pred_direction[k]);
        // Has to be the scan the reader used, since the runs, and with them the code lengths,
        // depend on the order of the coefficients.
        const uint16_t *scan = SCAN_ORDERS[w.context.alternate_scan ? 2 : intra ? direction : 0];
        int count = intra ? count_intra_block_bits(w.qcoeff[k], scan) : count_inter_block_bits(w.qcoeff[k], scan);
        EXPECT_EQ(count, got.block_bits[k]);
        counted += count;
    }
    // The texture total covers coefficient codes only; headers, vectors and intra DCs are left out
    // of it.
    EXPECT_EQ(texture, counted);
}

// Random levels for the coded blocks: a few events, now and then large
// levels or a full block; intra blocks get a DC differential.
void fill_levels(Written &w, TestRandom &rng) {
    const bool intra = w.context.coding_type != CODING_TYPE_B && is_intra(w.mb.mb_type);
    for (int k = 0; k < 6; ++k) {
        int16_t *block = w.qcoeff[k];
        // Up to 255 in magnitude the size is at most 8, so no marker follows;
        // LargeDcDifferentialsReadBack covers the larger ones.
        if (intra) block[0] = int16_t(rng.range(-255, 255));
        if (!((w.mb.cbp >> (5 - k)) & 1)) continue;
        const int start = intra ? 1 : 0;
        // One block in eight gets 64 draws. Positions may repeat, so this makes a dense block
        // rather than a surely full one.
        const int events = rng.range(0, 7) == 0 ? 64 : rng.range(1, 6);
        for (int e = 0; e < events; ++e) {
            int kind = rng.range(0, 9);
            // About six levels in ten are 1 to 3, two go up to 40 and two up to 2047, which mixes
            // short codes with escapes.
            int level = kind < 6 ? rng.range(1, 3) : kind < 8 ? rng.range(1, 40) : rng.range(1, 2047);
            block[rng.range(start, 63)] = int16_t(rng.range(0, 1) ? level : -level);
        }
        block[63] = block[63] ? block[63] : int16_t(rng.range(0, 3) == 0); // events at the end now and then
        // A marked block must hold a nonzero level: the writer clears the cbp bit of an empty one,
        // and the cbp comparison in round_trip would fail.
        if (std::all_of(block + start, block + 64, [](int16_t v) { return v == 0; })) block[start + 7] = 1;
    }
}

TEST(MacroblockWriter, EveryTypeReadsBack) {
    struct VopKind {
        int coding_type;
        std::vector<int> types;
    };
    const VopKind kinds[] = {
        {CODING_TYPE_I, {MB_TYPE_INTRA, MB_TYPE_INTRA_Q}},
        {CODING_TYPE_P, {MB_TYPE_INTER, MB_TYPE_INTER_Q, MB_TYPE_INTER4V, MB_TYPE_INTRA, MB_TYPE_INTRA_Q}},
        {CODING_TYPE_S, {MB_TYPE_INTER, MB_TYPE_INTER_Q, MB_TYPE_INTER4V, MB_TYPE_INTRA, MB_TYPE_INTRA_Q}},
        {CODING_TYPE_B, {MB_TYPE_DIRECT, MB_TYPE_INTERPOLATE, MB_TYPE_BACKWARD, MB_TYPE_FORWARD, MB_TYPE_DIRECT_SKIPPED}},
    };
    const int dquants[] = {-2, -1, 1, 2};
    const int direction_sets[][6] = {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, {1, 2, 2, 1, 2, 1}};
    TestRandom rng(14);
    int n = 0;
    for (const VopKind &kind : kinds)
        for (int type : kind.types)
            for (int layout = 0; layout < 3; ++layout) // progressive, interlaced, alternate scan
                for (int cbp : {0, 63, 0x21, 0x1E, -1}) {
                    // The 17 types, 3 layouts, 5 patterns and 4 variants make 1020 macroblocks. n
                    // runs across all of them, so the fcodes keep cycling rather than following
                    // the variant.
                    for (int variant = 0; variant < 4; ++variant, ++n) {
                        SCOPED_TRACE(::testing::Message() << "coding type " << kind.coding_type << " mb_type " << type
                                                          << " layout " << layout << " cbp " << cbp << " variant "
                                                          << variant);
                        Written w;
                        w.context.coding_type = kind.coding_type;
                        // The two fcodes run in opposite directions, 1 with 7 up to 7 with 1, and
                        // differ except at 4 with 4, so using the wrong one tends to show.
                        w.context.fcode_forward = 1 + n % 7;
                        w.context.fcode_backward = 7 - n % 7;
                        w.context.interlaced = layout > 0;
                        w.context.alternate_scan = layout == 2;
                        w.mb.mb_type = type;
                        // 0x21 marks blocks 0 and 5, 0x1E the four between them, and -1 stands for
                        // a random pattern with at least one block.
                        w.mb.cbp = cbp < 0 ? rng.range(1, 63) : cbp;
                        w.mb.dquant = dquants[variant];
                        w.mb.dct_type = variant & 1;
                        w.mb.mcsel = variant >> 1;
                        std::copy(direction_sets[variant], direction_sets[variant] + 6, w.mb.ac_pred_direction);
                        for (int k = 0; k < 4; ++k) {
                            // Differences anywhere in the range of the fcode they are written with.
                            int f = kind.coding_type == CODING_TYPE_B && type == MB_TYPE_DIRECT ? 1
                                    : kind.coding_type == CODING_TYPE_B && k == 0 && type != MB_TYPE_FORWARD
                                        ? w.context.fcode_backward
                                        : w.context.fcode_forward;
                            // The range doubles with each fcode: -32..31 for 1, -2048..2047 for 7.
                            // A value outside it would be wrapped by the writer and not read back
                            // equal.
                            int s = 1 << (f - 1);
                            w.mb.vector_deltas[k] = {rng.range(-32 * s, 32 * s - 1), rng.range(-32 * s, 32 * s - 1)};
                        }
                        if (variant == 3) w.mb.vector_deltas[0] = w.mb.vector_deltas[3] = {0, 0};
                        // Has to precede fill_levels, which puts levels only in marked blocks; a
                        // skipped macroblock can carry none.
                        if (type == MB_TYPE_DIRECT_SKIPPED && kind.coding_type == CODING_TYPE_B) w.mb.cbp = 0;
                        fill_levels(w, rng);
                        round_trip(w);
                        // A fatal assertion in round_trip leaves only that function, so the loops
                        // must be stopped here.
                        if (HasFatalFailure()) return;
                    }
                }
}

// A single block of one event (and, for last 0, a level 1 after it) in an
// intra macroblock of an I-VOP or an inter macroblock of a P-VOP.
Written single_block(bool intra, int last, int run, int level) {
    Written w;
    w.context.coding_type = intra ? CODING_TYPE_I : CODING_TYPE_P;
    w.context.fcode_forward = 1;
    w.mb.mb_type = intra ? MB_TYPE_INTRA : MB_TYPE_INTER;
    w.mb.cbp = 0x20;
    // The position in scan order after run zeros. Intra blocks start at 1, past the DC, so an
    // intra run of 62 lands on position 63. With last 0 one more position must be free after it.
    const int p = (intra ? 1 : 0) + run;
    w.qcoeff[0][SCAN_ORDERS[0][p]] = int16_t(level);
    if (!last) w.qcoeff[0][SCAN_ORDERS[0][p + 1]] = 1;
    return w;
}

TEST(MacroblockWriter, EscapeBoundaries) {
    for (int intra = 0; intra < 2; ++intra)
        for (int last = 0; last < 2; ++last) {
            // The longest run that fits: 62 for intra and 63 for inter as the last event, and one
            // less when a second event has to follow.
            const int max_run = (intra ? 62 : 63) - (last ? 0 : 1);
            for (int run = 0; run <= max_run; ++run) {
                // The table gives the largest level with a code of its own for this run. Runs
                // without one yield 0, and the test for m > 0 below drops the zero magnitudes they
                // produce.
                const int lmax = COEFF_MAX_LEVEL[size_t(intra)][size_t(last)][size_t(run)];
                // The fixed values straddle the edges at 32 and 64 and reach the largest 12-bit
                // level. Those added below sit on both sides of lmax and of 2 * lmax, where an
                // escape that subtracts lmax from the level stops reaching.
                std::vector<int> magnitudes = {1, 2, 31, 32, 33, 63, 64, 65, 100, 1000, 2047};
                for (int m : {lmax, lmax + 1, 2 * lmax, 2 * lmax + 1})
                    if (m > 0) magnitudes.push_back(m);
                for (int m : magnitudes)
                    for (int level : {m, -m, -2048}) {
                        SCOPED_TRACE(::testing::Message() << (intra ? "intra" : "inter") << " last " << last
                                                          << " run " << run << " level " << level);
                        Written w = single_block(intra, last, run, level);
                        round_trip(w);
                        if (HasFatalFailure()) return;
                    }
            }
        }
}

TEST(MacroblockWriter, CountsRandomBlocks) {
    TestRandom rng(99);
    for (int i = 0; i < 2000; ++i) {
        alignas(16) int16_t block[64] = {};
        // Zero events are allowed, so the case of a block with nothing to code is drawn too.
        int events = rng.range(0, 12);
        for (int e = 0; e < events; ++e) {
            int magnitude = rng.range(0, 3) ? rng.range(1, 20) : rng.range(1, 2047);
            block[rng.range(0, 63)] = int16_t(rng.range(0, 1) ? magnitude : -magnitude);
        }
        for (int intra = 0; intra < 2; ++intra)
            for (int scan : {0, 1, 2}) {
                if (!intra && scan == 1) continue; // inter blocks: zigzag or alternate vertical
                // The counters against the bits the readers take for the same block.
                Written w;
                w.context.coding_type = intra ? CODING_TYPE_I : CODING_TYPE_P;
                w.context.alternate_scan = scan == 2;
                w.mb.mb_type = intra ? MB_TYPE_INTRA : MB_TYPE_INTER;
                // With the alternate scan the direction is left at 0, since context.alternate_scan
                // selects the order by itself.
                w.mb.ac_pred_direction[0] = scan == 2 ? 0 : scan;
                std::memcpy(w.qcoeff[0], block, sizeof block);
                // Adding intra skips position 0 for intra blocks: a DC alone does not make the
                // block coded.
                const bool any = std::any_of(block + intra, block + 64, [](int16_t v) { return v != 0; });
                w.mb.cbp = any ? 0x20 : 0;
                int count = intra ? count_intra_block_bits(block, SCAN_ORDERS[scan])
                                  : count_inter_block_bits(block, SCAN_ORDERS[scan]);
                if (!any) {
                    EXPECT_EQ(count, 0);
                    continue;
                }
                Channel ch;
                int texture = 0;
                write_macroblock(&w.context, &w.mb, w.qcoeff, &ch.writer, &texture);
                // Block 0 is the only coded block, so the total must equal its count, even though
                // an intra DC is written as well.
                EXPECT_EQ(texture, count);
                BitBuffer r = ch.reader();
                ReadMb got;
                read_macroblock(&r, w.context, w.mb.ac_pred_direction, &got);
                ASSERT_EQ(got.block_bits[0], count) << i;
            }
    }
}

TEST(MacroblockWriter, WorkedBits) {
    struct Case {
        const char *name;
        int coding_type, mb_type, cbp, fcode;
        MotionVector delta;
        int mcsel;
        const char *bits;
    };
    // Each literal is split at field boundaries. In the second case 0 is not_coded, 1 the type, 11
    // the cbpy, then 3 as 0010 with residual 0 and -1 as 011 with residual 0. The gmc case has a
    // difference of (5, 5) that must not appear in the bits.
    const Case cases[] = {
        {"intra, cbp 0, dc 0", CODING_TYPE_I, MB_TYPE_INTRA, 0, 1, {}, 0,
         "1" "0" "0011" "011" "011" "011" "011" "11" "11"},
        {"inter, (3, -1) with fcode 2", CODING_TYPE_P, MB_TYPE_INTER, 0, 2, {3, -1}, 0, "0" "1" "11" "00100" "0110"},
        {"gmc inter", CODING_TYPE_S, MB_TYPE_INTER, 0, 3, {5, 5}, 1, "0" "1" "1" "11"},
        {"direct, cbp 0", CODING_TYPE_B, MB_TYPE_DIRECT, 0, 4, {}, 0, "01" "1" "1" "1"},
        {"direct skipped", CODING_TYPE_B, MB_TYPE_DIRECT_SKIPPED, 0, 4, {}, 0, "1"},
        {"forward, (1, 0)", CODING_TYPE_B, MB_TYPE_FORWARD, 0, 1, {1, 0}, 0, "01" "0001" "010" "1"},
        // 40 is written as -24 and -33 as 31 with fcode 1.
        {"wrapped", CODING_TYPE_P, MB_TYPE_INTER, 0, 1, {40, -33}, 0, "0" "1" "11" "00000001001" "0000000000110"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Written w;
        w.context.coding_type = c.coding_type;
        w.context.fcode_forward = w.context.fcode_backward = c.fcode;
        w.mb.mb_type = c.mb_type;
        w.mb.cbp = c.cbp;
        w.mb.mcsel = c.mcsel;
        // Direct mode takes its difference from slot 3 and the other types here from slot 0, so
        // one value in both serves every case.
        w.mb.vector_deltas[0] = w.mb.vector_deltas[3] = c.delta;
        Channel ch;
        int texture = 0;
        if (c.coding_type == CODING_TYPE_B) write_macroblock_bvop(&w.context, &w.mb, w.qcoeff, &ch.writer, &texture);
        else write_macroblock(&w.context, &w.mb, w.qcoeff, &ch.writer, &texture);
        std::string expected;
        for (const char *p = c.bits; *p; ++p) expected += *p;
        EXPECT_EQ(ch.bits(), expected);
        EXPECT_EQ(texture, 0);
    }
}

TEST(MacroblockWriter, EscapesAndCountsOfSingleLevels) {
    alignas(16) int16_t block[64] = {};
    block[SCAN_ORDERS[0][0]] = 40; // inter: outside -32..31
    // 30 bits is the full escape: 7 for the escape code, 2 for its mode, 1 for last, 6 for the
    // run, a marker, 12 for the level and a marker.
    EXPECT_EQ(count_inter_block_bits(block, SCAN_ORDERS[0]), 30);
    block[0] = 0;
    block[SCAN_ORDERS[0][1]] = 70; // intra: no row for 64 and more
    EXPECT_EQ(count_intra_block_bits(block, SCAN_ORDERS[0]), 30);
    Written w = single_block(true, 1, 0, 70);
    Channel ch;
    int texture = 0;
    write_macroblock(&w.context, &w.mb, w.qcoeff, &ch.writer, &texture);
    EXPECT_EQ(texture, 30);
    // 0000011 11, last 1, run 0, marker, level 70 in 12 bits, marker.
    // The DCs of blocks 1..5 (011 011 011 11 11) follow.
    const std::string bits = ch.bits();
    // The last 13 bits are the DCs of blocks 1 to 5, three of 3 bits and two of 2, so the escape
    // starts 43 bits before the end.
    EXPECT_EQ(bits.substr(bits.size() - 13 - 30), "000001111" "1" "000000" "1" "000001000110" "1" "0110110111111");

    // The DC does not count; a level at position 63 is a last event of run 62.
    alignas(16) int16_t dc_only[64] = {500};
    EXPECT_EQ(count_intra_block_bits(dc_only, SCAN_ORDERS[0]), 0);
    alignas(16) int16_t at_end[64] = {};
    at_end[63] = 1;
    EXPECT_EQ(count_intra_block_bits(at_end, SCAN_ORDERS[0]), 30); // run 62 has no code
    // The third index is the level plus 32, so level 1 is row 33, and the run is 63 because an
    // inter block counts from position 0.
    EXPECT_EQ(count_inter_block_bits(at_end, SCAN_ORDERS[0]), int(coeff_encode_tables[0][1][33][63].length));
    alignas(16) int16_t empty[64] = {};
    EXPECT_EQ(count_inter_block_bits(empty, SCAN_ORDERS[0]), 0);
}

TEST(MacroblockWriter, LargeDcDifferentialsReadBack) {
    // Beyond -255..255 the size code, the field and a marker are written.
    for (int d = 256; d <= 4095; ++d)
        for (int sign : {1, -1}) {
            Written w;
            w.context.coding_type = CODING_TYPE_I;
            w.mb.mb_type = MB_TYPE_INTRA;
            // Odd blocks take the full range of d up to 4095, 12 bits. Even ones take 255 to 262,
            // so they cross the edge where the marker appears: 255 has size 8 and none, 256 has
            // size 9 and one.
            for (int k = 0; k < 6; ++k) w.qcoeff[k][0] = int16_t(sign * (k & 1 ? d : 255 + (d & 7)));
            round_trip(w);
            if (HasFatalFailure()) return;
        }
    struct Case {
        int dc;
        bool luma;
        const char *bits;
    };
    // A negative value is written as value + 2^size - 1: -256 with size 9 gives 255, hence
    // 011111111, and -2047 with size 11 gives all zeros.
    const Case cases[] = {
        {256, true, "00000001" "100000000" "1"},
        {-256, true, "00000001" "011111111" "1"},
        {-2047, false, "00000000001" "00000000000" "1"},
        {2047, false, "00000000001" "11111111111" "1"},
        {255, true, "0000001" "11111111"},
        {-5000, true, "00000000001" "000000000000" "1"}, // beyond 12 bits: -4095
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dc);
        Written w;
        w.context.coding_type = CODING_TYPE_I;
        w.mb.mb_type = MB_TYPE_INTRA;
        // Block 0 tests the luma size codes and block 4, the first chroma block, the chroma ones,
        // which differ for the same size.
        w.qcoeff[c.luma ? 0 : 4][0] = int16_t(c.dc);
        Channel ch;
        int texture = 0;
        write_macroblock(&w.context, &w.mb, w.qcoeff, &ch.writer, &texture);
        // MCBPC, ac_pred_flag and CBPY come first; then block 0, or blocks 0..3 of DC 0.
        std::string bits = ch.bits().substr(1 + 1 + 4 + (c.luma ? 0 : 4 * 3));
        // Only the start is compared, because the DCs of the remaining blocks follow.
        EXPECT_EQ(bits.substr(0, std::strlen(c.bits)), c.bits);
        EXPECT_EQ(texture, 0);
    }
}

TEST(MacroblockWriter, GreyscaleAndEmptyCodedBlocks) {
    TestRandom rng(3);
    Written w;
    w.context.coding_type = CODING_TYPE_P;
    w.context.greyscale = 1;
    w.mb.mb_type = MB_TYPE_INTRA;
    w.mb.cbp = 63;
    fill_levels(w, rng);
    alignas(16) int16_t expected[6][64];
    std::memcpy(expected, w.qcoeff, sizeof expected);
    Channel ch;
    int texture = 0;
    write_macroblock(&w.context, &w.mb, w.qcoeff, &ch.writer, &texture);
    EXPECT_EQ(w.mb.cbp, 0x3C); // chroma not coded, stored back
    EXPECT_EQ(w.qcoeff[4][0], 0);
    EXPECT_EQ(w.qcoeff[5][0], 0);
    BitBuffer r = ch.reader();
    ReadMb got;
    read_macroblock(&r, w.context, w.mb.ac_pred_direction, &got);
    EXPECT_EQ(got.cbp, 0x3C);
    // The chroma DCs are still in the stream, written as 0, so the reader parses greyscale like
    // any other macroblock.
    EXPECT_EQ(got.levels[4][0], 0);
    EXPECT_EQ(got.levels[5][0], 0);
    EXPECT_EQ(got.levels[0][0], expected[0][0]);

    // A block marked coded with nothing to code is written as not coded.
    struct Case {
        int coding_type, mb_type;
    };
    for (Case c : {Case{CODING_TYPE_I, MB_TYPE_INTRA}, Case{CODING_TYPE_P, MB_TYPE_INTER_Q},
                   Case{CODING_TYPE_B, MB_TYPE_INTERPOLATE}}) {
        SCOPED_TRACE(c.mb_type);
        Written e;
        e.context.coding_type = c.coding_type;
        e.context.fcode_forward = e.context.fcode_backward = 1;
        e.mb.mb_type = c.mb_type;
        e.mb.dquant = 1;
        e.mb.cbp = 63;
        fill_levels(e, rng);
        // For intra the DC stays, as it does not count as something to code; for the other types
        // position 0 has to be cleared too.
        std::fill(e.qcoeff[2] + (is_intra(c.mb_type) ? 1 : 0), e.qcoeff[2] + 64, int16_t(0)); // block 2: bit 3
        std::fill(e.qcoeff[5] + (is_intra(c.mb_type) ? 1 : 0), e.qcoeff[5] + 64, int16_t(0)); // block 5: bit 0
        Channel empty;
        texture = 0;
        if (c.coding_type == CODING_TYPE_B) write_macroblock_bvop(&e.context, &e.mb, e.qcoeff, &empty.writer, &texture);
        else write_macroblock(&e.context, &e.mb, e.qcoeff, &empty.writer, &texture);
        EXPECT_EQ(e.mb.cbp, 63 & ~0x08 & ~0x01);
        // Of 63 the bits of blocks 2 and 5 go, leaving 0x36. Set again so that round_trip gets the
        // right pattern even if the check above failed.
        e.mb.cbp = 63 & ~0x08 & ~0x01;
        round_trip(e);
    }
}

} // namespace
} // namespace qelt::test
