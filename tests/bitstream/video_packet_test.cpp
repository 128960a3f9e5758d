/*
 * Feeds hand-written bit strings to the video packet functions: the search for a resync marker,
 * the length of that marker, and the parser of the packet header that follows it. Each stream
 * comes from a BitWriter, is opened by reader_over behind some lead bits, and is checked for the
 * values read and in most cases for the bit position reached. Output fields are preset to -9 where
 * a header may leave them alone, so an unwanted write shows up.
 */
#include <gtest/gtest.h>

#include "bitstream/stream_headers.h"
#include "bitstream_test_util.h"

namespace qelt::test {
namespace {

// Moves to the start position in steps of at most 32 bits; the last step takes what is left, which
// may be 0.
BitBuffer reader_over(const std::vector<uint8_t> &data, uint32_t skip) {
    BitBuffer b;
    bit_buffer_init(&b, data.data(), uint32_t(data.size()));
    for (; skip > 32; skip -= 32) bit_buffer_skip(&b, 32);
    bit_buffer_skip(&b, skip);
    return b;
}

TEST(VideoPacket, ResyncMarkerNeedsItsStuffing) {
    struct Case {
        const char *name;
        const char *bits; // from the position to test, after `lead` bits
        uint32_t lead;
        int addbits, expected;
    };
    // Stuffing is a 0 and then ones up to the byte boundary, a whole byte if the position is
    // already aligned. After it come 16 + addbits zeros and a 1. With lead 3 the stuffing has 8 -
    // 3 = 5 bits, 01111.
    const Case cases[] = {
        {"aligned, a whole stuffing byte", "01111111 0000000000000000 1", 8, 0, 1},
        {"aligned, no stuffing byte", "0000000000000000 1 0000000", 8, 0, 0},
        {"three bits into a byte", "01111 0000000000000000 1", 3, 0, 1},
        {"seven bits into a byte", "0 0000000000000000 1", 7, 0, 1},
        {"stuffing with a one too few", "00111 0000000000000000 1", 3, 0, 0},
        {"P-VOP with fcode 3: 18 zeros", "01111111 000000000000000000 1", 8, 2, 1},
        {"fcode 3 marker too short", "01111111 0000000000000000 1 00", 8, 2, 0},
        {"longest: 22 zeros", "01111111 0000000000000000000000 1", 8, 6, 1},
    };
    for (const Case &c : cases) {
        BitWriter w;
        // The ones at the end keep the run of zeros from growing past what the case spells out.
        w.put(0x5, c.lead).bits(c.bits).put(0xFFFF, 16);
        std::vector<uint8_t> data = w.bytes();
        BitBuffer b = reader_over(data, c.lead);
        EXPECT_EQ(resync_marker_ahead(&b, c.addbits), c.expected) << c.name;
        // The check only looks ahead: if there is no marker, macroblock data must still be
        // readable from the same bit.
        EXPECT_EQ(bit_buffer_position(&b), c.lead) << c.name;
    }
}

TEST(VideoPacket, MarkerLengthByCodingType) {
    // The backward fcode of 7 must not count for I, P and S. A P-VOP uses its forward fcode less
    // one, so 3 gives 2.
    EXPECT_EQ(resync_marker_addbits(CODING_TYPE_I, 7, 7), 0);
    EXPECT_EQ(resync_marker_addbits(CODING_TYPE_P, 3, 7), 2);
    EXPECT_EQ(resync_marker_addbits(CODING_TYPE_S, 1, 7), 0);
    EXPECT_EQ(resync_marker_addbits(CODING_TYPE_B, 1, 1), 1); // B-VOP markers have 17 zeros at least
    // The larger fcode decides: max(2, 4) - 1 = 3.
    EXPECT_EQ(resync_marker_addbits(CODING_TYPE_B, 2, 4), 3);
}

// A rectangular layer of columns x rows macroblocks.
struct PacketLayer {
    TestHeaders headers;
    // The parser gets this count to find the width of the macroblock number and to reject numbers
    // outside the picture.
    uint32_t mb_count;
    PacketLayer(uint32_t columns, uint32_t rows) : mb_count(columns * rows) {
        headers.layer.quant_precision = 5;
        headers.layer.time_increment_bits = 5;
    }
};

struct Header {
    int number, quant, fcode_forward, fcode_backward, threshold;
    uint64_t bits;
};

// A packet header of a B-VOP, whose extension may carry both fcodes.
Header read_header(PacketLayer &layer, const std::vector<uint8_t> &data, int addbits) {
    BitBuffer b = reader_over(data, 8);
    VopHeader vop{};
    vop.coding_type = CODING_TYPE_B;
    vop.quant = vop.fcode_forward = vop.fcode_backward = vop.intra_dc_threshold = -9;
    Header h{};
    h.number = parse_packet_header(&b, &layer.headers.layer, layer.mb_count, addbits, &vop);
    h.quant = vop.quant;
    h.fcode_forward = vop.fcode_forward;
    h.fcode_backward = vop.fcode_backward;
    h.threshold = vop.intra_dc_threshold;
    h.bits = bit_buffer_position(&b);
    return h;
}

TEST(VideoPacket, HeaderFields) {
    // 352x288: 396 macroblocks, 9-bit numbers.
    PacketLayer cif(22, 18);
    // 395 is the last valid number, and the closing 0 says that no header extension follows.
    std::vector<uint8_t> plain = BitWriter().put(0, 8).bits("01111111 0000000000000000 1").put(395, 9).put(7, 5).bits("0").bytes();
    Header h = read_header(cif, plain, 0);
    EXPECT_EQ(h.number, 395);
    EXPECT_EQ(h.quant, 7);
    EXPECT_EQ(h.threshold, -9); // no header extension
    EXPECT_EQ(h.fcode_forward, -9);
    // Lead byte, stuffing, marker, number, quant and extension flag: 48 bits.
    EXPECT_EQ(h.bits, 8 + 8 + 17 + 9 + 5 + 1u);

    // Header extension of a B-VOP: times skipped, threshold and fcodes read.
    std::vector<uint8_t> extended = BitWriter()
                                        .put(0, 8)
                                        .bits("01111111 00000000000000000 1")
                                        .put(22, 9)
                                        .put(0, 5) // quant 0 reads as 1
                                        .bits("1 110 1 00011 1 10 011 000 010")
                                        .bytes();
    // The extension splits into flag 1, time 110, marker bit 1, five bits of time increment,
    // marker bit 1, type 10, threshold code 011 (17), forward fcode 000 and backward fcode 010.
    // The marker has 17 zeros, hence addbits 1.
    h = read_header(cif, extended, 1);
    EXPECT_EQ(h.number, 22);
    EXPECT_EQ(h.quant, 1);
    EXPECT_EQ(h.threshold, 17);
    EXPECT_EQ(h.fcode_forward, 1); // fcode 0 reads as 1
    EXPECT_EQ(h.fcode_backward, 2);

    // Numbers at or past the macroblock count end the VOP.
    std::vector<uint8_t> outside = BitWriter().put(0, 8).bits("01111111 0000000000000000 1").put(396, 9).put(7, 5).bits("0").bytes();
    EXPECT_EQ(read_header(cif, outside, 0).number, -1);

    // 720x576: 1620 macroblocks, 11-bit numbers; one macroblock: no number.
    PacketLayer pal(45, 36);
    std::vector<uint8_t> wide = BitWriter().put(0, 8).bits("01111111 0000000000000000 1").put(1619, 11).put(31, 5).bits("0").bytes();
    h = read_header(pal, wide, 0);
    EXPECT_EQ(h.number, 1619);
    EXPECT_EQ(h.quant, 31);
    PacketLayer one(1, 1);
    std::vector<uint8_t> single = BitWriter().put(0, 8).bits("01111111 0000000000000000 1").put(9, 5).bits("0").bytes();
    // With a single macroblock the quant follows the marker directly, and the number is 0 without
    // taking any bits.
    h = read_header(one, single, 0);
    EXPECT_EQ(h.number, 0);
    EXPECT_EQ(h.quant, 9);

    // Without a layer every number is outside the picture.
    PacketLayer none(0, 0);
    EXPECT_EQ(read_header(none, single, 0).number, -1);
}

TEST(VideoPacket, OnlyTheFcodesOfTheVopsTypeAreRead) {
    struct Case {
        const char *name;
        int vop_type;
        const char *extension; // times, the header's own type, threshold and what follows
        int fcode_forward, fcode_backward;
        // Bits taken by the fcodes that are read, three for each.
        uint32_t fcode_bits;
    };
    // The type of the VOP decides, not the type inside the extension. The P-VOP case offers 010
    // and 011 but takes only the first, giving a forward fcode of 2 and leaving backward at -9.
    const Case cases[] = {
        {"I-VOP, extension of a P-VOP", CODING_TYPE_I, "1 0 1 00001 1 01 001 010 1111", -9, -9, 0},
        {"P-VOP, extension of a B-VOP", CODING_TYPE_P, "1 0 1 00001 1 10 001 010 011 1", 2, -9, 3},
        {"S-VOP, extension of an S-VOP", CODING_TYPE_S, "1 0 1 00001 1 11 001 011 1111", 3, -9, 3},
    };
    PacketLayer cif(22, 18);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data =
            BitWriter().put(0, 8).bits("01111111 0000000000000000 1").put(1, 9).put(3, 5).bits(c.extension).bytes();
        BitBuffer b = reader_over(data, 8);
        VopHeader vop{};
        vop.coding_type = c.vop_type;
        vop.fcode_forward = vop.fcode_backward = -9;
        EXPECT_EQ(parse_packet_header(&b, &cif.headers.layer, cif.mb_count, 0, &vop), 1);
        EXPECT_EQ(vop.quant, 3);
        EXPECT_EQ(vop.intra_dc_threshold, 13);
        EXPECT_EQ(vop.fcode_forward, c.fcode_forward);
        EXPECT_EQ(vop.fcode_backward, c.fcode_backward);
        // The fixed part adds up to 61 bits, so the I-VOP stops at 61 and the other two at 64.
        EXPECT_EQ(bit_buffer_position(&b), 8 + 8 + 17 + 9 + 5 + 1 + 1 + 1 + 5 + 1 + 2 + 3 + c.fcode_bits);
    }
}

} // namespace
} // namespace qelt::test
