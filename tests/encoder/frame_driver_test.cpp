// The encode operation call by call: what each call writes and reports for
// B-frame runs, packed streams, closed groups and flushes; B quantisers;
// dropped frames; the caller mistakes the driver refuses or corrects.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <numeric>
#include <stdexcept>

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
    // A flush codes the last held B-frame as a P-frame and, in a packed
    // stream, writes it with the first of the others, as any P-frame.
    {"packed_flush_one_b_frame",
     32,
     16,
     1,
     STREAM_FLAG_PACKED,
     0,
     false,
     {{'I', kBytes, STATS_I, 0},
      {'B', 0, STATS_NOTHING, -1},
      {'F', kBytes, STATS_P, 1},
      {'F', RESULT_NO_MORE_OUTPUT, STATS_NOTHING, -1}},
     {STATS_I, STATS_P}},
    {"packed_flush_two_b_frames",
     32,
     16,
     2,
     STREAM_FLAG_PACKED,
     0,
     false,
     {{'I', kBytes, STATS_I, 0},
      {'B', 0, STATS_NOTHING, -1},
      {'B', 0, STATS_NOTHING, -1},
      {'F', kBytes, STATS_B, 1}, // frame 2 as a P-VOP, and frame 1
      {'F', 6, STATS_P, 2},
      {'F', RESULT_NO_MORE_OUTPUT, STATS_NOTHING, -1}},
     {STATS_I, STATS_B, STATS_P}},
    {"packed_flush_three_b_frames",
     32,
     16,
     3,
     STREAM_FLAG_PACKED,
     0,
     false,
     {{'I', kBytes, STATS_I, 0},
      {'B', 0, STATS_NOTHING, -1},
      {'B', 0, STATS_NOTHING, -1},
      {'B', 0, STATS_NOTHING, -1},
      {'F', kBytes, STATS_B, 1},
      {'F', kBytes, STATS_B, 2},
      {'F', 6, STATS_P, 3},
      {'F', RESULT_NO_MORE_OUTPUT, STATS_NOTHING, -1}},
     {STATS_I, STATS_B, STATS_B, STATS_P}},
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

const Script &script_named(const char *name) {
    for (const Script &script : kScripts)
        if (!std::strcmp(script.name, name)) return script;
    throw std::invalid_argument(name);
}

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
    if (script.stream_flags & STREAM_FLAG_PACKED) {
        // Each call's output as a packet: one picture a frame, in order.
        const DecodeResult packets = decode_packets(s.run->stream(), s.run->results(), s.width, s.height);
        EXPECT_EQ(packets.error, 0);
        EXPECT_EQ(packets.pictures.size(), script.decoded.size());
        expect_reconstruction(s, packets);
    }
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
    run_steps(s, script_named("packed").steps);
    EXPECT_EQ(s.log.frames[3].bytes, s.run->results()[3] - s.log.frames[2].bytes + 6);
}

// Without B-frames a call's bytes are its frame's.
TEST_F(EncoderFrameDriver, WithoutBFramesTheReportCountsTheCallsBytes) {
    Session s(create_params(32, 32));
    run_steps(s, script_named("without_b_frames").steps);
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

// A session of forced frame types.
struct SessionCase {
    const char *name;
    int max_bvop_run;
    uint32_t stream_flags;
    int intra_period;
    const char *types; // per frame: I, P, B forced, A automatic

    EncoderCreateParams params(int width, int height) const {
        EncoderCreateParams p = create_params(width, height);
        p.max_bvop_run = max_bvop_run;
        p.stream_flags = stream_flags;
        p.intra_period = intra_period;
        return p;
    }
};

// A positive output_size below the call's bound is refused before anything
// is queued. Tried first on every call of a session, the short size leaves
// no trace: with the exact bound next, each call writes what it writes in
// a session that passes 0.
TEST_F(EncoderFrameDriver, ShortOutputIsRefusedAndTheNextCallGoesOn) {
    const SessionCase cases[] = {
        {"one_frame_a_call", 0, 0, 0, "IPPAI"},
        {"reordered", 2, 0, 0, "IBBPBP"},
        {"packed", 2, STREAM_FLAG_PACKED, 0, "IBBPBPBB"}, // the bound of two frames
        {"closed_groups", 2, STREAM_FLAG_CLOSED_GOV | STREAM_FLAG_PACKED, 0, "IBBIBBP"},
    };
    for (const SessionCase &c : cases) {
        SCOPED_TRACE(c.name);
        const EncoderCreateParams p = c.params(48, 32);
        const int bound = QELT_MAX_FRAME_BYTES(48, 32, 1) * (c.stream_flags & STREAM_FLAG_PACKED ? 2 : 1);
        Session reference(p), refused(p);
        const EncoderInstance *in = refused.run->instance();
        const auto call = [&](Picture *pic, char type) {
            EncoderFrameParams f = frame_params();
            f.frame_type = forced_type(type);
            reference.run->encode(pic, f);
            const size_t ops = refused.log.ops.size();
            const int queued = in->input_count, taken = in->frame_count;
            for (const int size : {bound - 1, -1}) {
                f.output_size = size;
                EXPECT_EQ(refused.run->encode(pic, f), RESULT_FAIL);
            }
            EXPECT_EQ(refused.log.ops.size(), ops);
            EXPECT_EQ(in->input_count, queued);
            EXPECT_EQ(in->frame_count, taken);
            f.output_size = bound;
            EXPECT_EQ(refused.run->encode(pic, f), reference.run->results().back());
        };
        const int n = int(std::strlen(c.types));
        for (int i = 0; i < n; ++i) {
            Picture pic = moving_picture(48, 32, i);
            call(&pic, c.types[i]);
        }
        for (int i = 0; i < 4; ++i)
            call(nullptr, 'F');
        EXPECT_EQ(refused.run->stream(), reference.run->stream());
        EXPECT_EQ(reference.run->results().back(), RESULT_NO_MORE_OUTPUT);
    }
}

// The bound grows by a byte for every 8 seconds between a frame and its
// reference: 97 seconds take 13 bytes, 96 would take 12.
TEST_F(EncoderFrameDriver, OutputBoundCountsTheSecondsToTheReference) {
    EncoderCreateParams p = create_params(32, 16);
    p.frame_duration = 0; // 25 ticks a second, each frame its own duration
    EncoderRun run(p);
    EncoderFrameParams f = frame_params();
    f.duration = 97 * 25;
    Picture first = moving_picture(32, 16, 0), second = moving_picture(32, 16, 1);
    f.output_size = QELT_MAX_FRAME_BYTES(32, 16, 1); // the first frame has no reference
    EXPECT_GT(run.encode(&first, f), 0);
    f.output_size = QELT_MAX_FRAME_BYTES(32, 16, 96);
    EXPECT_EQ(run.encode(&second, f), RESULT_FAIL);
    f.output_size = QELT_MAX_FRAME_BYTES(32, 16, 97);
    EXPECT_GT(run.encode(&second, f), 0);
    EXPECT_EQ(decode_all(run.stream(), 32, 16).pictures.size(), 2u);
}

// For every input format, a stride whose magnitude is below the bytes of
// its row is refused before anything is queued, the chroma rows of the
// planar format too; the row's bytes are enough, either way up.
TEST_F(EncoderFrameDriver, StridesBelowTheRowAreRefused) {
    constexpr int w = 34, h = 18;
    struct Format {
        uint32_t code;
        int bpp; // bytes of a luma sample or packed pixel
    };
    const Format formats[] = {{PIXFMT_PLANAR, 1}, {PIXFMT_I420, 1},  {PIXFMT_YV12, 1},   {PIXFMT_YUYV, 2},
                              {PIXFMT_UYVY, 2},   {PIXFMT_YVYU, 2},  {PIXFMT_BGRA, 4},   {PIXFMT_ABGR, 4},
                              {PIXFMT_RGBA, 4},   {PIXFMT_ARGB, 4},  {PIXFMT_BGR, 3},    {PIXFMT_RGB555, 2},
                              {PIXFMT_RGB565, 2}};
    EncoderRun run(create_params(w, h));
    // Every plane in the middle of a buffer that holds it at either sign.
    constexpr size_t kHalf = size_t(4) * w * h * 2;
    std::vector<uint8_t> planes[3];
    for (auto &plane : planes) plane.assign(2 * kHalf, 0x60);
    for (const Format &format : formats) {
        for (const uint32_t flip : {0u, PIXFMT_VFLIP}) {
            SCOPED_TRACE(std::to_string(format.code) + (flip ? " flipped" : ""));
            const bool planar = format.code == PIXFMT_PLANAR;
            const int row = format.bpp * w;
            const auto encode = [&](int luma_stride, int chroma_stride) {
                EncoderFrameParams f = frame_params();
                ExternalPicture &pic = f.source_picture;
                pic.format = format.code | flip;
                for (int i = 0; i < 3; ++i) pic.planes[i] = planes[i].data() + kHalf;
                pic.strides[0] = luma_stride;
                pic.strides[1] = chroma_stride;
                std::vector<uint8_t> out(QELT_MAX_FRAME_BYTES(w, h, 1));
                f.output = out.data();
                f.output_size = int32_t(out.size());
                return codec_encoder(run.instance(), ENCODER_OP_ENCODE, &f, nullptr);
            };
            for (const int stride : {row - 1, 1 - row, 0, 1}) {
                EXPECT_EQ(encode(stride, w / 2), RESULT_BAD_FORMAT) << stride;
                EXPECT_EQ(run.instance()->input_count, 0);
            }
            if (planar) {
                for (const int chroma : {w / 2 - 1, 1 - w / 2, 0}) EXPECT_EQ(encode(w, chroma), RESULT_BAD_FORMAT);
                EXPECT_GT(encode(w, -w / 2), 0);
            }
            const int frames = run.instance()->frame_count;
            EXPECT_GT(encode(row, w / 2), 0);
            EXPECT_GT(encode(-row - 1, -w / 2 - 3), 0);
            EXPECT_EQ(run.instance()->frame_count, frames + 2);
        }
    }
}

// With closed groups an intra frame waits while the last held B-frame is
// coded as a P-frame: it is offered to PRE_FRAME once, and is coded with
// those answers. (The plugin would answer a second offer otherwise.)
TEST_F(EncoderFrameDriver, ClosedGroupsOfferEveryFrameOnce) {
    const SessionCase cases[] = {
        {"forced_after_one", 1, STREAM_FLAG_CLOSED_GOV, 0, "IBIBIP"},
        {"forced_after_two", 2, STREAM_FLAG_CLOSED_GOV, 0, "IBBIBBIP"},
        {"intra_period", 2, STREAM_FLAG_CLOSED_GOV, 3, "ABBABBAB"},
    };
    for (const SessionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.params(32, 32));
        std::map<int, int> offers;
        s.log.on_pre_frame = [&offers](PluginFrameData &d) {
            const bool first = offers[d.frame_number]++ == 0;
            d.quantiser = first ? 9 : 3;
            d.picture_flags = first ? PICTURE_FLAG_DEBUG_TEXT : 0;
        };
        const int n = int(std::strlen(c.types));
        for (int i = 0; i < n; ++i) {
            Picture pic = moving_picture(32, 32, i);
            EncoderFrameParams f = frame_params();
            f.frame_type = forced_type(c.types[i]);
            ASSERT_GE(s.run->encode(&pic, f), 0);
        }
        s.run->drain(frame_params());
        std::vector<int> numbers(static_cast<size_t>(n));
        std::iota(numbers.begin(), numbers.end(), 0);
        EXPECT_EQ(s.log.pre_numbers, numbers);
        int intra = 0;
        for (const auto &[number, frame] : s.log.frames) {
            if (frame.type != STATS_I) continue;
            ++intra;
            EXPECT_EQ(frame.quantiser, 9) << "frame " << number;
            EXPECT_EQ(frame.report.picture_flags, PICTURE_FLAG_DEBUG_TEXT) << "frame " << number;
        }
        EXPECT_EQ(intra, 3);
        expect_decodes_to_log(s.run->stream(), s.log, n, 32, 32);
    }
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
