// The syntax functions on the shared test streams, whole and damaged.
#include <gtest/gtest.h>

#include "bitstream_test_util.h"
#include "vop_walker.h"

namespace qelt::test {
namespace {

// What a walk over one stream must find. The frames count takes in the B-VOPs: ipb_4mv has 30
// frames, of which 19 are B-VOPs.
struct StreamFacts {
    const char *name;
    int width, height, interlaced, quarter_sample, quant_type, low_delay;
    int frames, b_vops;
};

// In this table low_delay is 0 for just those streams that contain B-VOPs, since these need
// reordering.
const StreamFacts kStreams[] = {
    {"intra_h263", 352, 288, 0, 0, 0, 1, 8, 0},   {"ip_h263", 352, 288, 0, 0, 0, 1, 30, 0},
    {"ipb_4mv", 352, 288, 0, 0, 0, 0, 30, 19},    {"qpel_mpeg_b", 352, 288, 0, 1, 1, 0, 30, 14},
    {"packets", 352, 288, 0, 0, 0, 1, 20, 0},     {"interlaced_b", 720, 576, 1, 0, 0, 0, 10, 6},
    {"bench_720p_ipb", 1280, 720, 0, 0, 0, 0, 120, 79},
};

TEST(StreamSyntax, WholeStreamsReadToTheirStartCodes) {
    for (const StreamFacts &s : kStreams) {
        SCOPED_TRACE(s.name);
        LOAD_TEST_STREAM(data, s.name);
        VopWalker walker;
        WalkCounts c = walker.walk(data.data(), data.size());
        const LayerHeader &d = walker.headers.layer;
        EXPECT_EQ(d.width, s.width);
        EXPECT_EQ(d.height, s.height);
        EXPECT_EQ(d.interlaced, s.interlaced);
        EXPECT_EQ(d.quarter_sample, s.quarter_sample);
        EXPECT_EQ(d.quant_type, s.quant_type);
        EXPECT_EQ(d.low_delay, s.low_delay);
        // At least one, as a stream may repeat its layer header.
        EXPECT_GE(c.layers, 1);
        EXPECT_GT(c.packets, 0);
        int frames = 0;
        // The counts are kept per coding type, so their sum is the number of frames.
        for (int n : c.vops) frames += n;
        EXPECT_EQ(frames, s.frames);
        EXPECT_EQ(c.vops[CODING_TYPE_B], s.b_vops);
        // An invalid code or a VOP that ends off its start code would mean that the syntax
        // functions had lost their place.
        EXPECT_EQ(c.invalid_codes, 0);
        EXPECT_EQ(c.misaligned_ends, 0);
    }
}

} // namespace
} // namespace qelt::test
