// The layer an encoder writes for its tools: the profile, the object type
// and the layer's version, read from the stream's first bytes.
#include <gtest/gtest.h>

#include "encoder/encoder_support.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

struct ToolCase {
    const char *name;
    uint32_t layer_flags;
    int max_bvop_run;
    int profile_level; // 0: the encoder chooses
    uint8_t profile_byte;
    uint8_t object_type;
    bool verid2;
};

// Bits of the stream from bit position `at`, most significant first.
uint32_t bits_at(const std::vector<uint8_t> &s, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++at) v = (v << 1) | ((s[at / 8] >> (7 - at % 8)) & 1);
    return v;
}

TEST(EncoderStreamHeaders, ProfileObjectTypeAndVersionFollowTheTools) {
    const ToolCase cases[] = {
        {"no tools", 0, 0, 0, 0x03, 1, false},
        {"MPEG quantisation", LAYER_FLAG_MPEG_QUANT, 0, 0, 0xF5, 17, false},
        {"quarter-sample", LAYER_FLAG_QUARTER_PEL, 0, 0, 0xF5, 17, true},
        {"global motion", LAYER_FLAG_GMC, 0, 0, 0xF5, 17, true},
        {"interlacing", LAYER_FLAG_INTERLACED, 0, 0, 0xF5, 17, false},
        {"B-frames", 0, 2, 0, 0xF5, 17, false},
        {"caller's profile", LAYER_FLAG_QUARTER_PEL, 0, 0x08, 0x08, 17, true},
    };
    init_forced(0);
    for (const ToolCase &c : cases) {
        SCOPED_TRACE(c.name);
        EncoderCreateParams p = create_params(32, 32);
        p.max_bvop_run = c.max_bvop_run;
        p.profile_level = c.profile_level;
        EncoderRun run(p);
        ASSERT_EQ(run.create_result(), 0);
        Picture pic = flat_picture(32, 32, 100, 128, 128);
        EncoderFrameParams f = frame_params(4);
        f.layer_flags = c.layer_flags;
        f.frame_type = STATS_I;
        ASSERT_GT(run.encode(&pic, f), 0);
        const std::vector<uint8_t> &s = run.stream();
        // 00 00 01 B0, profile; 00 00 01 B5 and its byte; 00 00 01 00;
        // 00 00 01 20, then random_accessible_vol, the object type and the
        // layer identifier flag.
        ASSERT_GT(s.size(), 20u);
        EXPECT_EQ(s[4], c.profile_byte);
        ASSERT_EQ(s[17], 0x20);
        EXPECT_EQ(bits_at(s, 18 * 8 + 1, 8), c.object_type);
        EXPECT_EQ(bits_at(s, 18 * 8 + 9, 1), c.verid2 ? 1u : 0u);
        if (c.verid2) {
            EXPECT_EQ(bits_at(s, 18 * 8 + 10, 4), 2u);
        }
    }
}

} // namespace
} // namespace qelt::test
