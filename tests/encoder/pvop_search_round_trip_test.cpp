// P-frames coded with the motion search decode with the project's decoder
// to the encoder's reconstruction for a table of search settings, with each
// frame's fcode that of its largest coded vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "encoder/encoder.h"
#include "encoder/encoder_support.h"
#include "encoder/motion/search.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

// One row of the table. The name becomes part of the test name, so it must be unique and consist
// of letters, digits and underscores.
struct SearchCase {
    const char *name;
    int width, height;
    uint32_t layer, picture, search;
    int dx = 2, dy = 1; // the pan per frame
    int quantiser = 4;
};

constexpr uint32_t kHalf = PICTURE_FLAG_HALF_PEL, kFour = PICTURE_FLAG_FOUR_VECTORS;
constexpr uint32_t kQuarter = LAYER_FLAG_QUARTER_PEL;
// The cleared mask is bits 14 to 18. The rows for rate-distortion decisions pass the full
// 0x3F0FFFFF instead.
constexpr uint32_t kAllSad = 0x3F0FFFFF & ~0x7C000u; // every search flag but the rate-distortion ones

// Trailing fields may be left out, but a row that sets the quantiser must also spell out the pan,
// as in "2, 1, 9". Sizes such as 50 x 38 are not multiples of 16 and exercise partly filled edge
// macroblocks.
const SearchCase kCases[] = {
    {"full_sample", 48, 48, 0, 0, SEARCH_HALF_REFINE_16 | SEARCH_EXTENDED_16 | SEARCH_BLOCKS_8},
    {"full_sample_four", 64, 48, 0, kFour, kAllSad, 5, -3},
    {"half_sample", 64, 48, 0, kHalf, SEARCH_HALF_REFINE_16},
    {"half_diagonal_extended_chroma", 64, 48, 0, kHalf,
     SEARCH_DIAMOND_DIAGONAL_16 | SEARCH_HALF_REFINE_16 | SEARCH_EXTENDED_16 | SEARCH_CHROMA_P, -3, 2},
    {"half_square_four", 64, 48, 0, kHalf | kFour,
     SEARCH_SQUARE_16 | SEARCH_SQUARE_8 | SEARCH_HALF_REFINE_16 | SEARCH_HALF_REFINE_8 | SEARCH_BLOCKS_8, 3, 3},
    {"half_everything_large_pan", 96, 64, 0, kHalf | kFour | PICTURE_FLAG_FLAT_CONTENT, kAllSad, 11, -7},
    {"quarter_ring", 48, 48, kQuarter, kHalf, SEARCH_HALF_REFINE_16 | SEARCH_QUARTER_REFINE_16},
    {"quarter_no_refinement", 48, 48, kQuarter, 0, 0, 3, 1},
    {"quarter_fast_four", 64, 48, kQuarter, kHalf | kFour,
     SEARCH_QUARTER_REFINE_16 | SEARCH_FAST_QUARTER_16 | SEARCH_BLOCKS_8 | SEARCH_QUARTER_REFINE_8 |
         SEARCH_FAST_QUARTER_8 | SEARCH_CHROMA_P},
    {"quarter_everything", 64, 48, kQuarter, kHalf | kFour, kAllSad, -4, 5},
    {"rate_distortion_decisions", 48, 48, kQuarter, kHalf | kFour | PICTURE_FLAG_RD_DECISION, 0x3F0FFFFF},
    {"gated_decisions", 48, 32, 0, kHalf | kFour | PICTURE_FLAG_RD_DECISION_GATED,
     0x3F0FFFFF},
    {"mpeg_interlaced_trellis", 64, 48, LAYER_FLAG_MPEG_QUANT | LAYER_FLAG_INTERLACED,
     kHalf | kFour | PICTURE_FLAG_TRELLIS, kAllSad, 2, 1, 9},
    {"global_motion_layer", 64, 48, LAYER_FLAG_GMC | kQuarter, kHalf, kAllSad},
    {"one_macroblock", 16, 16, 0, kHalf | kFour, kAllSad, 1, 1},
    {"odd_sizes", 50, 38, kQuarter, kHalf | kFour, kAllSad, -2, 3, 2},
    {"wide_quantiser", 100, 60, 0, kHalf | kFour, kAllSad, 6, 2, 31},
    {"pan_beyond_the_window", 96, 64, kQuarter, kHalf | kFour, kAllSad, 40, -23},
    {"pal_size", 720, 576, 0, kHalf | kFour, kAllSad, 7, -2, 6},
};

// One intra frame followed by five P-frames.
constexpr int kFrames = 6;

struct Encoded {
    std::vector<uint8_t> stream;
    PluginLog log;
    std::vector<std::string> faults; // what the frames broke of the search's rules
    int32_t magnitude = 0;           // of the largest coded vector of all frames
};

// The largest component magnitude of the vectors the frame codes, as the
// fcode range counts it.
int32_t coded_magnitude(const EncoderFrame *f, int count, bool quarter) {
    int32_t m = 0;
    for (int n = 0; n < count; ++n) {
        const Macroblock &mb = f->macroblocks[n];
        // Types other than these code no vector here and count as zero blocks, so whatever their
        // vector fields hold cannot raise the magnitude.
        const int blocks = mb.mb_type == MB_TYPE_INTER4V                                     ? 4
                           : mb.mb_type == MB_TYPE_INTER || mb.mb_type == MB_TYPE_INTER_Q ? 1
                                                                                            : 0;
        for (int k = 0; k < blocks; ++k) {
            // Layers with quarter samples take the quarter-sample vectors, since the fcode has to
            // cover the units that are coded.
            const MotionVector v = quarter ? mb.qpel_vectors[k] : mb.vectors[k];
            // The range is one longer on the negative side, so -32 counts as 31 and still fits
            // fcode 1, while +32 needs fcode 2.
            for (const int32_t c : {v.x, v.y}) m = std::max(m, c >= 0 ? c : -1 - c);
        }
    }
    return m;
}

// Results go through out because the ASSERT macros need a function that returns void. A failed one
// only leaves this function, so the caller has to check for it.
void encode(const SearchCase &c, Encoded &out) {
    // The needs are set before the encoder is created with the plugin that receives this log.
    out.log.needs = PLUGIN_WANTS_SOURCE;
    querying_log = &out.log;
    EncoderPlugin plugin{capture_plugin, &out.log};
    EncoderCreateParams p = create_params(c.width, c.height);
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    {
        EncoderRun run(p);
        ASSERT_EQ(run.create_result(), 0);
        const int count = run.instance()->geometry.mb_columns * run.instance()->geometry.mb_rows;
        // Vectors are in half-sample units, so odd components are legitimate only with the
        // half-sample flag or in a quarter-sample layer.
        const bool quarter = c.layer & kQuarter, odd = quarter || (c.picture & kHalf);
        for (int i = 0; i < kFrames; ++i) {
            Picture pic = moving_picture(c.width, c.height, i, c.dx, c.dy);
            EncoderFrameParams f = frame_params(c.quantiser);
            f.layer_flags = c.layer;
            f.picture_flags = c.picture;
            f.search_flags = c.search;
            // The type is forced, so frame 0 is the reference for the first search and every later
            // frame is requested as a P-frame.
            f.frame_type = i == 0 ? STATS_I : STATS_P;
            ASSERT_GE(run.encode(&pic, f), 0);
            const EncoderFrame *cur = run.instance()->current_frame;
            if (i == 0 || cur->static_mbs == count) continue; // intra, or dropped
            const std::string at = "frame " + std::to_string(i);
            const int32_t m = coded_magnitude(cur, count, quarter);
            out.magnitude = std::max(out.magnitude, m);
            // Equality catches both directions: an fcode too small cannot represent the largest
            // vector, and one too large spends residual bits for nothing. A magnitude of 40 must
            // give exactly 2.
            if (cur->fcode_forward != fcode_for_range(m))
                out.faults.push_back(at + ": fcode " + std::to_string(cur->fcode_forward));
            // Without half samples, both components of every stored vector must be whole samples,
            // thus even. The condition on odd skips the loop for the other cases.
            for (int n = 0; n < count && !odd; ++n)
                for (const MotionVector &v : cur->macroblocks[n].vectors)
                    if ((v.x | v.y) & 1) out.faults.push_back(at + ": odd vector at " + std::to_string(n));
        }
        // Draining comes before the stream is read, so that frames still held by the encoder are
        // part of it.
        run.drain(frame_params());
        out.stream = run.stream();
    }
    // The log belongs to the caller, so the global pointer to it is dropped once the encoder is
    // gone.
    querying_log = nullptr;
}

class PvopSearchRoundTrip : public testing::TestWithParam<SearchCase> {};

TEST_P(PvopSearchRoundTrip, DecodesToTheReconstructionInEverySetting) {
    const SearchCase &c = GetParam();
    std::vector<uint8_t> first;
    for_each_setting([&](const Setting &s) {
        SCOPED_TRACE(s.name);
        Encoded e;
        encode(c, e);
        // The failure state covers the whole test, so after a fatal failure in one setting the
        // later ones stop here too.
        if (HasFatalFailure()) return;
        for (const std::string &fault : e.faults) ADD_FAILURE() << fault;
        EXPECT_GT(e.magnitude, 0); // the pan was followed
        expect_decodes_to_log(e.stream, e.log, kFrames, c.width, c.height);
        // The same input and settings give the same bytes.
        if (std::string(s.name) == all_settings().front().name) {
            // The repeat runs in the first setting only, with an Encoded of its own so that its
            // log starts empty.
            Encoded again;
            encode(c, again);
            EXPECT_EQ(again.stream, e.stream);
        }
    });
}

// The prefix lists these as Settings/PvopSearchRoundTrip, apart from the plain tests below that
// share the suite name.
INSTANTIATE_TEST_SUITE_P(Settings, PvopSearchRoundTrip, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// What the search decided for the frames of a static sequence.
struct StaticDecisions {
    // The fcode is the largest over the frames; the other two are totals.
    int frames = 0, not_skipped = 0, fcode = 0;
};
StaticDecisions static_decisions;

// Runs as the encoder's decided hook, whose signature carries no user data, so the results collect
// in static_decisions.
void record_static(EncoderInstance *in, EncoderFrame *f, int64_t, int64_t) {
    ++static_decisions.frames;
    static_decisions.fcode = std::max(static_decisions.fcode, f->fcode_forward);
    for (int n = 0; n < in->geometry.mb_columns * in->geometry.mb_rows; ++n)
        static_decisions.not_skipped += f->macroblocks[n].mb_type != MB_TYPE_SKIPPED;
}

TEST(PvopSearchRoundTrip, AStaticPictureIsAllSkippedWithFcode1AndNotCoded) {
    // Fixes the kernel setting, so the outcome does not depend on what an earlier test selected.
    init_forced(0);
    static_decisions = {};
    encoder_test_seams.decided = record_static;
    std::vector<uint8_t> stream;
    {
        EncoderRun run(create_params(64, 48));
        ASSERT_EQ(run.create_result(), 0);
        for (int i = 0; i < 4; ++i) {
            Picture pic = flat_picture(64, 48, 100, 120, 130);
            EncoderFrameParams f = frame_params(4);
            f.picture_flags = kHalf | kFour;
            f.layer_flags = kQuarter;
            f.search_flags = kAllSad;
            f.frame_type = i == 0 ? STATS_I : STATS_P;
            ASSERT_GE(run.encode(&pic, f), 0);
        }
        stream = run.stream();
    }
    // The hook is global and would otherwise also be called for the encoders of later tests.
    encoder_test_seams.decided = nullptr;
    // Four frames go in but the hook sees three: the intra frame makes no search decisions.
    EXPECT_EQ(static_decisions.frames, 3);
    EXPECT_EQ(static_decisions.not_skipped, 0);
    EXPECT_EQ(static_decisions.fcode, 1);
    const DecodeResult d = decode_all(stream, 64, 48);
    // Frames that are not coded still yield a picture each. This stops the test on a mismatch,
    // because the loop indexes the list.
    ASSERT_EQ(d.pictures.size(), 4u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(d.pictures[i].type, STATS_NOT_CODED);
        // Each picture is compared with the first, not with its predecessor, so all of them must
        // repeat the intra frame exactly.
        EXPECT_EQ(first_difference(d.pictures[i].picture, d.pictures[0].picture), -1);
    }
}

// Macroblocks whose vector has a sub-sample part, over the searched frames.
int sub_sample_vectors = 0;

void count_sub_sample(EncoderInstance *in, EncoderFrame *f, int64_t, int64_t) {
    for (int n = 0; n < in->geometry.mb_columns * in->geometry.mb_rows; ++n) {
        const Macroblock &mb = f->macroblocks[n];
        // In quarter-sample units the low two bits are the fraction: 2 is a half sample and
        // counts, 4 is a whole sample and does not. Testing the OR of x and y counts a macroblock
        // once even if both have a fraction.
        sub_sample_vectors += mb.mb_type == MB_TYPE_INTER && ((mb.qpel_vectors[0].x | mb.qpel_vectors[0].y) & 3) != 0;
    }
}

// The quarter-sample search reads the half-sample planes, which are built
// for it without PICTURE_FLAG_HALF_PEL.
TEST(PvopSearchRoundTrip, QuarterSampleLayersSearchHalfSamplesWithoutTheHalfSampleFlag) {
    init_forced(0);
    EncoderRun run(create_params(64, 48));
    ASSERT_EQ(run.create_result(), 0);
    // The counter is global, so it is reset before the hook is installed.
    sub_sample_vectors = 0;
    encoder_test_seams.decided = count_sub_sample;
    for (int i = 0; i < 4; ++i) {
        Picture pic = half_sample_pan(64, 48, i);
        EncoderFrameParams f = frame_params(4);
        f.layer_flags = kQuarter;
        f.search_flags = SEARCH_QUARTER_REFINE_16;
        f.frame_type = i == 0 ? STATS_I : STATS_P;
        ASSERT_GE(run.encode(&pic, f), 0);
    }
    encoder_test_seams.decided = nullptr;
    // A 64 x 48 picture has 4 x 3 = 12 macroblocks, and three frames are searched. At least half
    // of those 36, that is 18, must have found a sub-sample vector.
    EXPECT_GE(sub_sample_vectors, 3 * 12 / 2);
}

} // namespace
} // namespace qelt::test
