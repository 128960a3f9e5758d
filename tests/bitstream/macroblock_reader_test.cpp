#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "bitstream/macroblock_reader.h"
#include "bitstream/vlc_tables.h"
#include "bitstream_test_util.h"
#include "support/test_support.h"

namespace qelt {
namespace {

// A reader over the given bits followed by ones.
struct Reader {
    std::vector<uint8_t> data;
    BitBuffer b;
    explicit Reader(const char *bits, bool ones_after = true) {
        test::BitWriter w;
        w.bits(bits);
        if (ones_after) w.put(0xFFFFFFFF, 32);
        data = w.bytes();
        bit_buffer_init(&b, data.data(), uint32_t(data.size()));
    }
    uint64_t position() const { return bit_buffer_position(&b); }
};

TEST(MacroblockReader, NoCodeConsumesNothing) {
    Reader stuffing("000000001", false);
    EXPECT_EQ(read_mcbpc_intra(&stuffing.b), -1); // the I-VOP loop skips stuffing itself
    EXPECT_EQ(stuffing.position(), 0u);
    Reader zeros("000000000", false);
    EXPECT_EQ(read_mcbpc_inter(&zeros.b), -1);
    EXPECT_EQ(zeros.position(), 0u);
    Reader cbpy("000001", false);
    EXPECT_EQ(read_cbpy(&cbpy.b, 1), -1);
    EXPECT_EQ(read_cbpy(&cbpy.b, 0), 16);
    EXPECT_EQ(cbpy.position(), 0u);
    Reader luma("00000000000", false);
    EXPECT_EQ(read_dc_size_luma(&luma.b), 0);
    EXPECT_EQ(luma.position(), 0u);
    Reader chroma("000000000000", false);
    EXPECT_EQ(read_dc_size_chroma(&chroma.b), 3);
    EXPECT_EQ(chroma.position(), 2u);
}

TEST(MacroblockReader, MotionComponents) {
    struct Case {
        const char *bits;
        int fcode, value;
        uint64_t consumed;
    };
    const Case cases[] = {
        {"1", 3, 0, 1},
        {"0010", 1, 2, 4},
        {"0011", 1, -2, 4},
        {"0010 1", 2, 4, 5},  // code 2, residual 1
        {"0011 0", 2, -3, 5}, // code -2, residual 0
        {"0000011 0 101", 4, (6 << 3) + 5 + 1, 11},
        {"000000000010 1", 1, -32, 13},
        {"0 0000000000 11", 1, 0, 1}, // no code: only the first bit is taken
    };
    for (const Case &c : cases) {
        Reader r(c.bits);
        EXPECT_EQ(read_mv_component(&r.b, c.fcode), c.value) << c.bits;
        EXPECT_EQ(r.position(), c.consumed) << c.bits;
    }
}

// Every motion code with every residual of every fcode, among random bits:
// the difference and the bits consumed.
TEST(MacroblockReader, EveryMotionCodeAndResidual) {
    test::TestRandom rng(3);
    for (int fcode = 1; fcode <= 7; ++fcode)
        for (int m = -32; m <= 32; ++m)
            for (int r = 0; r < (m ? 1 << (fcode - 1) : 1); ++r) {
                const VlcCode c = MV_VLC_ENCODE[size_t(m + 32)];
                test::BitWriter w;
                w.put(c.code, c.length);
                const uint32_t residual_bits = m ? uint32_t(fcode - 1) : 0;
                if (residual_bits) w.put(uint32_t(r), residual_bits);
                w.put(rng.next(), 32);
                const std::vector<uint8_t> bytes = w.bytes();
                BitBuffer b;
                bit_buffer_init(&b, bytes.data(), uint32_t(bytes.size()));
                const int magnitude = ((std::abs(m) - 1) << (fcode - 1)) + r + 1;
                ASSERT_EQ(read_mv_component(&b, fcode), m == 0 ? 0 : m < 0 ? -magnitude : magnitude)
                    << "code " << m << ", residual " << r << ", fcode " << fcode;
                ASSERT_EQ(bit_buffer_position(&b), c.length + residual_bits) << "code " << m << ", fcode " << fcode;
            }
}

// Every DC size code of both tables among random bits: the size and the
// bits consumed.
TEST(MacroblockReader, EveryDcSizeCode) {
    test::TestRandom rng(5);
    for (int size = 0; size <= 12; ++size)
        for (int chroma = 0; chroma < 2; ++chroma)
            for (int trial = 0; trial < 8; ++trial) {
                const VlcCode c = (chroma ? DC_SIZE_CHROMA_ENCODE : DC_SIZE_LUMA_ENCODE)[size_t(size)];
                test::BitWriter w;
                w.put(c.code, c.length);
                w.put(rng.next(), 32);
                const std::vector<uint8_t> bytes = w.bytes();
                BitBuffer b;
                bit_buffer_init(&b, bytes.data(), uint32_t(bytes.size()));
                ASSERT_EQ(chroma ? read_dc_size_chroma(&b) : read_dc_size_luma(&b), size)
                    << (chroma ? "chroma " : "luma ") << size;
                ASSERT_EQ(bit_buffer_position(&b), c.length) << (chroma ? "chroma " : "luma ") << size;
            }
}

TEST(MacroblockReader, DcDifferentials) {
    struct Case {
        const char *bits;
        int size, value;
    };
    const Case cases[] = {{"011", 3, -4}, {"100", 3, 4}, {"0", 1, -1}, {"1", 1, 1}, {"000000000000", 12, -4095},
                          {"111111111111", 12, 4095}};
    for (const Case &c : cases) {
        Reader r(c.bits);
        EXPECT_EQ(read_dc_diff(&r.b, c.size), c.value) << c.bits;
        EXPECT_EQ(r.position(), uint64_t(c.size));
    }
}

// Reads bits as one block with the reader and returns the block.
struct BlockCase {
    const char *name;
    const char *bits;
    std::vector<std::pair<int, int>> stored; // raster position, value
    uint64_t consumed;
    int extent = -1; // what an inter reader returns
};

// read returns the inter readers' extent, -1 for the intra reader.
void check_block(const BlockCase &c, int (*read)(BitBuffer *, int16_t *)) {
    SCOPED_TRACE(c.name);
    Reader r(c.bits, false);
    alignas(16) int16_t block[64] = {};
    const int extent = read(&r.b, block);
    int16_t expected[64] = {};
    for (auto [pos, value] : c.stored) expected[pos] = int16_t(value);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], expected[i]) << i;
    EXPECT_EQ(r.position(), c.consumed);
    EXPECT_EQ(extent, c.extent);
}

template <int Scan> int intra_from_1(BitBuffer *b, int16_t *block) {
    read_intra_block(b, block, Scan, 1);
    return -1;
}

TEST(MacroblockReader, IntraBlocks) {
    const BlockCase cases[] = {
        // last 1, run 0, level 1 ("0111") at scan position start = 1
        {"single last event", "0111 0", {{1, 1}}, 5},
        // level 2 run 0 (110 +), then last run 1 level 1 negative (001111 1)
        {"two events", "110 0 001111 1", {{1, 2}, {16, -1}}, 11},
        // escape type 3: last 1, run 2, level -300
        {"fixed-length escape", "0000011 11 1 000010 1 111011010100 1", {{16, -300}}, 30},
        // run 63 from position 1 lies past the block: consumed, nothing stored
        {"run past the end", "0000011 11 1 111111 1 000000000001 1", {}, 30},
        {"no code", "000000000000", {}, 0},
    };
    for (const BlockCase &c : cases) check_block(c, intra_from_1<0>);
    // The alternate vertical scan puts scan position 1 at raster 8.
    check_block({"alternate vertical", "0111 1", {{8, -1}}, 5}, intra_from_1<2>);
}

TEST(MacroblockReader, InterBlocksDequantise) {
    // quant 4, a = 3: 2qL + a, clamped to -2048..2047; escape level 0 gives
    // +a. The extent is the OR of the raster positions stored.
    const BlockCase h263[] = {
        {"level 1", "0111 0", {{0, 11}}, 5, 0},
        {"level -1", "0111 1", {{0, -11}}, 5, 0},
        {"level 300 clamped", "0000011 11 1 000000 1 000100101100 1", {{0, 2047}}, 30, 0},
        {"level -300 clamped", "0000011 11 1 000000 1 111011010100 1", {{0, -2048}}, 30, 0},
        {"level 0", "0000011 11 1 000001 1 000000000000 1", {{1, 3}}, 30, 1},
        // run 1 level 1, then last, run 1, level 1: scan positions 1 and 3
        {"two positions", "110 0 001111 0", {{1, 11}, {16, 11}}, 11, 1 | 16},
        {"none", "000000000000", {}, 0, 0},
    };
    for (const BlockCase &c : h263)
        check_block(c, [](BitBuffer *b, int16_t *blk) { return read_inter_block_dequant_h263(b, blk, 0, 4, nullptr); });
    // quant 5: odd, a = q.
    check_block({"odd quant", "0111 0", {{0, 15}}, 5, 0},
                [](BitBuffer *b, int16_t *blk) { return read_inter_block_dequant_h263(b, blk, 0, 5, nullptr); });

    // Weight 16, quant 2: (2|L| + 1) * 32 >> 4; mismatch control toggles
    // coefficient 63 when the sum is even.
    // coefficient 63 when the sum is even, which adds 64 to the extent.
    const BlockCase mpeg[] = {
        {"level 1, even sum", "0111 0", {{0, 6}, {63, 1}}, 5, 64},
        {"level -1, even sum", "0111 1", {{0, -6}, {63, 1}}, 5, 64},
        {"two levels", "10 0 0111 0", {{0, 6}, {1, 6}, {63, 1}}, 8, 1 | 64},
        {"level at 63", "0000011 11 1 111111 1 000000000010 1", {{63, 10 ^ 1}}, 30, 63 | 64},
        {"large positive, odd sum", "0000011 11 1 000000 1 001111101000 1", {{0, 2047}}, 30, 0},
        {"large negative", "0000011 11 1 000000 1 110000011000 1", {{0, -2048}, {63, 1}}, 30, 64},
    };
    static uint16_t weights[64];
    std::fill(std::begin(weights), std::end(weights), uint16_t(16));
    for (const BlockCase &c : mpeg)
        check_block(c, [](BitBuffer *b, int16_t *blk) { return read_inter_block_dequant_mpeg(b, blk, 0, 2, weights); });
    // quant 1: 2L + 1 is odd and stays.
    check_block({"odd sum", "0111 0", {{0, 3}}, 5, 0},
                [](BitBuffer *b, int16_t *blk) { return read_inter_block_dequant_mpeg(b, blk, 0, 1, weights); });
}

std::pair<int32_t, int32_t> xy(MotionVector v) { return {v.x, v.y}; }

// The motion codes (fcode 1) of a field vector difference dx, dy.
std::vector<uint8_t> motion_codes(int dx, int dy) {
    test::BitWriter w;
    for (int m : {dx, dy}) {
        const VlcCode c = MV_VLC_ENCODE[size_t(m + 32)];
        w.put(c.code, c.length);
    }
    return w.put(0, 32).bytes();
}

TEST(FieldVector, VerticalDifferenceWrapsInFieldUnits) {
    struct Case {
        MotionVector predictor; // vertical in frame units
        int dy, y;              // the result's vertical, in frame units
    };
    const Case cases[] = {
        {{0, 40}, 15, -58}, // 20 + 15 = 35 wraps to -29
        {{0, -40}, -15, 58},
        {{0, 40}, -5, 30},
        {{0, 62}, 0, 62},   // 31, the top of the range
        {{0, -3}, 0, -2},   // the predictor halved toward zero
        {{5, 0}, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.predictor.y << " + " << c.dy);
        std::vector<uint8_t> data = motion_codes(0, c.dy);
        BitBuffer r;
        bit_buffer_init(&r, data.data(), uint32_t(data.size()));
        EXPECT_EQ(xy(read_field_vector(&r, c.predictor, 1)), xy({c.predictor.x, c.y}));
    }
}

} // namespace
} // namespace qelt
