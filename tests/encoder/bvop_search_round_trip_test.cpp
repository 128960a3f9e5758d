// B-frames coded with the motion search decode with the project's decoder
// to the encoder's reconstruction for a table of search settings, with both
// fcodes those of the largest vectors coded in each direction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/encoder_support.h"
#include "encoder/motion/search.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

// One row of the settings table. The rows are filled by position and lean on the defaults from
// types onward, so a field added in the middle shifts the values behind it: the trailing 2, 1, 9
// of mpeg_interlaced_trellis are dx, dy and quantiser.
struct BCase {
    const char *name;
    int width, height;
    uint32_t layer, picture, search;
    const char *types = "IBBPBBPB";
    int dx = 2, dy = 1; // the pan per frame
    int quantiser = 4;
    bool variable = false; // frame durations of the frames' own, duration each
    int duration = 1;
    bool warp = false; // S-frames warped by a small zoom as future frames
};

constexpr uint32_t kHalf = PICTURE_FLAG_HALF_PEL, kFour = PICTURE_FLAG_FOUR_VECTORS;
constexpr uint32_t kQuarter = LAYER_FLAG_QUARTER_PEL;
constexpr uint32_t kStrict = SEARCH_BVOP_DIRECT_STRICT | SEARCH_BVOP_INTERPOLATE_STRICT | SEARCH_BVOP_REFINE_STRICT;
constexpr uint32_t kAllSad = 0x3F0FFFFF & ~0x7C000u; // every search flag but the rate-distortion ones

const BCase kCases[] = {
    {"full_sample", 48, 48, 0, 0, 0},
    {"half_sample", 64, 48, 0, kHalf, SEARCH_HALF_REFINE_16},
    {"half_square_chroma", 64, 48, 0, kHalf, SEARCH_SQUARE_16 | SEARCH_HALF_REFINE_16 | SEARCH_CHROMA_B, "IBPBP", -3, 2},
    {"half_diagonal_strict", 64, 48, 0, kHalf, SEARCH_DIAMOND_DIAGONAL_16 | SEARCH_HALF_REFINE_16 | kStrict},
    {"four_vector_references", 64, 48, 0, kHalf | kFour, kAllSad, "IBBPBBP", 5, -3},
    {"large_pan", 96, 64, 0, kHalf | kFour, kAllSad, "IBPBP", 11, -7},
    {"quarter_plain", 48, 48, kQuarter, 0, 0, "IBPBBP", 3, 1},
    {"quarter_ring_chroma", 64, 48, kQuarter, kHalf, SEARCH_HALF_REFINE_16 | SEARCH_QUARTER_REFINE_16 | SEARCH_CHROMA_B},
    {"quarter_fast_four", 64, 48, kQuarter, kHalf | kFour, kAllSad, "IBBPBBP", -4, 5},
    {"rate_distortion_b", 48, 48, kQuarter, kHalf | PICTURE_FLAG_RD_BVOP, kAllSad, "IBPBP"},
    {"mpeg_interlaced_trellis", 64, 48, LAYER_FLAG_MPEG_QUANT | LAYER_FLAG_INTERLACED, kHalf | PICTURE_FLAG_TRELLIS,
     kAllSad, "IBPBP", 2, 1, 9},
    {"global_motion_layer", 64, 48, LAYER_FLAG_GMC | kQuarter, kHalf, kAllSad, "IBPBP"},
    {"after_s_frames", 64, 48, LAYER_FLAG_GMC, kHalf, kAllSad, "IBPBBP", 2, 1, 4, false, 1, true},
    {"after_s_frames_quarter", 64, 48, LAYER_FLAG_GMC | kQuarter, kHalf, kAllSad | SEARCH_CHROMA_B, "IBPBP", 2, 1, 4,
     false, 1, true},
    {"one_macroblock", 16, 16, kQuarter, kHalf | kFour, kAllSad, "IBBPBP", 1, 1},
    {"partial_macroblock", 18, 18, 0, kHalf | kFour, kAllSad | SEARCH_CHROMA_B, "IBBPBP", -1, 2},
    {"odd_multiple_sizes", 50, 38, kQuarter, kHalf | kFour, kAllSad, "IBBPBP", -2, 3, 2},
    {"wide_quantiser", 100, 60, 0, kHalf | kFour, kAllSad, "IBPBP", 6, 2, 31},
    // Durations of every kind with a variable frame duration.
    {"durations_zero", 48, 48, 0, kHalf, kAllSad, "IBBPBP", 2, 1, 4, true, 0},
    {"durations_one", 48, 48, kQuarter, kHalf, kAllSad, "IBBPBP", 2, 1, 4, true, 1},
    {"durations_negative", 48, 48, 0, kHalf, kAllSad, "IBBPBP", 2, 1, 4, true, -3},
};

// What the B search decided, collected through the seam.
struct BDecisions {
    // Gathered as text during the encoding and turned into test failures once the run is over.
    std::vector<std::string> faults;
    int frames = 0;
    // Slots 0 to 4 are indexed by the macroblock type itself. Skipped macroblocks are put in slot
    // 5 by record_b, which also counts the one-vector form of direct under direct.
    int modes[6] = {}; // direct, interpolate, backward, forward, direct-skipped, skipped
};
// Shared by record_b, which gets no pointer of the test's, and the tests that read it. It adds up
// over frames, so it has to be reset before each encoding whose counts are checked.
BDecisions decisions;

bool is_direct(int type) {
    return type == MB_TYPE_DIRECT || type == MB_TYPE_DIRECT_1MV || type == MB_TYPE_DIRECT_SKIPPED;
}

// Installed as the decided seam. It recomputes from the chosen macroblock types and vectors what
// the frame's fcodes must be, and notes each disagreement in decisions; frames other than B-frames
// are passed over.
void record_b(EncoderInstance *in, EncoderFrame *f, int64_t trb, int64_t trd) {
    if (f->vop_coding_type != CODING_TYPE_B) return;
    const bool quarter = in->layer_flags & LAYER_FLAG_QUARTER_PEL;
    // Direct mode scales the co-located vector by trb / trd, so it needs a positive trd and a
    // B-frame lying between its two references. The rows with zero and negative durations aim at
    // the other side of this condition.
    const bool direct_possible = trd > 0 && trb >= 0 && trb <= trd;
    const std::string at = "B-frame " + std::to_string(f->frame_number);
    int32_t mf = 0, mb = 0;
    // Folds both signs into one reach, because a vector range extends one step further below zero
    // than above: 31 and -32 both give 31, while 32 gives 32 and may need the next fcode.
    const auto raise = [](int32_t &m, MotionVector v) {
        for (const int32_t c : {v.x, v.y}) m = std::max({m, c, -1 - c});
    };
    ++decisions.frames;
    for (int n = 0; n < in->geometry.mb_columns * in->geometry.mb_rows; ++n) {
        const Macroblock &m = f->macroblocks[n];
        const int type = m.mb_type;
        if (type == MB_TYPE_SKIPPED) ++decisions.modes[5];
        else if (type == MB_TYPE_DIRECT_1MV) ++decisions.modes[MB_TYPE_DIRECT];
        else if (type >= 0 && type <= MB_TYPE_DIRECT_SKIPPED) ++decisions.modes[type];
        else decisions.faults.push_back(at + ": macroblock type " + std::to_string(type));
        if (is_direct(type) && !direct_possible) decisions.faults.push_back(at + ": direct without distances");
        // Vectors are taken in the layer's own units, since the fcode range counts those. Direct
        // macroblocks are left out: their vectors derive from the co-located ones and their delta
        // does not use the frame's fcodes.
        if (type == MB_TYPE_FORWARD || type == MB_TYPE_INTERPOLATE) raise(mf, quarter ? m.qpel_vectors[0] : m.vectors[0]);
        // Backward quarter-sample vectors are kept in the encoder's per-macroblock state, not in
        // the macroblock like the other three sets.
        if (type == MB_TYPE_BACKWARD || type == MB_TYPE_INTERPOLATE)
            raise(mb, quarter ? f->mb_states[n].back_qpel_vectors[0] : m.back_vectors[0]);
    }
    // Equality, not a lower bound: an fcode larger than needed is a fault too. A direction without
    // coded vectors keeps a reach of 0 and must have the fcode for that.
    if (f->fcode_forward != fcode_for_range(mf) || f->fcode_backward != fcode_for_range(mb))
        decisions.faults.push_back(at + ": fcodes " + std::to_string(f->fcode_forward) + " " +
                                   std::to_string(f->fcode_backward));
}

// Gives the same points for every frame, so a repeated encoding of a warped row sees the same
// motion.
int small_zoom(EncoderInstance *, EncoderFrame *, WarpPoint points[3]) {
    points[0] = {2, 1};
    points[1] = {3, 0};
    points[2] = {0, 3};
    return 1;
}

struct Encoded {
    std::vector<uint8_t> stream;
    PluginLog log;
    int frames = 0;
};

// Returns nothing because the ASSERT macros need a void function; a caller has to look at
// HasFatalFailure() before using out. The plugin and querying_log point into out.log, so out must
// outlive the run.
void encode(const BCase &c, Encoded &out) {
    out.log.needs = PLUGIN_WANTS_SOURCE;
    querying_log = &out.log;
    EncoderPlugin plugin{capture_plugin, &out.log};
    EncoderCreateParams p = create_params(c.width, c.height);
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    p.max_bvop_run = 2;
    if (c.variable) p.frame_duration = 0;
    decisions = {};
    encoder_test_seams.decided = record_b;
    encoder_test_seams.warp_points = c.warp ? small_zoom : nullptr;
    {
        // The encoder lives in this inner block, so it is gone before the seams and the log
        // pointer are cleared below.
        EncoderRun run(p);
        ASSERT_EQ(run.create_result(), 0);
        out.frames = int(std::string(c.types).size());
        for (int i = 0; i < out.frames; ++i) {
            Picture pic = moving_picture(c.width, c.height, i, c.dx, c.dy);
            EncoderFrameParams f = frame_params(c.quantiser);
            f.layer_flags = c.layer;
            f.picture_flags = c.picture;
            f.search_flags = c.search;
            f.duration = c.duration;
            f.frame_type = c.types[i] == 'I' ? STATS_I : c.types[i] == 'P' ? STATS_P : STATS_B;
            ASSERT_GE(run.encode(&pic, f), 0);
        }
        // Held frames come out only here, so the stream is copied after the drain.
        run.drain(frame_params());
        out.stream = run.stream();
    }
    encoder_test_seams.decided = nullptr;
    encoder_test_seams.warp_points = nullptr;
    querying_log = nullptr;
}

class BvopSearchRoundTrip : public testing::TestWithParam<BCase> {};

TEST_P(BvopSearchRoundTrip, DecodesToTheReconstructionInEverySetting) {
    const BCase &c = GetParam();
    for_each_setting([&](const Setting &s) {
        SCOPED_TRACE(s.name);
        Encoded e;
        encode(c, e);
        // A failed ASSERT in encode() leaves only encode(); without this the checks below would
        // run on a partial stream.
        if (HasFatalFailure()) return;
        for (const std::string &fault : decisions.faults) ADD_FAILURE() << fault;
        // B-frames held at the end are flushed as P-frames.
        const std::string types = c.types;
        EXPECT_EQ(decisions.frames, int(std::count(types.begin(), types.begin() + types.find_last_of("IP"), 'B')));
        // Not everything forward: the other modes are chosen too.
        EXPECT_GT(decisions.modes[MB_TYPE_DIRECT] + decisions.modes[MB_TYPE_DIRECT_SKIPPED] +
                      decisions.modes[MB_TYPE_INTERPOLATE] + decisions.modes[MB_TYPE_BACKWARD],
                  0);
        expect_decodes_to_log(e.stream, e.log, e.frames, c.width, c.height);
        if (c.warp) { // the future frames are S-frames
            EXPECT_TRUE(std::any_of(e.log.frames.begin(), e.log.frames.end(),
                                    [](const auto &f) { return f.second.type == STATS_S; }));
        }
        // The same input and settings give the same bytes.
        if (std::string(s.name) == all_settings().front().name) {
            // This encoding resets and refills decisions, so the checks on them have to stay above
            // it.
            Encoded again;
            encode(c, again);
            EXPECT_EQ(again.stream, e.stream);
        }
    });
}

// The row's name becomes the end of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Settings, BvopSearchRoundTrip, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A B-frame macroblock is not written at all when its co-located one in the future P-frame was
// skipped. Identical flat pictures make that so everywhere, leaving no vector to raise an fcode.
TEST(BvopSearchRoundTrip, BFramesBeforeAnAllSkippedPFrameAreAllSkippedWithFcodes1) {
    init_forced(0);
    for (const uint32_t layer : {0u, kQuarter}) {
        Encoded e;
        // Only carries the settings: encode() is not used, as the P-frame has to be inspected in
        // the middle of the run.
        BCase c{"static", 64, 48, layer, kHalf | kFour, kAllSad, "IBBP"};
        decisions = {};
        EncoderCreateParams p = create_params(c.width, c.height);
        p.max_bvop_run = 2;
        encoder_test_seams.decided = record_b;
        std::vector<uint8_t> stream;
        {
            EncoderRun run(p);
            ASSERT_EQ(run.create_result(), 0);
            for (int i = 0; i < 4; ++i) {
                Picture pic = flat_picture(c.width, c.height, 100, 120, 130);
                EncoderFrameParams f = frame_params(4);
                f.layer_flags = layer;
                f.picture_flags = c.picture;
                f.search_flags = c.search;
                f.frame_type = c.types[i] == 'I' ? STATS_I : c.types[i] == 'P' ? STATS_P : STATS_B;
                ASSERT_GE(run.encode(&pic, f), 0);
                // Checks the premise first: the P-frame, looked at right after its own call, must
                // be all skipped, or the counts below would mean nothing.
                if (c.types[i] == 'P') {
                    const EncoderFrame *future = run.instance()->current_frame;
                    for (int n = 0; n < run.instance()->geometry.mb_columns * run.instance()->geometry.mb_rows; ++n)
                        ASSERT_EQ(future->macroblocks[n].mb_type, MB_TYPE_SKIPPED) << n;
                }
            }
            run.drain(frame_params());
            stream = run.stream();
        }
        encoder_test_seams.decided = nullptr;
        for (const std::string &fault : decisions.faults) ADD_FAILURE() << fault; // the fcodes among them
        EXPECT_EQ(decisions.frames, 2);
        // 64x48 is 4 x 3 = 12 macroblocks, in each of the two B-frames.
        EXPECT_EQ(decisions.modes[5], 2 * 12) << layer;
        const DecodeResult d = decode_all(stream, c.width, c.height);
        ASSERT_EQ(d.pictures.size(), 4u);
        for (int i = 1; i < 4; ++i) EXPECT_EQ(first_difference(d.pictures[i].picture, d.pictures[0].picture), -1);
    }
}

// A B-frame held across an intra frame that starts a layer of the other
// sample precision is written in that layer: its forward reference's
// half-sample planes, built for the layer before, are built again.
TEST(BvopSearchRoundTrip, BFramesHeldAcrossALayerOfTheOtherPrecisionDecodeExactly) {
    init_forced(0);
    // Both directions of the change: quarter to half sample, then half to quarter.
    for (const uint32_t first : {kQuarter, 0u}) {
        Encoded e;
        e.log.needs = PLUGIN_WANTS_SOURCE;
        querying_log = &e.log;
        EncoderPlugin plugin{capture_plugin, &e.log};
        EncoderCreateParams p = create_params(48, 32);
        p.plugin_count = 1;
        p.plugin_list = &plugin;
        // With IBPBIP the second B, picture 3, is still held when the intra frame, picture 4,
        // arrives with the other layer flags.
        p.max_bvop_run = 1;
        const char types[] = "IBPBIP";
        {
            EncoderRun run(p);
            ASSERT_EQ(run.create_result(), 0);
            for (int i = 0; i < 6; ++i) {
                // A new scene at the intra frame: the held B-frame is predicted forward.
                Picture pic = i < 4 ? half_sample_pan(48, 32, i) : moving_picture(48, 32, i);
                EncoderFrameParams f = frame_params(4);
                // The exclusive or swaps the precision: kQuarter becomes 0 and 0 becomes kQuarter.
                f.layer_flags = i < 4 ? first : first ^ kQuarter; // taken at the intra frames
                f.picture_flags = kHalf;
                f.search_flags = SEARCH_HALF_REFINE_16 | SEARCH_QUARTER_REFINE_16;
                f.frame_type = types[i] == 'I' ? STATS_I : types[i] == 'P' ? STATS_P : STATS_B;
                ASSERT_GE(run.encode(&pic, f), 0);
            }
            run.drain(frame_params());
            e.stream = run.stream();
        }
        querying_log = nullptr;
        expect_decodes_to_log(e.stream, e.log, 6, 48, 32);
    }
}

} // namespace
} // namespace qelt::test
