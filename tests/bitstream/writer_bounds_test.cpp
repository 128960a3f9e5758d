#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "bitstream/macroblock_writer.h"
#include "bitstream/stream_writer.h"
#include "core/quant_matrix.h"
#include "qelt.h"

namespace qelt {
namespace {

// The longest layer: every tool, both matrices loaded with 64 weights,
// four sprite points, a pixel aspect, both signatures with their marks.
struct LongestLayer {
    QuantMatrixSet matrices{};
    LayerHeader h{};
    LongestLayer() {
        uint8_t w[64];
        for (int i = 0; i < 64; ++i) w[i] = uint8_t(255 - i);
        quant_matrix_load_intra(&matrices, w);
        quant_matrix_load_inter(&matrices, w);
        h.profile_level = 0xF5, h.visual_object_verid = 2, h.object_type = OBJECT_TYPE_ADVANCED_SIMPLE;
        h.aspect_ratio_info = 15, h.par_width = 255, h.par_height = 255;
        h.time_increment_resolution = 65535, h.time_increment_bits = 16, h.fixed_vop_time_increment = 65535;
        h.width = h.height = 16;
        h.interlaced = 1, h.sprite_enable = 2, h.no_of_sprite_warping_points = 4, h.sprite_warping_accuracy = 3;
        h.quant_precision = 5, h.quant_type = 1, h.quant_matrices = &matrices, h.quarter_sample = 1;
        h.complexity_estimation_disable = 1, h.resync_marker_disable = 1;
        h.encoder_build = INT_MIN, h.flat_content = 1, h.compat_signature = 1, h.packed_bitstream = 1;
    }
};

VopHeader longest_vop(int seconds) {
    VopHeader v{};
    v.coding_type = CODING_TYPE_S, v.vop_coded = 1, v.modulo_time_base = seconds, v.time_increment = 65534;
    v.rounding_type = 1, v.intra_dc_threshold = 32, v.top_field_first = 1, v.alternate_vertical_scan = 1;
    v.sprite_point_count = 4;
    for (WarpPoint &p : v.sprite_points) p = {16383, -16383};
    v.quant = 31, v.fcode_forward = v.fcode_backward = 7;
    return v;
}

// Macroblocks whose every level takes a 30-bit escape, with the longest
// headers and vectors of their kinds.
struct WorstMacroblock {
    MacroblockWriteContext context{};
    Macroblock mb{};
    alignas(16) int16_t qcoeff[6][64];
    WorstMacroblock(int coding_type, int mb_type) {
        context.coding_type = coding_type;
        context.fcode_forward = context.fcode_backward = 7;
        context.interlaced = 1;
        mb.mb_type = mb_type;
        mb.cbp = 63;
        mb.dquant = 2;
        mb.dct_type = 1;
        for (MotionVector &v : mb.vector_deltas) v = {-2047, -2047};
        for (auto &block : qcoeff)
            for (int i = 0; i < 64; ++i) block[i] = int16_t(i & 1 ? 100 : -100);
        const bool intra = mb_type == MB_TYPE_INTRA || mb_type == MB_TYPE_INTRA_Q;
        if (intra && coding_type != CODING_TYPE_B)
            for (auto &block : qcoeff) block[0] = -4095;
    }
    uint64_t write(BitBuffer *b) {
        uint64_t start = bit_buffer_position(b);
        int texture = 0;
        if (context.coding_type == CODING_TYPE_B) write_macroblock_bvop(&context, &mb, qcoeff, b, &texture);
        else write_macroblock(&context, &mb, qcoeff, b, &texture);
        return bit_buffer_position(b) - start;
    }
};

TEST(WriterBounds, FrameBoundCoversTheLongestFrame) {
    constexpr int kSeconds = 20;
    const int kinds[][2] = {{CODING_TYPE_P, MB_TYPE_INTER4V}, {CODING_TYPE_S, MB_TYPE_INTER_Q},
                            {CODING_TYPE_P, MB_TYPE_INTRA_Q}, {CODING_TYPE_I, MB_TYPE_INTRA_Q},
                            {CODING_TYPE_B, MB_TYPE_INTERPOLATE}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind[1]);
        std::vector<uint8_t> out(1 << 16);
        BitBuffer b;
        bit_buffer_init(&b, out.data() + 3, 0);
        LongestLayer layer;
        write_stream_headers(&b, &layer.h);
        const uint64_t headers = bit_buffer_position(&b);
        EXPECT_LE(headers, 201u * 8);
        VopHeader vop = longest_vop(kSeconds);
        write_frame_header(&b, &layer.h, &vop);
        EXPECT_LE(bit_buffer_position(&b) - headers, 36u * 8 + kSeconds);
        WorstMacroblock mb(kind[0], kind[1]);
        EXPECT_LE(mb.write(&b), 11693u);
        bit_buffer_stuff(&b);
        // The flush stores the whole last word.
        const uint32_t bytes = bit_buffer_flush(&b);
        const size_t touched = size_t(b.word_ptr + (b.bit_pos ? 1 : 0) - b.first_word) * 4 - 3;
        EXPECT_LE(std::max<size_t>(bytes, touched), size_t(QELT_MAX_FRAME_BYTES(16, 16, kSeconds)));
    }
    EXPECT_EQ(QELT_MAX_FRAME_BYTES(352, 288, 1), 256 + 1 + 1462 * 22 * 18);
    EXPECT_GT(QELT_MAX_FRAME_BYTES(8191, 8191, 1), 0); // fits an int
}

// Every writer, at every start alignment, into an allocation that ends
// where the last stored word ends: the sanitizers see any access beyond,
// and the bytes before the start stay as they were.
TEST(WriterBounds, WritersStayInsideTheirOutput) {
    auto write_all = [](BitBuffer *b) {
        LongestLayer layer;
        write_stream_headers(b, &layer.h);
        VopHeader vop = longest_vop(3);
        write_frame_header(b, &layer.h, &vop);
        write_gov_header(b, INT64_MAX, 7, 1);
        const uint8_t text[] = "user data";
        write_user_data(b, text, 9);
        write_warp_point_diff(b, 1 << 30); // out of range: the nearest end
        write_warp_point_diff(b, -(1 << 30));
        write_packet_header(b, &vop, 0, 1);
        vop.coding_type = CODING_TYPE_B, vop.fcode_forward = 0, vop.fcode_backward = 99;
        write_packet_header(b, &vop, 99, 100);
        const int kinds[][2] = {{CODING_TYPE_P, MB_TYPE_INTER4V}, {CODING_TYPE_S, MB_TYPE_INTER_Q},
                                {CODING_TYPE_I, MB_TYPE_INTRA_Q}, {CODING_TYPE_B, MB_TYPE_DIRECT},
                                {CODING_TYPE_B, MB_TYPE_DIRECT_SKIPPED}};
        for (const auto &kind : kinds) {
            WorstMacroblock mb(kind[0], kind[1]);
            // Values outside what the codes hold: the writers stay inside their tables.
            mb.mb.dquant = 9;
            mb.mb.ac_pred_direction[0] = mb.mb.ac_pred_direction[3] = 7;
            mb.context.fcode_forward = 0, mb.context.fcode_backward = 12;
            mb.mb.vector_deltas[0] = {INT_MIN, INT_MAX};
            mb.qcoeff[1][0] = INT16_MIN, mb.qcoeff[2][5] = INT16_MIN, mb.qcoeff[4][0] = INT16_MAX;
            mb.write(b);
        }
        write_stream_end(b);
    };
    for (size_t offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE(offset);
        // A dry run gives the bytes and the extent of the last word.
        std::vector<uint8_t> big(1 << 16, 0);
        BitBuffer dry;
        bit_buffer_init(&dry, big.data() + 16 + offset, 0);
        write_all(&dry);
        const uint32_t bytes = bit_buffer_flush(&dry);
        const size_t room = size_t(dry.word_ptr + (dry.bit_pos ? 1 : 0) - dry.first_word) * 4 - offset;

        // The start offset bytes past a word: the allocation is word aligned.
        std::unique_ptr<uint32_t[]> words(new uint32_t[(offset + room) / 4]);
        uint8_t *base = reinterpret_cast<uint8_t *>(words.get());
        ASSERT_EQ((offset + room) % 4, 0u);
        std::memset(base, 0x5A, offset);
        BitBuffer b;
        bit_buffer_init(&b, base + offset, 0);
        std::memset(base, 0xC3, offset); // changed after the open: still kept
        write_all(&b);
        EXPECT_EQ(bit_buffer_flush(&b), bytes);
        for (size_t i = 0; i < offset; ++i) EXPECT_EQ(base[i], 0xC3) << i;
        EXPECT_EQ(std::memcmp(base + offset, big.data() + 16 + offset, bytes), 0);
    }
}

} // namespace
} // namespace qelt
