// Create and destroy through the public entry: sizes, refusals, null
// arguments, and instances whose pictures come with the layer header.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "decoder/tiny_decoder.h"
#include "decoder/tiny_stream.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

bool has_buffers(const DecoderInstance *d) {
    return d->current.y_plane && d->reference[0].y_plane && d->reference[1].y_plane && d->postproc_picture.y_plane &&
           d->qpel_scratch.y_plane && d->macroblocks && d->previous_macroblocks && d->quant_map;
}

bool has_no_buffers(const DecoderInstance *d) {
    return !d->current.y_plane && !d->reference[0].y_plane && !d->reference[1].y_plane &&
           !d->postproc_picture.y_plane && !d->qpel_scratch.y_plane && !d->macroblocks && !d->previous_macroblocks &&
           !d->quant_map;
}

TEST(DecoderInstance, CreateSizes) {
    init_forced(0);
    struct Case {
        int width, height;
        bool fixed;
        uint32_t columns, rows, padded_width, padded_height;
    } cases[] = {
        {0, 0, false, 0, 0, 0, 0},
        {0, 144, false, 0, 0, 0, 0},
        {176, 0, false, 0, 0, 0, 0},
        {176, 144, true, 11, 9, 304, 272},
        {100, 50, true, 7, 4, 240, 192},
        {8191, 16, true, 512, 1, 8320, 144},
    };
    TinyStream stream; // a 32 x 16 layer
    stream.add({'I', 0, nullptr, 60});
    const std::vector<uint8_t> data = stream.bytes();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TinyDecoder dec(32, 16, c.width, c.height);
        ASSERT_EQ(dec.create_result, 0);
        const DecoderInstance *d = dec.instance();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->width, c.width);
        EXPECT_EQ(d->height, c.height);
        EXPECT_EQ(d->size_fixed, c.fixed);
        if (c.fixed) {
            EXPECT_TRUE(has_buffers(d));
            EXPECT_EQ(d->mb_columns, c.columns);
            EXPECT_EQ(d->mb_rows, c.rows);
            EXPECT_EQ(d->padded_width, c.padded_width);
            EXPECT_EQ(d->padded_height, c.padded_height);
            // A layer of another size is refused by a fixed-size decoder.
            EXPECT_GE(dec.call(data.data(), int32_t(data.size())), 0);
            EXPECT_EQ(dec.stats.output_type, STATS_NOTHING);
            EXPECT_EQ(d->width, c.width);
            continue;
        }
        EXPECT_TRUE(has_no_buffers(d));
        // A VOP before any layer header decodes nothing.
        const size_t header = stream.pieces()[0];
        const int result = dec.call(data.data() + header, int32_t(data.size() - header));
        EXPECT_GE(result, 0);
        EXPECT_LE(size_t(result), data.size() - header);
        EXPECT_EQ(dec.stats.output_type, STATS_NOTHING);
        EXPECT_EQ(dec.flush(), RESULT_NO_MORE_OUTPUT);
        // The layer header brings the size and the pictures.
        EXPECT_EQ(dec.call(data.data(), int32_t(data.size())), int(stream.header_length_rounded_down()));
        EXPECT_EQ(dec.stats.output_type, STATS_VOL);
        EXPECT_EQ(d->width, 32);
        EXPECT_EQ(d->height, 16);
        EXPECT_EQ(d->mb_columns, 2u);
        EXPECT_EQ(d->padded_width, 160u);
        EXPECT_TRUE(has_buffers(d));
    }
}

TEST(DecoderInstance, RefusedSizesWriteNoInstance) {
    const int sizes[][2] = {{-1, 16}, {16, -1}, {8192, 16}, {16, 8192}, {INT32_MIN, INT32_MIN}, {INT32_MAX, 1}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        DecoderCreateParams create{API_VERSION, s[0], s[1], nullptr};
        EXPECT_EQ(codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr), RESULT_FAIL);
        EXPECT_EQ(create.instance, nullptr);
    }
}

TEST(DecoderInstance, NullArgumentsAndUnknownOperations) {
    init_forced(0);
    DecoderCreateParams create{API_VERSION, 0, 0, nullptr};
    ASSERT_EQ(codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr), 0);
    DecoderFrameParams frame{};
    frame.version = API_VERSION;
    frame.output_picture.format = PIXFMT_NONE;
    EXPECT_EQ(codec_decoder(nullptr, DECODER_OP_CREATE, nullptr, nullptr), RESULT_FAIL);
    EXPECT_EQ(codec_decoder(nullptr, DECODER_OP_DECODE, &frame, nullptr), RESULT_FAIL);
    EXPECT_EQ(codec_decoder(create.instance, DECODER_OP_DECODE, nullptr, nullptr), RESULT_FAIL);
    EXPECT_EQ(codec_decoder(create.instance, 3, &frame, nullptr), RESULT_FAIL);
    EXPECT_EQ(codec_decoder(create.instance, -1, &frame, nullptr), RESULT_FAIL);
    EXPECT_EQ(codec_decoder(nullptr, DECODER_OP_DESTROY, nullptr, nullptr), RESULT_FAIL);
    // Destroy right after a create without a size (the sanitizer run
    // reports anything left allocated).
    EXPECT_EQ(codec_decoder(create.instance, DECODER_OP_DESTROY, nullptr, nullptr), 0);
}

} // namespace
} // namespace qelt::test
