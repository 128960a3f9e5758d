// Random caller values: sizes, time bases, flags, durations, frame types,
// quantisers, matrices, flushes and plugin results. Every call succeeds or
// fails as documented, the stream decodes without error to one picture per
// frame, and each equals the encoder's reconstruction (the sanitized run
// checks memory besides).
#include <gtest/gtest.h>

#include "encoder/encoder.h"
#include "encoder/encoder_support.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

struct RandomRun {
    TestRandom rng;
    bool greyscale = false; // chroma is not coded: no exact comparison

    explicit RandomRun(uint32_t seed) : rng(seed) {}
    int range(int lo, int hi) { return rng.range(lo, hi); }
    bool chance(int in) { return rng.next() % uint32_t(in) == 0; }

    uint32_t picture_flags() {
        uint32_t f = rng.next() & 0x37BF; // every picture flag but greyscale
        if (chance(12)) f |= PICTURE_FLAG_GREYSCALE, greyscale = true;
        return f;
    }
    uint32_t layer_flags() { return rng.next() & 0x2F; }
};

void run_once(uint32_t seed) {
    RandomRun r(seed);
    const int width = 2 * r.range(1, 40), height = 2 * r.range(1, 28);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(width) + "x" + std::to_string(height));
    EncoderCreateParams p = create_params(width, height);
    p.max_bvop_run = r.range(-1, 3);
    p.stream_flags = r.rng.next() & 0x27;
    p.frame_duration = r.range(-2, 4);
    p.time_resolution = r.chance(4) ? r.range(1, 200000) : r.range(1, 60);
    p.intra_period = r.range(-1, 7);
    p.drop_threshold = r.range(-20, 120);
    p.bvop_quant_scale = r.range(-10, 400);
    p.bvop_quant_offset = r.range(-400, 400);
    p.profile_level = r.range(0, 255);
    for (int i = 0; i < 3; ++i) {
        p.quant_floor[i] = r.range(-1, 10);
        p.quant_ceiling[i] = r.range(-1, 40);
    }
    PluginLog log;
    log.needs = PLUGIN_WANTS_SOURCE | (r.rng.next() & 6);
    log.on_pre_frame = [&r](PluginFrameData &d) {
        if (r.chance(3)) d.frame_type = r.range(-2, 6);
        if (r.chance(3)) d.quantiser = r.range(-3, 40);
        if (r.chance(4)) d.layer_flags = r.layer_flags();
        if (r.chance(4)) d.picture_flags = r.picture_flags();
        if (r.chance(4)) d.search_flags = r.rng.next();
    };
    log.on_quant_map = [&r](PluginFrameData &d) {
        if (d.quant_map)
            for (int i = 0; i < d.mb_columns * d.mb_rows; ++i)
                d.quant_map[i] = r.chance(2) ? r.range(-6, 6) : 0;
        if (r.chance(4)) d.quantiser = r.range(-3, 40);
    };
    querying_log = &log;
    EncoderPlugin plugin{capture_plugin, &log};
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    EncoderRun run(p);
    querying_log = nullptr;
    ASSERT_EQ(run.create_result(), 0);

    const int frames = r.range(1, 12);
    uint8_t intra[64], inter[64];
    for (int i = 0; i < frames; ++i) {
        Picture pic = moving_picture(width, height, i, r.range(-3, 3), r.range(-3, 3), seed);
        EncoderFrameParams f = frame_params(r.range(-2, 40));
        f.layer_flags = r.layer_flags();
        f.picture_flags = r.picture_flags();
        f.search_flags = r.rng.next();
        f.frame_type = r.range(-1, 5);
        f.duration = r.range(-3, 50);
        f.aspect_ratio = r.range(-1, 16);
        f.par_width = int32_t(r.rng.next());
        f.par_height = r.range(-300, 300);
        f.bvop_sensitivity = r.range(-100, 100);
        if (r.chance(3)) {
            r.rng.fill(intra, 64);
            r.rng.fill(inter, 64);
            f.intra_matrix = intra;
            f.inter_matrix = inter;
        }
        ASSERT_GE(run.encode(&pic, f), 0);
        if (r.chance(5)) run.drain(frame_params()); // a flush in the middle
    }
    run.drain(frame_params());
    for (int result : run.results())
        EXPECT_TRUE(result >= 0 || result == RESULT_NO_MORE_OUTPUT) << result;

    const DecodeResult d = decode_all(run.stream(), width, height);
    EXPECT_EQ(d.error, 0);
    ASSERT_EQ(log.frames.size(), size_t(frames));
    const bool packed = p.stream_flags & STREAM_FLAG_PACKED;
    // In a packed stream the decoder takes every not-coded VOP for the
    // placeholder of one: a dropped frame, a copy of the one before, is
    // not delivered there.
    if (!packed) {
        ASSERT_EQ(d.pictures.size(), size_t(frames));
    }
    if (r.greyscale) return;
    int j = 0;
    for (size_t k = 0; k < d.pictures.size(); ++k, ++j) {
        while (packed && j < frames && j > 0 && d.pictures[k].picture != log.frames[j].picture &&
               log.frames[j].picture == log.frames[j - 1].picture)
            ++j;
        ASSERT_LT(j, frames);
        EXPECT_EQ(first_difference(d.pictures[k].picture, log.frames[j].picture), -1) << "frame " << j;
    }
}

TEST(EncoderRandom, CallerValuesEncodeAndDecodeCleanly) {
    init_forced(0);
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        run_once(seed);
        if (HasFatalFailure()) return;
    }
}

} // namespace
} // namespace qelt::test
