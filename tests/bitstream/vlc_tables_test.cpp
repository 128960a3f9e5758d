/*
 * Checks the variable-length code tables by spot values and by round trips through the real block
 * and macroblock readers. The coefficient tests look up an event in the encode tables, complete it
 * the way the writer would, decode it and compare both the block and the number of bits used. The
 * last test does the same for the macroblock type, block pattern, motion and DC codes, so an
 * encode table and its reader can only change together.
 */
#include <gtest/gtest.h>

#include "bitstream/macroblock.h"
#include "bitstream/macroblock_reader.h"
#include "bitstream/vlc_tables.h"
#include "bitstream_test_util.h"

namespace qelt {
namespace {

TEST(VlcTables, DecodeTablesLeaveExactlyTheEscapeAndLongZeroIndexesEmpty) {
    for (int intra = 0; intra < 2; ++intra)
        for (int i = 0; i < 4096; ++i) {
            // The index is the next 12 bits of the stream and level 0 marks an empty entry. 0x060
            // to 0x07F are the 32 indexes that begin with the escape prefix 0000011; 0x000 to
            // 0x007 begin with nine zeros. That makes 40 empty entries in each table.
            bool empty = i <= 0x007 || (i >= 0x060 && i <= 0x07F);
            EXPECT_EQ(coeff_decode_tables[intra][i].level == 0, empty) << intra << " " << i;
        }
}

TEST(VlcTables, WorkedEntries) {
    // 0x800 begins with the bits 10, the whole code without its sign bit, hence length 2.
    const CoeffDecodeEntry &d = coeff_decode_tables[1][0x800];
    EXPECT_EQ(d.length, 2);
    EXPECT_EQ(d.last, 0);
    EXPECT_EQ(d.run, 0);
    EXPECT_EQ(d.level, 1);

    // For inter tables row is level + 32, so row 0 is level -32; for intra tables it is the
    // absolute level.
    struct Encoded {
        int intra, last, row, run;
        uint32_t code, length;
    };
    const Encoded encoded[] = {
        {0, 0, 32 - 1, 0, 0x5, 3},                              // 101
        {0, 0, 32 + 1, 0, 0x4, 3},                              // 100
        {0, 1, 0, 0, 0x1E02001u | 1u << 20 | 0xFE0u << 1, 30}, // level -32: fixed-length escape
        {0, 0, 32, 5, 0, COEFF_ENCODE_ESCAPE},                  // level 0
        {1, 0, 0, 5, 0, COEFF_ENCODE_ESCAPE},
        {0, 0, 32 + 1, 63, 0, 0},                               // run 63 needs last
    };
    for (const Encoded &e : encoded) {
        const CoeffEncodeEntry &c = coeff_encode_tables[e.intra][e.last][e.row][e.run];
        EXPECT_EQ(c.length, e.length) << e.intra << e.last << " " << e.row << " " << e.run;
        // An entry left to the writer is known by its length alone, so its code is not compared.
        if (e.length != COEFF_ENCODE_ESCAPE) {
            EXPECT_EQ(c.code, e.code);
        }
    }

    struct Warp {
        int v;
        uint32_t value, length_class;
    };
    // The class is the number of bits in the absolute value. Positive values are stored as they
    // are, negative ones as v + 2^class - 1: -3 has class 2 and gives -3 + 3 = 0.
    for (const Warp &w : {Warp{-1, 0, 1}, Warp{-3, 0, 2}, Warp{4, 4, 3}, Warp{16383, 16383, 14}, Warp{0, 0, 0},
                          Warp{-16383, 0, 14}}) {
        EXPECT_EQ(warp_value_codes[WARP_VALUE_LIMIT + w.v].value, w.value) << w.v;
        EXPECT_EQ(warp_value_codes[WARP_VALUE_LIMIT + w.v].length_class, w.length_class) << w.v;
    }
}

// The code of an event as the macroblock writer emits it: the table's code,
// the sign bit for negative intra levels, the fixed-length escape where the
// table leaves it to the writer.
VlcCode event_code(int intra, int last, int run, int level) {
    const CoeffEncodeEntry &e = coeff_encode_tables[intra][last][intra ? std::abs(level) : level + 32][run];
    // From the top: prefix 0000011, escape type 11, last in bit 20, run in bits 19 to 14, a marker
    // bit, the level as 12-bit two's complement in bits 12 to 1, and another marker bit. Level -32
    // becomes 0xFE0.
    if (e.length == COEFF_ENCODE_ESCAPE)
        return {0x1E02001u | uint32_t(last) << 20 | uint32_t(run) << 14 | (uint32_t(level) & 0xFFF) << 1, 30};
    // Intra entries keep their lowest bit free for the sign; inter entries already include it,
    // since their rows are signed.
    return {e.code | (intra && level < 0 ? 1u : 0u), e.length};
}

// 0 a code of its own, 1..3 the escape type.
int escape_type(VlcCode c) {
    // The length test comes first because the shifts below need at least 9 bits. The top seven
    // bits equal to 3 are the escape prefix.
    if (c.length < 9 || c.code >> (c.length - 7) != 3) return 0;
    uint32_t next = (c.code >> (c.length - 9)) & 3;
    // Type 1 is marked by a single 0, so the second bit already belongs to the code after it;
    // types 2 and 3 are 10 and 11.
    return next < 2 ? 1 : next == 2 ? 2 : 3;
}

TEST(VlcTables, EveryEventDecodesFromItsCode) {
    // Counted by table and escape type, to prove at the end that the loops reached each form of
    // code.
    int escapes[2][4] = {};
    // An event that is not last stops at run 62, because the closing event still needs position
    // 63.
    for (int intra = 0; intra < 2; ++intra)
        for (int last = 0; last < 2; ++last)
            for (int run = 0; run < (last ? 64 : 63); ++run)
                for (int level = intra ? -63 : -32; level <= (intra ? 63 : 31); ++level) {
                    if (!level) continue;
                    SCOPED_TRACE(::testing::Message() << "intra " << intra << " last " << last << " run " << run
                                                      << " level " << level);
                    VlcCode c = event_code(intra, last, run, level);
                    ASSERT_GT(c.length, 0u);
                    ++escapes[intra][escape_type(c)];
                    test::BitWriter w;
                    w.put(c.code, c.length);
                    if (!last) { // the block goes on: a last event of level 1 follows
                        VlcCode end = event_code(intra, 1, 0, 1);
                        w.put(end.code, end.length);
                    }
                    uint64_t bits = w.position();
                    std::vector<uint8_t> data = w.bytes();
                    BitBuffer b;
                    bit_buffer_init(&b, data.data(), uint32_t(data.size()));
                    alignas(16) int16_t block[64] = {};
                    int16_t expected[64] = {};
                    if (intra) {
                        read_intra_block(&b, block, 0, 0);
                        expected[SCAN_ORDERS[0][run]] = int16_t(level);
                        // The closing event has run 0 and so lands on the very next scan position.
                        if (!last) expected[SCAN_ORDERS[0][run + 1]] = 1;
                    } else { // quant 1 dequantises L to 2L + 1 and -L to 2L - 1
                        read_inter_block_dequant_h263(&b, block, 0, 1, nullptr);
                        expected[SCAN_ORDERS[0][run]] = int16_t(level > 0 ? 2 * level + 1 : 2 * level - 1);
                        // The closing level 1 dequantises to 2 * 1 + 1 = 3.
                        if (!last) expected[SCAN_ORDERS[0][run + 1]] = 3;
                    }
                    // Stopping early or late would put the reader out of step with the next block,
                    // even if the coefficients are right.
                    ASSERT_EQ(bit_buffer_position(&b), bits);
                    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], expected[i]) << i;
                }
    for (int type = 0; type < 4; ++type) EXPECT_GT(escapes[0][type], 0) << "inter escape type " << type;
    for (int type = 0; type < 4; ++type) EXPECT_GT(escapes[1][type], 0) << "intra escape type " << type;
}

// Every code of the static encode tables reads back as its value.
TEST(VlcTables, StaticCodesDecodeToTheirValues) {
    struct Case {
        const char *what;
        VlcCode code;
        int (*read)(BitBuffer *);
        int expected;
    };
    std::vector<Case> cases;
    const int32_t types[] = {MB_TYPE_INTER, MB_TYPE_INTER_Q, MB_TYPE_INTER4V, MB_TYPE_INTRA, MB_TYPE_INTRA_Q};
    for (int cbpc = 0; cbpc < 4; ++cbpc)
        for (int32_t t : types) {
            // The readers return the type in the low three bits and cbpc from bit 4 up.
            cases.push_back({"mcbpc inter", MCBPC_INTER_ENCODE[size_t(cbpc * 8 + t)], read_mcbpc_inter, t | cbpc << 4});
            if (t >= MB_TYPE_INTRA)
                cases.push_back({"mcbpc intra", MCBPC_INTRA_ENCODE[size_t(cbpc * 4 + ((t >> 1) & 3))],
                                 read_mcbpc_intra, t | cbpc << 4});
        }
    // Stuffing takes a slot of the inter table that no real type uses, and reads as 255.
    cases.push_back({"mcbpc stuffing", MCBPC_INTER_ENCODE[5], read_mcbpc_inter, 255});
    for (int cbpy = 0; cbpy < 16; ++cbpy) {
        cases.push_back({"cbpy intra", CBPY_ENCODE[size_t(cbpy)], [](BitBuffer *b) { return read_cbpy(b, 1); }, cbpy});
        // Inter macroblocks use the same codes for the inverted pattern: the code that reads as 0
        // for intra reads as 15 here.
        cases.push_back({"cbpy inter", CBPY_ENCODE[size_t(cbpy)], [](BitBuffer *b) { return read_cbpy(b, 0); }, 15 - cbpy});
    }
    // With fcode 1 the code is the whole difference, with no extra bits behind it.
    for (int m = -32; m <= 32; ++m)
        cases.push_back({"motion code", MV_VLC_ENCODE[size_t(m + 32)], [](BitBuffer *b) { return read_mv_component(b, 1); }, m});
    // Size 0 means a difference of 0 with no bits to read. Differences up to 255 need at most 8
    // bits.
    auto dc_luma = [](BitBuffer *b) { int s = read_dc_size_luma(b); return s ? read_dc_diff(b, s) : 0; };
    auto dc_chroma = [](BitBuffer *b) { int s = read_dc_size_chroma(b); return s ? read_dc_diff(b, s) : 0; };
    for (int d = -255; d <= 255; ++d) {
        cases.push_back({"dc luma", DC_LUMA_ENCODE[size_t(d + 255)], dc_luma, d});
        cases.push_back({"dc chroma", DC_CHROMA_ENCODE[size_t(d + 255)], dc_chroma, d});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << " " << c.expected);
        ASSERT_GT(c.code.length, 0u);
        // The ones after the code give the reader bits to look ahead into; the position check then
        // shows whether it took too many.
        std::vector<uint8_t> data = test::BitWriter().put(c.code.code, c.code.length).put(0xFFFFFFFF, 32).bytes();
        BitBuffer b;
        bit_buffer_init(&b, data.data(), uint32_t(data.size()));
        EXPECT_EQ(c.read(&b), c.expected);
        EXPECT_EQ(bit_buffer_position(&b), c.code.length);
    }
}

} // namespace
} // namespace qelt
