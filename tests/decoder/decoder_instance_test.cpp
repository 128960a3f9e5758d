// Create and destroy through the public entry: sizes, refusals, null
// arguments, and instances whose pictures come with the layer header.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
        EXPECT_EQ(d->layer.width, c.width);
        EXPECT_EQ(d->layer.height, c.height);
        EXPECT_EQ(d->stream.size_fixed, c.fixed);
        if (c.fixed) {
            EXPECT_TRUE(has_buffers(d));
            EXPECT_EQ(d->mb_columns, c.columns);
            EXPECT_EQ(d->mb_rows, c.rows);
            EXPECT_EQ(d->padded_width, c.padded_width);
            EXPECT_EQ(d->padded_height, c.padded_height);
            // A layer of another size is refused by a fixed-size decoder.
            EXPECT_GE(dec.call(data.data(), int32_t(data.size())), 0);
            EXPECT_EQ(dec.stats.output_type, STATS_NOTHING);
            EXPECT_EQ(d->layer.width, c.width);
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
        EXPECT_EQ(d->layer.width, 32);
        EXPECT_EQ(d->layer.height, 16);
        EXPECT_EQ(d->mb_columns, 2u);
        EXPECT_EQ(d->padded_width, 160u);
        EXPECT_TRUE(has_buffers(d));
    }
}

TEST(DecoderInstance, RefusedSizesWriteNoInstance) {
    init_forced(0);
    const int sizes[][2] = {{-1, 16}, {16, -1}, {8192, 16}, {16, 8192}, {INT32_MIN, INT32_MIN}, {INT32_MAX, 1}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        DecoderCreateParams create{API_VERSION, s[0], s[1], nullptr};
        EXPECT_EQ(codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr), RESULT_FAIL);
        EXPECT_EQ(create.instance, nullptr);
    }
}

// Create in a process that has not initialised the library: refused with
// no instance written; after INIT the same record creates. 0 when all
// holds, else the number of the first check that failed.
int create_before_init() {
    DecoderCreateParams create{API_VERSION, 176, 144, nullptr};
    if (codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr) != RESULT_FAIL) return 1;
    if (create.instance) return 2;
    GlobalInitParams init{API_VERSION, CPUFLAG_FORCE, 0};
    if (codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr) != 0) return 3;
    if (codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr) != 0 || !create.instance) return 4;
    return codec_decoder(create.instance, DECODER_OP_DESTROY, nullptr, nullptr) == 0 ? 0 : 5;
}

TEST(DecoderInstanceDeathTest, CreateBeforeInitIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child is a fresh process
    EXPECT_EXIT(std::exit(create_before_init()), testing::ExitedWithCode(0), "");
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

// After a layer that left the decoder without pictures: VOPs decode
// nothing, a flush has nothing to deliver, and a 32 x 16 layer decodes.
// 0 when all holds, else the number of the first check that failed.
int decodes_nothing_then_small_layer(TinyDecoder &dec) {
    TinyStream small;
    small.add({'I', 0, nullptr, 60}).add({'P', 3});
    const std::vector<uint8_t> data = small.bytes();
    const size_t vops = small.pieces()[0];
    if (dec.call(data.data() + vops, int32_t(data.size() - vops)) < 0) return 1;
    if (dec.stats.output_type != STATS_NOTHING) return 2;
    if (dec.flush() != RESULT_NO_MORE_OUTPUT) return 3;
    TinyFeeder feeder(dec, data);
    if (feeder.next() != int(small.header_length_rounded_down()) || dec.stats.output_type != STATS_VOL) return 4;
    feeder.next();
    if (feeder.next() < 0 || dec.stats.output_type != STATS_I || dec.luma(31, 15) != 60) return 5;
    return 0;
}

TEST(DecoderInstance, EmptyLayerIsRefused) {
    init_forced(0);
    const std::vector<uint8_t> header = TinyStream({.width = 0, .height = 0}).bytes();
    TinyDecoder dec(32, 16);
    EXPECT_GE(dec.call(header.data(), int32_t(header.size())), 0);
    EXPECT_EQ(dec.stats.output_type, STATS_NOTHING);
    EXPECT_TRUE(has_no_buffers(dec.instance()));
    EXPECT_EQ(decodes_nothing_then_small_layer(dec), 0);
}

// A child process whose address space is too small for the pictures of a
// 2048 x 2048 layer (about 36 MB) gets RESULT_NO_MEMORY and an instance
// without pictures; with the limit lifted the same layer allocates them.
// (Unused under the address sanitizer, which skips the test.)
[[maybe_unused]] int failed_reallocation_child() {
    long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    const rlim_t hard = lim.rlim_max;
    lim.rlim_cur = rlim_t(pages) * 4096 + (rlim_t(16) << 20);
    if (setrlimit(RLIMIT_AS, &lim) != 0) return 10;
    const std::vector<uint8_t> header = TinyStream({.width = 2048, .height = 2048}).bytes();
    TinyDecoder dec(32, 16);
    if (dec.call(header.data(), int32_t(header.size())) != RESULT_NO_MEMORY) return 11;
    if (dec.stats.output_type != STATS_NOTHING || !has_no_buffers(dec.instance())) return 12;
    lim.rlim_cur = hard;
    if (setrlimit(RLIMIT_AS, &lim) != 0) return 13;
    if (dec.call(header.data(), int32_t(header.size())) <= 0 || dec.stats.output_type != STATS_VOL) return 14;
    if (!has_buffers(dec.instance()) || dec.instance()->mb_columns != 128) return 15;
    // Once more without pictures, from a layer that does not fit.
    lim.rlim_cur = rlim_t(pages) * 4096 + (rlim_t(16) << 20);
    if (setrlimit(RLIMIT_AS, &lim) != 0) return 16;
    const std::vector<uint8_t> larger = TinyStream({.width = 2064, .height = 2048}).bytes();
    if (dec.call(larger.data(), int32_t(larger.size())) != RESULT_NO_MEMORY) return 17;
    return decodes_nothing_then_small_layer(dec);
}

TEST(DecoderInstance, FailedReallocationIsRetriedByTheNextLayer) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit defeats the address sanitizer";
#else
    init_forced(0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(failed_reallocation_child()), testing::ExitedWithCode(0), "");
#endif
}

} // namespace
} // namespace qelt::test
