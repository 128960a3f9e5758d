// Frames whose modes the rate-distortion decisions choose decode with the
// project's decoder to the encoder's reconstruction, B-frames included, in
// every processor setting.
#include <gtest/gtest.h>

#include <string>

#include "encoder/encoder.h"
#include "encoder/encoder_support.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

// A table of flag sets drives short synthetic clips through the encoder, and the decoded stream is
// compared with the pictures the plugin logged. Two test hooks work inside the encoder: one counts
// the macroblock modes left by the searches, the other supplies warp points. The hooks, the log
// pointer and the counters are globals, so encodes must run one at a time, with the counters
// cleared before and the hooks removed after. The counts then show that the decisions under test
// really produced the modes they exist for.
constexpr uint32_t kHalf = PICTURE_FLAG_HALF_PEL, kFour = PICTURE_FLAG_FOUR_VECTORS;
constexpr uint32_t kRd = PICTURE_FLAG_RD_DECISION, kGated = PICTURE_FLAG_RD_DECISION_GATED;
constexpr uint32_t kRdB = PICTURE_FLAG_RD_BVOP;
constexpr uint32_t kQuarter = LAYER_FLAG_QUARTER_PEL, kGmc = LAYER_FLAG_GMC;
constexpr uint32_t kEverySearch = 0x3F0FFFFF; // every search flag, the rate-distortion ones included

// Filled by position, so a case that sets warp must spell out the quantiser before it. Cases that
// stop at the search flags get quantiser 4 and no warp.
struct RdCase {
    const char *name;
    int width, height;
    // Its length is also the number of frames encoded and expected back.
    const char *types; // per frame: I, P or B
    int max_bvop_run;
    uint32_t layer, picture, search;
    int quantiser = 4;
    bool warp = false; // S-frames with a warp of their own
};

const RdCase kCases[] = {
    {"full_half_sample", 64, 48, "IPPPP", 0, 0, kHalf | kFour | kRd, kEverySearch},
    {"full_quarter_sample_fast", 64, 48, "IPPPP", 0, kQuarter, kHalf | kFour | kRd,
     SEARCH_HALF_REFINE_16 | SEARCH_RD_HALF_REFINE_16 | SEARCH_RD_QUARTER_REFINE_16 | SEARCH_RD_QUARTER_REFINE_8 |
         SEARCH_FAST_QUARTER_16 | SEARCH_FAST_QUARTER_8 | SEARCH_BLOCKS_8 | SEARCH_RD_CHECK_PREDICTOR},
    {"full_global_motion", 48, 48, "IPPP", 0, kGmc | kQuarter, kHalf | kFour | kRd, kEverySearch, 4, true},
    {"gated_quarter_sample", 64, 48, "IPPPP", 0, kQuarter, kHalf | kFour | kGated, kEverySearch},
    {"gated_global_motion_chroma", 48, 48, "IPPP", 0, kGmc, kHalf | kFour | kGated, kEverySearch, 6, true},
    {"b_frames", 64, 48, "IBBPBBP", 2, 0, kHalf | kRdB, kEverySearch},
    {"b_frames_quarter_every_decision", 64, 48, "IBBPBBP", 2, kQuarter, kHalf | kFour | kRd | kRdB, kEverySearch},
    {"mpeg_interlaced_trellis", 64, 48, "IBPBP", 1, LAYER_FLAG_MPEG_QUANT | LAYER_FLAG_INTERLACED,
     kHalf | kFour | PICTURE_FLAG_TRELLIS | PICTURE_FLAG_ALTERNATE_SCAN | kRd | kRdB, kEverySearch, 3},
    {"finest_quantiser", 48, 32, "IBPBP", 1, kQuarter, kHalf | kFour | kRd | kRdB, kEverySearch, 1},
    {"coarsest_quantiser", 48, 32, "IBPBP", 1, 0, kHalf | kFour | kGated | kRdB, kEverySearch, 31},
    // The public header's measured sets.
    {"fast_set", 64, 48, "IPPPP", ENCODER_FAST_MAX_BVOP_RUN, ENCODER_FAST_LAYER_FLAGS, ENCODER_FAST_PICTURE_FLAGS,
     ENCODER_FAST_SEARCH_FLAGS},
    {"best_set", 64, 48, "IBBPBBP", ENCODER_BEST_MAX_BVOP_RUN, ENCODER_BEST_LAYER_FLAGS, ENCODER_BEST_PICTURE_FLAGS,
     ENCODER_BEST_SEARCH_FLAGS},
};

// The modes the searches left in the frames.
struct Modes {
    int inter = 0, four = 0, intra = 0, gmc = 0, direct = 0, forward = 0, backward = 0, interpolate = 0;
    // s_frames counts frames, while the others count macroblocks. undecided is gathered from
    // B-frames only.
    int undecided = 0, s_frames = 0;
};
// Global because the hook that fills it receives only encoder state.
Modes modes;

// Skipped macroblocks match none of these types, so the sums may fall short of the macroblock
// total.
void count_modes(EncoderInstance *in, EncoderFrame *f, int64_t, int64_t) {
    modes.s_frames += f->vop_coding_type == CODING_TYPE_S;
    for (int n = 0; n < in->geometry.mb_columns * in->geometry.mb_rows; ++n) {
        const Macroblock &mb = f->macroblocks[n];
        if (f->vop_coding_type == CODING_TYPE_B) {
            modes.direct += mb.mb_type == MB_TYPE_DIRECT || mb.mb_type == MB_TYPE_DIRECT_1MV;
            modes.forward += mb.mb_type == MB_TYPE_FORWARD;
            modes.backward += mb.mb_type == MB_TYPE_BACKWARD;
            modes.interpolate += mb.mb_type == MB_TYPE_INTERPOLATE;
            modes.undecided += mb.mb_type == MB_TYPE_UNDECIDED;
        } else {
            // Global-motion macroblocks share the inter type; mcsel alone keeps the two counts
            // apart.
            modes.inter += mb.mb_type == MB_TYPE_INTER && !mb.mcsel;
            modes.gmc += mb.mb_type == MB_TYPE_INTER && mb.mcsel;
            modes.four += mb.mb_type == MB_TYPE_INTER4V;
            modes.intra += mb.mb_type == MB_TYPE_INTRA;
        }
    }
}

// The pan of the warp cases (half-sample units) with a slight stretch:
// global motion predicts the left of the picture well.
int pan_warp(EncoderInstance *, EncoderFrame *, WarpPoint points[3]) {
    // The clip pans by 2 and 1 samples a frame, which is 4 and 2 in half-sample units.
    points[0] = {4, 2};
    points[1] = {1, 0};
    points[2] = {0, 0};
    return 1;
}

struct Encoded {
    std::vector<uint8_t> stream;
    PluginLog log;
};

// Returns void because ASSERT macros need it; the caller learns of a failure through
// HasFatalFailure. The plugin writes to out.log by pointer, so out must outlive the run.
void encode(const RdCase &c, Encoded &out) {
    out.log.needs = PLUGIN_WANTS_SOURCE; // B-frames reconstructed too
    querying_log = &out.log;
    encoder_test_seams.decided = count_modes;
    encoder_test_seams.warp_points = c.warp ? pan_warp : nullptr;
    EncoderPlugin plugin{capture_plugin, &out.log};
    EncoderCreateParams p = create_params(c.width, c.height);
    p.max_bvop_run = c.max_bvop_run;
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    {
        // The inner scope ends the run while the plugin, the log and the hooks are still in place.
        EncoderRun run(p);
        ASSERT_EQ(run.create_result(), 0);
        // Without a warp, frame 4 is made with 2 + 4 % 3 = 3 and 1 - 4 % 2 = 1.
        for (int i = 0; c.types[i]; ++i) {
            // A pan that changes speed, with noise: every mode has its
            // macroblocks; the warp cases pan steadily.
            Picture pic = c.warp ? moving_picture(c.width, c.height, i, 2, 1, 5)
                                 : moving_picture(c.width, c.height, i, 2 + i % 3, 1 - i % 2, 5);
            EncoderFrameParams f = frame_params(c.quantiser);
            f.layer_flags = c.layer;
            f.picture_flags = c.picture;
            f.search_flags = c.search;
            f.frame_type = c.types[i] == 'I' ? STATS_I : c.types[i] == 'P' ? STATS_P : STATS_B;
            ASSERT_GE(run.encode(&pic, f), 0);
        }
        // B-frames wait for a later reference, so the stream is complete only after the flush.
        run.drain(frame_params());
        out.stream = run.stream();
    }
    encoder_test_seams.decided = nullptr;
    encoder_test_seams.warp_points = nullptr;
    querying_log = nullptr;
}

class RdRoundTrip : public testing::TestWithParam<RdCase> {};

TEST_P(RdRoundTrip, DecodesToTheReconstructionInEverySetting) {
    const RdCase &c = GetParam();
    const int frames = int(std::string(c.types).size());
    for_each_setting([&](const Setting &s) {
        SCOPED_TRACE(s.name);
        // Without this reset, modes counted in an earlier setting could satisfy the checks below.
        modes = {};
        Encoded e;
        encode(c, e);
        // A failed ASSERT leaves only encode, and the stream would then be incomplete.
        if (HasFatalFailure()) return;
        expect_decodes_to_log(e.stream, e.log, frames, c.width, c.height);
        EXPECT_EQ(modes.undecided, 0);
        // Intra is left out of the sum: a clip coded wholly as intra would round-trip without
        // testing the inter decisions.
        if (c.picture & (kRd | kGated)) {
            EXPECT_GT(modes.inter + modes.four + modes.gmc, 0);
        }
        if (c.warp) {
            EXPECT_GT(modes.s_frames, 0); // global motion costed
        }
        if (c.picture & kRdB) {
            EXPECT_GT(modes.direct + modes.forward + modes.backward + modes.interpolate, 0);
        }
    });
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Flags, RdRoundTrip, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace qelt::test
