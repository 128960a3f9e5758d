// The encode operation call by call: what each call writes and reports for
// B-frame runs, packed streams, closed groups and flushes; B quantisers;
// dropped frames; the caller mistakes the driver refuses or corrects.
#include <gtest/gtest.h>

#include "encoder/encoder.h"
#include "encoder/encoder_support.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

class EncoderFrameDriver : public testing::Test {
protected:
    void SetUp() override { init_forced(0); }
    void TearDown() override {
        querying_log = nullptr;
        plugin_calls = nullptr;
    }
};

// One call of a scripted session.
struct Step {
    char input;   // the forced type of the picture it brings (I, P, B), A automatic, F a flush
    int result;   // kBytes (something written), 0, or the result code
    int reported; // coded_type of the statistics record
    int frame;    // the frame POST_FRAME reported in this call, -1 none
};
constexpr int kBytes = 1;

int forced_type(char input) {
    switch (input) {
    case 'I':
        return STATS_I;
    case 'P':
        return STATS_P;
    case 'B':
        return STATS_B;
    default:
        return FRAME_TYPE_AUTO;
    }
}

struct Session {
    PluginLog log;
    std::unique_ptr<EncoderRun> run;
    int width, height;
    Session(EncoderCreateParams p) : width(p.width), height(p.height) {
        querying_log = &log;
        static EncoderPlugin plugin;
        plugin = {capture_plugin, &log};
        p.plugin_count = 1;
        p.plugin_list = &plugin;
        run = std::make_unique<EncoderRun>(p);
    }
};

// Runs the steps with moving pictures (static ones when still) and checks
// each call; returns the decoded stream.
DecodeResult run_steps(Session &s, const std::vector<Step> &steps, EncoderFrameParams frame = frame_params(),
                       bool still = false) {
    int picture_number = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        SCOPED_TRACE("call " + std::to_string(i + 1));
        EncoderStats stats{};
        stats.version = API_VERSION;
        stats.coded_type = 77;
        const size_t reports = s.log.post_order.size();
        EncoderFrameParams f = frame;
        f.frame_type = forced_type(step.input);
        int result;
        if (step.input == 'F') {
            result = s.run->encode(nullptr, f, &stats);
        } else {
            Picture p = still ? flat_picture(s.width, s.height, 90, 100, 110)
                              : moving_picture(s.width, s.height, picture_number);
            ++picture_number;
            result = s.run->encode(&p, f, &stats);
        }
        if (step.result == kBytes) EXPECT_GT(result, 0);
        else EXPECT_EQ(result, step.result);
        EXPECT_EQ(stats.coded_type, step.reported);
        if (step.frame < 0) {
            EXPECT_EQ(s.log.post_order.size(), reports);
        } else if (s.log.post_order.size() != reports + 1) {
            ADD_FAILURE() << "reports: " << s.log.post_order.size() - reports;
        } else {
            EXPECT_EQ(s.log.post_order.back(), step.frame);
        }
    }
    return decode_all(s.run->stream(), s.width, s.height);
}

std::vector<int> types_of(const DecodeResult &d) {
    std::vector<int> out;
    for (const DecodedPicture &p : d.pictures)
        out.push_back(p.type);
    return out;
}

// Every decoded picture equals the encoder's picture of the same number.
void expect_reconstruction(const Session &s, const DecodeResult &d) {
    for (size_t i = 0; i < d.pictures.size(); ++i) {
        const auto it = s.log.frames.find(int(i));
        ASSERT_NE(it, s.log.frames.end()) << "frame " << i;
        EXPECT_EQ(first_difference(d.pictures[i].picture, it->second.picture), -1) << "frame " << i;
    }
}

struct Script {
    const char *name;
    int width, height;
    int max_bvop_run;
    uint32_t stream_flags;
    int drop_threshold;
    bool still; // the same picture every frame
    std::vector<Step> steps;
    std::vector<int> decoded; // the decoder's types in display order
    int frame_duration = 1;   // 0: variable, each frame's duration
    int duration = 0;
};

const Script kScripts[] = {
    {"reordered",
     48,
     32,
     2,
     0,
     0,
     false,
     {{'I', kBytes, STATS_NOTHING, -1},
      {'B', 0, STATS_NOTHING, -1},
      {'B', 0, STATS_NOTHING, -1},
      {'P', kBytes, STATS_I, 0}, // a reference is reported when the next one starts
      {'B', kBytes, STATS_B, 1},
      {'B', kBytes, STATS_B, 2},
      {'P', kBytes, STATS_P, 3},
      {'F', kBytes, STATS_B, 4},
      {'F', kBytes, STATS_B, 5},
      {'F', RESULT_NO_MORE_OUTPUT, STATS_P, 6},
      {'F', RESULT_NO_MORE_OUTPUT, STATS_NOTHING, -1}}, // reported once
     {STATS_I, STATS_B, STATS_B, STATS_P, STATS_B, STATS_B, STATS_P}},
    {"packed",
     48,
     32,
     1,
     STREAM_FLAG_PACKED,
     0,
     false,
     {{'I', kBytes, STATS_I, 0},
      {'P', kBytes, STATS_P, 1},
      {'B', 0, STATS_NOTHING, -1},
      {'P', kBytes, STATS_B, 2}, // the P-VOP and the held B-VOP
      {'F', 6, STATS_P, 3},      // the not-coded placeholder
      {'F', RESULT_NO_MORE_OUTPUT, STATS_NOTHING, -1}},
     {STATS_I, STATS_P, STATS_B, STATS_P}},
    {"packed_two_b_frames",
     32,
     32,
     2,
     STREAM_FLAG_PACKED,
     0,
     false,
     {{'I', kBytes, STATS_I, 0},
      {'B', 0, STATS_NOTHING, -1},
      {'B', 0, STATS_NOTHING, -1},
      {'P', kBytes, STATS_B, 1}, // the P-VOP and the first B-VOP
      {'P', kBytes, STATS_B, 2}, // the second B-VOP; this picture waits
      {'F', 6, STATS_P, 3},
      {'F', kBytes, STATS_P, 4},
      {'F', RESULT_NO_MORE_OUTPUT, STATS_NOTHING, -1}},
     {STATS_I, STATS_B, STATS_B, STATS_P, STATS_P}},
    {"without_b_frames",
     32,
     32,
     0,
     0,
     0,
     false,
     {{'A', kBytes, STATS_I, 0},
      {'A', kBytes, STATS_P, 1},
      {'B', kBytes, STATS_P, 2}, // no B-frames allowed
      {'I', kBytes, STATS_I, 3},
      {'F', RESULT_NO_MORE_OUTPUT, STATS_NOTHING, -1}},
     {STATS_I, STATS_P, STATS_P, STATS_I}},
    // A flush codes the last held B-frame as a P-frame, which is never
    // dropped: not while B-frames remain that need it, nor when it is the
    // last one (static content, which the threshold would drop).
    {"flush_one_b_frame",
     16,
     16,
     1,
     0,
     100,
     true,
     {{'I', kBytes, STATS_NOTHING, -1},
      {'B', 0, STATS_NOTHING, -1},
      {'F', kBytes, STATS_I, 0},
      {'F', RESULT_NO_MORE_OUTPUT, STATS_P, 1}},
     {STATS_I, STATS_P}},
    {"flush_two_b_frames",
     16,
     16,
     2,
     0,
     100,
     true,
     {{'I', kBytes, STATS_NOTHING, -1},
      {'B', 0, STATS_NOTHING, -1},
      {'B', 0, STATS_NOTHING, -1},
      {'F', kBytes, STATS_I, 0},
      {'F', kBytes, STATS_B, 1},
      {'F', RESULT_NO_MORE_OUTPUT, STATS_P, 2}},
     {STATS_I, STATS_B, STATS_P}},
    // A P-frame with B-frames held before it is not dropped, whatever the
    // group flag: they are coded against it with its own time. The next
    // one, static too, is.
    {"held_b_frames_keep_their_p",
     32,
     16,
     1,
     0,
     100,
     true,
     {{'I', kBytes, STATS_NOTHING, -1},
      {'B', 0, STATS_NOTHING, -1},
      {'P', kBytes, STATS_I, 0},
      {'P', kBytes, STATS_B, 1},
      {'F', 6, STATS_P, 2},
      {'F', RESULT_NO_MORE_OUTPUT, STATS_P, 3}},
     {STATS_I, STATS_B, STATS_P, STATS_NOT_CODED}},
    {"closed_group",
     32,
     32,
     2,
     STREAM_FLAG_CLOSED_GOV,
     0,
     false,
     {{'I', kBytes, STATS_NOTHING, -1},
      {'B', 0, STATS_NOTHING, -1},
      {'B', 0, STATS_NOTHING, -1},
      {'I', kBytes, STATS_I, 0}, // frame 2 as a P-VOP; the intra frame waits
      {'F', kBytes, STATS_B, 1},
      {'F', kBytes, STATS_P, 2}, // the intra frame
      {'F', RESULT_NO_MORE_OUTPUT, STATS_I, 3}},
     {STATS_I, STATS_B, STATS_P, STATS_I}},
    // The first frame is intra whatever is forced: nothing precedes it.
    {"first_frame_forced_p",
     32,
     16,
     1,
     0,
     0,
     false,
     {{'P', kBytes, STATS_NOTHING, -1}, {'P', kBytes, STATS_I, 0}, {'F', RESULT_NO_MORE_OUTPUT, STATS_P, 1}},
     {STATS_I, STATS_P}},
    {"first_frame_forced_b",
     32,
     16,
     1,
     0,
     0,
     false,
     {{'B', kBytes, STATS_NOTHING, -1}, {'P', kBytes, STATS_I, 0}, {'F', RESULT_NO_MORE_OUTPUT, STATS_P, 1}},
     {STATS_I, STATS_P}},
    // Durations below 1 count as 1 and the first frame is told by its
    // number: the second call, at time 0 with the literal durations,
    // reports the first frame.
    {"variable_rate_without_durations",
     32,
     16,
     1,
     0,
     0,
     false,
     {{'I', kBytes, STATS_NOTHING, -1}, {'P', kBytes, STATS_I, 0}, {'F', RESULT_NO_MORE_OUTPUT, STATS_P, 1}},
     {STATS_I, STATS_P},
     0,
     -7},
};

class EncoderScript : public testing::TestWithParam<Script> {
protected:
    void SetUp() override { init_forced(0); }
    void TearDown() override { querying_log = nullptr; }
};

TEST_P(EncoderScript, WritesAndReportsCallByCall) {
    const Script &script = GetParam();
    EncoderCreateParams p = create_params(script.width, script.height);
    p.max_bvop_run = script.max_bvop_run;
    p.stream_flags = script.stream_flags;
    p.drop_threshold = script.drop_threshold;
    p.frame_duration = script.frame_duration;
    Session s(p);
    ASSERT_EQ(s.run->create_result(), 0);
    EncoderFrameParams f = frame_params();
    f.duration = script.duration;
    const DecodeResult d = run_steps(s, script.steps, f, script.still);
    EXPECT_EQ(d.error, 0);
    EXPECT_EQ(types_of(d), script.decoded);
    expect_reconstruction(s, d);
    EXPECT_EQ(s.run->instance()->drop_threshold, script.drop_threshold); // a flush's never-dropped P-VOP keeps it
    if (script.frame_duration == 0) {
        EXPECT_EQ(s.run->instance()->next_vop_time, int64_t(script.decoded.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, EncoderScript, testing::ValuesIn(kScripts),
                         [](const auto &info) { return std::string(info.param.name); });

// A packed reference's report counts its not-coded placeholder.
TEST_F(EncoderFrameDriver, PackedReferenceCountsItsPlaceholder) {
    EncoderCreateParams p = create_params(48, 32);
    p.max_bvop_run = 1;
    p.stream_flags = STREAM_FLAG_PACKED;
    Session s(p);
    run_steps(s, kScripts[1].steps);
    EXPECT_EQ(s.log.frames[3].bytes, s.run->results()[3] - s.log.frames[2].bytes + 6);
}

// Without B-frames a call's bytes are its frame's.
TEST_F(EncoderFrameDriver, WithoutBFramesTheReportCountsTheCallsBytes) {
    Session s(create_params(32, 32));
    run_steps(s, kScripts[3].steps);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.log.frames[i].bytes, s.run->results()[i]);
}

// (2 + 6) x 150 / 2 + 100 = 700 hundredths: quantiser 7; held and flushed,
// 7 goes back as (700 - 100 + 149) / 150 = 4.
TEST_F(EncoderFrameDriver, BQuantiserFollowsItsReferences) {
    EncoderCreateParams p = create_params(32, 32);
    p.max_bvop_run = 1;
    p.bvop_quant_scale = 150;
    p.bvop_quant_offset = 100;
    Session s(p);
    ASSERT_EQ(s.run->create_result(), 0);
    Picture pic = moving_picture(32, 32, 0);
    EncoderFrameParams f = frame_params(6);
    f.frame_type = STATS_I;
    s.run->encode(&pic, f);
    f.frame_type = STATS_B;
    f.quantiser = 0; // derived: the automatic 2 with the reference's 6
    s.run->encode(&pic, f);
    f.frame_type = STATS_P;
    f.quantiser = 6;
    s.run->encode(&pic, f);
    f.frame_type = STATS_B;
    f.quantiser = 0;
    s.run->encode(&pic, f);
    s.run->drain(frame_params());
    EXPECT_EQ(s.log.frames[1].quantiser, 7);
    EXPECT_EQ(s.log.frames[1].type, STATS_B);
    EXPECT_EQ(s.log.frames[3].quantiser, 4);
    EXPECT_EQ(s.log.frames[3].type, STATS_P);
    // A scale of 0 keeps the held quantiser.
    EncoderCreateParams z = create_params(16, 16);
    z.max_bvop_run = 1;
    z.bvop_quant_scale = 0;
    z.bvop_quant_offset = 900;
    Session zero(z);
    Picture small = moving_picture(16, 16, 0);
    f.frame_type = STATS_I;
    f.quantiser = 5;
    zero.run->encode(&small, f);
    f.frame_type = STATS_B;
    f.quantiser = 0;
    zero.run->encode(&small, f); // (0 + 900) / 100 = 9
    zero.run->drain(frame_params());
    EXPECT_EQ(zero.log.frames[1].quantiser, 9);
    EXPECT_EQ(zero.log.frames[1].type, STATS_P);
}

TEST_F(EncoderFrameDriver, PluginsAreCalledInOrderForEveryFrame) {
    PluginLog first, second;
    std::vector<std::pair<const PluginLog *, int>> calls;
    plugin_calls = &calls;
    static PluginLog *logs[2];
    logs[0] = &first;
    logs[1] = &second;
    EncoderPlugin plugins[2] = {{[](void *h, int op, void *r, void *o) {
                                     if (op == PLUGIN_OP_QUERY) querying_log = logs[0];
                                     return capture_plugin(h, op, r, o);
                                 },
                                 &first},
                                {[](void *h, int op, void *r, void *o) {
                                     if (op == PLUGIN_OP_QUERY) querying_log = logs[1];
                                     return capture_plugin(h, op, r, o);
                                 },
                                 &second}};
    EncoderCreateParams p = create_params(16, 16);
    p.plugin_count = 2;
    p.plugin_list = plugins;
    {
        EncoderRun run(p);
        Picture pic = moving_picture(16, 16, 0);
        run.encode(&pic, frame_params());
        run.encode(&pic, frame_params());
        run.drain(frame_params());
    }
    const PluginLog *a = &first, *b = &second;
    std::vector<std::pair<const PluginLog *, int>> expected = {
        {a, PLUGIN_OP_QUERY}, {a, PLUGIN_OP_OPEN}, {b, PLUGIN_OP_QUERY}, {b, PLUGIN_OP_OPEN}};
    for (int frame = 0; frame < 2; ++frame)
        for (int op : {PLUGIN_OP_PRE_FRAME, PLUGIN_OP_QUANT_MAP, PLUGIN_OP_POST_FRAME}) {
            expected.push_back({a, op});
            expected.push_back({b, op});
        }
    expected.push_back({a, PLUGIN_OP_CLOSE});
    expected.push_back({b, PLUGIN_OP_CLOSE});
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(first.frames_encoded, 2);
    EXPECT_EQ(first.pre_numbers, (std::vector<int>{0, 1}));
}

// A flat 352x288 sequence at 25 ticks per second: the first call writes the
// stream headers and an intra frame of 396 macroblocks without coefficients;
// every later frame, with nothing changed, is dropped into a 6-byte VOP.
TEST_F(EncoderFrameDriver, FlatSequenceDropsItsUnchangedFrames) {
    Session s(create_params(352, 288));
    ASSERT_EQ(s.run->create_result(), 0);
    Picture flat = flat_picture(352, 288, 128, 128, 128);
    EXPECT_EQ(s.run->encode(&flat, frame_params(4)), 1137);
    for (int i = 1; i < 30; ++i) {
        EXPECT_EQ(s.run->encode(&flat, frame_params(4)), 6) << "frame " << i;
        EXPECT_EQ(s.log.frames[i].report.static_mbs, 396);
    }
    const DecodeResult d = decode_all(s.run->stream(), 352, 288);
    ASSERT_EQ(d.pictures.size(), 30u);
    EXPECT_EQ(d.pictures[0].type, STATS_I);
    for (int i = 1; i < 30; ++i) {
        EXPECT_EQ(d.pictures[i].type, STATS_NOT_CODED);
        // A dropped frame keeps its own time: frames 25 on lie in second 1.
        EXPECT_EQ(d.pictures[i].seconds, i / 25) << "frame " << i;
    }
}

// A dropped frame takes its reference's picture over instead of a copy:
// its report shows the same picture as the current and the reference one,
// reported at once without B-frames and one frame late with them.
TEST_F(EncoderFrameDriver, ADroppedFrameHoldsItsReferencesPicture) {
    for (const int max_bvop_run : {0, 1}) {
        EncoderCreateParams p = create_params(48, 32);
        p.max_bvop_run = max_bvop_run;
        Session s(p);
        ASSERT_EQ(s.run->create_result(), 0);
        std::vector<std::pair<int, bool>> shared; // frame number, same picture buffer
        s.log.on_post_frame = [&](PluginFrameData &d) {
            shared.push_back({d.frame_number, d.current_picture.planes[0] == d.reference_picture.planes[0]});
        };
        Picture still = moving_picture(48, 32, 0), moved = moving_picture(48, 32, 3);
        const std::pair<Picture *, int> inputs[] = {{&still, STATS_I}, {&still, STATS_P}, {&moved, STATS_P}};
        for (const auto &[picture, type] : inputs) {
            EncoderFrameParams f = frame_params(4);
            f.frame_type = type;
            s.run->encode(picture, f);
        }
        s.run->drain(frame_params(4));
        ASSERT_EQ(shared.size(), 3u) << max_bvop_run;
        EXPECT_EQ(shared[1], std::make_pair(1, true)) << max_bvop_run; // dropped
        EXPECT_EQ(shared[2], std::make_pair(2, false)) << max_bvop_run;
        const DecodeResult d = decode_all(s.run->stream(), 48, 32);
        ASSERT_EQ(d.pictures.size(), 3u);
        EXPECT_EQ(d.pictures[1].type, STATS_NOT_CODED);
        expect_reconstruction(s, d);
    }
}

// A frame after dropped ones across a second boundary: its time base is
// the dropped frame's own second.
TEST_F(EncoderFrameDriver, FrameAfterDroppedOnesKeepsTheDecodersTime) {
    Session s(create_params(32, 32));
    ASSERT_EQ(s.run->create_result(), 0);
    Picture still = moving_picture(32, 32, 0);
    for (int i = 0; i < 27; ++i)
        s.run->encode(&still, frame_params(4));
    Picture moved = moving_picture(32, 32, 5);
    s.run->encode(&moved, frame_params(4));
    const DecodeResult d = decode_all(s.run->stream(), 32, 32);
    ASSERT_EQ(d.pictures.size(), 28u);
    EXPECT_EQ(d.pictures[27].type, STATS_P);
    EXPECT_EQ(d.pictures[26].type, STATS_NOT_CODED);
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(d.pictures[i].seconds, i / 25) << "frame " << i;
    expect_reconstruction(s, d);
}

TEST_F(EncoderFrameDriver, AutomaticTypesFollowTheIntraPeriod) {
    EncoderCreateParams p = create_params(16, 16);
    p.intra_period = 3;
    EncoderRun run(p);
    Picture pic = moving_picture(16, 16, 0);
    std::vector<int> intra;
    for (int i = 0; i < 8; ++i) {
        EncoderFrameParams f = frame_params();
        f.frame_type = i == 5 ? 9 : FRAME_TYPE_AUTO; // outside 1..3: automatic
        run.encode(&pic, f);
        if (run.last_coded_flags() & CODED_FLAG_INTRA) intra.push_back(i);
    }
    EXPECT_EQ(intra, (std::vector<int>{0, 3, 6}));
}

TEST_F(EncoderFrameDriver, CallerMistakesAreRefusedBeforeAnythingIsQueued) {
    EncoderCreateParams p = create_params(32, 16);
    p.max_bvop_run = 2;
    Session s(p);
    Picture pic = moving_picture(32, 16, 0);
    std::vector<uint8_t> out(1 << 16);
    EncoderFrameParams f = frame_params();
    f.output = out.data();
    void *h = s.run->instance();
    struct Case {
        const char *name;
        uint32_t format;
        int null_plane;
    };
    const Case cases[] = {{"I420 without its buffer", PIXFMT_I420, 0},
                          {"planar without V", PIXFMT_PLANAR, 2},
                          {"YUYV without its buffer", PIXFMT_YUYV, 0},
                          {"flipped planar without U", PIXFMT_PLANAR | PIXFMT_VFLIP, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.source_picture = pic.external();
        f.source_picture.format = c.format;
        f.source_picture.planes[1] = pic.u();
        f.source_picture.planes[2] = pic.v();
        f.source_picture.strides[1] = 16;
        f.source_picture.planes[c.null_plane] = nullptr;
        EXPECT_EQ(codec_encoder(h, ENCODER_OP_ENCODE, &f, nullptr), RESULT_BAD_FORMAT);
        EXPECT_EQ(s.run->instance()->input_count, 0);
    }
    f.source_picture = pic.external();
    f.source_picture.format = PIXFMT_ROWS; // not an input format
    EXPECT_EQ(codec_encoder(h, ENCODER_OP_ENCODE, &f, nullptr), RESULT_BAD_FORMAT);
    f.source_picture = pic.external();
    f.output = nullptr;
    EXPECT_EQ(codec_encoder(h, ENCODER_OP_ENCODE, &f, nullptr), RESULT_FAIL);
    f.output = out.data();
    f.version = 0x00020000;
    EXPECT_EQ(codec_encoder(h, ENCODER_OP_ENCODE, &f, nullptr), RESULT_BAD_VERSION);
    f.version = API_VERSION;
    EncoderStats stats{};
    EXPECT_EQ(codec_encoder(h, ENCODER_OP_ENCODE, &f, &stats), RESULT_BAD_VERSION);
    EXPECT_EQ(s.run->instance()->input_count, 0);
    // A flush before any picture reports nothing: no frame was coded.
    f.source_picture.format = PIXFMT_NONE;
    stats.version = API_VERSION;
    EXPECT_EQ(codec_encoder(h, ENCODER_OP_ENCODE, &f, &stats), RESULT_NO_MORE_OUTPUT);
    EXPECT_EQ(stats.coded_type, STATS_NOTHING);
    EXPECT_TRUE(s.log.post_order.empty());
}

// A pixel aspect beyond 8 bits is scaled by 1 / (larger x G), G the float
// nearest 1/255 (a little above it: the larger side becomes 254), and never
// to a 0 side.
TEST_F(EncoderFrameDriver, PixelAspectIsScaledIntoEightBits) {
    EncoderRun run(create_params(16, 16));
    Picture pic = moving_picture(16, 16, 0);
    EncoderFrameParams f = frame_params();
    f.aspect_ratio = 15;
    f.par_width = -1000;
    f.par_height = 1;
    run.encode(&pic, f);
    EXPECT_EQ(run.instance()->aspect_ratio, 15);
    EXPECT_EQ(run.instance()->par_width, 254);
    EXPECT_EQ(run.instance()->par_height, 1);
    f.par_width = 600;
    f.par_height = 0; // taken as 1
    f.frame_type = STATS_I;
    run.encode(&pic, f);
    EXPECT_EQ(run.instance()->par_width, 254);
    EXPECT_EQ(run.instance()->par_height, 1);
    f.par_width = 300;
    f.par_height = 200; // 3:2 after the divisor
    run.encode(&pic, f);
    EXPECT_EQ(run.instance()->par_width, 3);
    EXPECT_EQ(run.instance()->par_height, 2);
    f.aspect_ratio = 9; // not a code: square pixels
    run.encode(&pic, f);
    EXPECT_EQ(run.instance()->aspect_ratio, 1);
}

} // namespace
} // namespace qelt::test
