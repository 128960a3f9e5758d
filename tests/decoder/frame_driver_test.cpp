// The frame driver on small hand-built streams: display order, flushes,
// discontinuities, B-VOP refusals, packed streams, statistics and row
// output.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "decoder/tiny_decoder.h"
#include "decoder/vop_decoding.h"
#include "decoder/tiny_stream.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

class FrameDriver : public testing::Test {
protected:
    // Word 0 selects the plain variants, so the exact sample values expected below do not depend
    // on the machine. StreamTransform does without this fixture because it goes through the
    // settings itself.
    void SetUp() override { init_forced(0); }
};

// One decode call of a scripted session.
struct Step {
    int pieces;       // stream pieces the call consumes; kVol: up to the end of the layer header
    // Checked after flushes as well as after decode calls.
    int32_t type;     // expected output_type
    int luma = -1;    // expected luma of the delivered picture, -1 unchecked
    uint32_t flags = 0;
    int frame_count = -1; // expected afterwards, -1 unchecked
};
// The three special values are negative, so none can be taken for a piece count. With kVol the
// loop that adds up pieces in run_steps() does not run at all.
constexpr int kVol = -1;
constexpr int kFlush = -2;           // a flush that delivers (result 0)
constexpr int kFlushNothing = -3;    // a flush that returns RESULT_NO_MORE_OUTPUT

// packets: each call gets only the data up to the end of its pieces, as a
// container hands over one packet at a time.
void run_steps(TinyDecoder &dec, const TinyStream &stream, const std::vector<Step> &steps, bool packets) {
    TinyFeeder feeder(dec, stream.bytes());
    // Piece 0 is what precedes the first VOP, so end starts behind it and the VOPs count from
    // piece 1.
    size_t piece = 1, end = stream.pieces()[0];
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (s.pieces == kFlush || s.pieces == kFlushNothing) {
            // A flush takes no input, so neither piece nor end moves and the next decode step goes
            // on where the last one stopped.
            EXPECT_EQ(dec.flush(s.flags), s.pieces == kFlush ? 0 : RESULT_NO_MORE_OUTPUT);
        } else {
            // The feeder's position can lie a little before the end of piece 0, because the layer
            // call reports its header length rounded down. The first VOP call then takes those
            // remaining bytes too, which is why the check below compares before + result with end
            // and not the result with the piece's size.
            const size_t before = feeder.position();
            for (int k = 0; k < s.pieces; ++k)
                end += stream.pieces()[piece++];
            // Without packets the call sees all the remaining data and must stop after its own
            // pieces by itself.
            const int result = feeder.next(s.flags, true, packets ? end - before : SIZE_MAX);
            if (s.pieces == kVol) EXPECT_EQ(size_t(result), stream.header_length_rounded_down());
            else EXPECT_EQ(before + size_t(result), end);
        }
        EXPECT_EQ(dec.stats.output_type, s.type);
        if (s.luma >= 0) {
            // One sample is enough here, since the scripts are built from flat pictures.
            EXPECT_EQ(dec.luma(0, 0), s.luma);
        }
        if (s.frame_count >= 0) {
            EXPECT_EQ(dec.instance()->frame_count, s.frame_count);
        }
    }
}

struct Script {
    const char *name;
    TinyLayer layer;
    std::vector<TinyVop> vops;
    std::vector<Step> steps;
    // Passed on to run_steps(): true limits each call to the pieces it is meant to consume.
    bool packets = false;
};

void run_script(const Script &s) {
    SCOPED_TRACE(s.name);
    TinyStream stream(s.layer);
    for (const TinyVop &v : s.vops)
        stream.add(v);
    // The output picture has the size of the scripted layer, while the decoder learns its size
    // from the layer header.
    TinyDecoder dec(s.layer.width, s.layer.height);
    ASSERT_EQ(dec.create_result, 0);
    run_steps(dec, stream, s.steps, s.packets);
}

// I 60, P 200, a B halfway (130), a P of not-coded macroblocks.
const std::vector<TinyVop> kIpbp = {{'I', 0, nullptr, 60}, {'P', 3, "II", 200}, {'B', 1}, {'P', 6}};
// The not-coded VOP at time 6 repeats its reference, so it is expected to show 200 as well.
const std::vector<TinyVop> kIpn = {{'I', 0, nullptr, 60}, {'P', 3, "II", 200}, {'N', 6}};

TEST_F(FrameDriver, DisplayOrder) {
    // In reordered display a reference waits until the next reference arrives, so the first I-VOP
    // call delivers nothing and the last picture needs a flush. The B-VOP is shown at once, with
    // (60 + 200) / 2 = 130. In low delay nothing is held back, so the first flush already finds no
    // picture. The third script has the same layer as the reordered ones and gets low delay from
    // the caller's flag alone.
    const Script scripts[] = {
        {"reordered: a reference one picture late, B at once",
         {},
         kIpbp,
         {{kVol, STATS_VOL},
          {1, STATS_NOTHING},
          {1, STATS_I, 60},
          {1, STATS_B, 130},
          {1, STATS_P, 200},
          {kFlush, STATS_P, 200},
          {kFlushNothing, STATS_NOTHING}}},
        {"low-delay layer: each picture at once with its own type",
         {.low_delay = 1},
         kIpn,
         {{kVol, STATS_VOL},
          {1, STATS_I, 60},
          {1, STATS_P, 200},
          {1, STATS_NOT_CODED, 200},
          {kFlushNothing, STATS_NOTHING}}},
        {"layer silent on delay, caller asks for low delay",
         {},
         kIpn,
         {{kVol, STATS_VOL, -1, DECODE_LOW_DELAY},
          {1, STATS_I, 60, DECODE_LOW_DELAY},
          {1, STATS_P, 200, DECODE_LOW_DELAY},
          {1, STATS_NOT_CODED, 200, DECODE_LOW_DELAY},
          {kFlushNothing, STATS_NOTHING, -1, DECODE_LOW_DELAY}}},
        {"reordered: a not-coded VOP delivered by the flush",
         {},
         kIpn,
         {{kVol, STATS_VOL},
          {1, STATS_NOTHING},
          {1, STATS_I, 60},
          {1, STATS_P, 200},
          {kFlush, STATS_NOT_CODED, 200},
          {kFlushNothing, STATS_NOTHING}}},
    };
    for (const Script &s : scripts)
        run_script(s);
}

TEST_F(FrameDriver, FlushAndDiscontinuity) {
    // frame_count shows what a restart does. A P-VOP with no I-VOP before it is passed over within
    // the call and not counted: two pieces are consumed and the count is 1. A flush sets the count
    // back to 0, and decoding then needs an I-VOP again. In the discontinuity script the P-VOP of
    // luma 200 is still waiting when the flag arrives, and it never appears: the next picture
    // shown is the new I-VOP of 30.
    const Script scripts[] = {
        {"flush right after the layer header", {}, {}, {{kVol, STATS_VOL}, {kFlushNothing, STATS_NOTHING}}},
        {"a P-VOP first after create is skipped in the same data",
         {},
         {{'P', 0, "II", 200}, {'I', 3, nullptr, 60}, {'P', 6}},
         {{kVol, STATS_VOL},
          {2, STATS_NOTHING, -1, 0, 1},
          {1, STATS_I, 60},
          {kFlush, STATS_P, 60, 0, 0},
          {kFlushNothing, STATS_NOTHING}}},
        {"a discontinuity restarts at the next I-VOP; the pending reference is dropped",
         {},
         {{'I', 0, nullptr, 60}, {'P', 3, "II", 200}, {'P', 6, "II", 90}, {'I', 9, nullptr, 30}, {'P', 12}},
         {{kVol, STATS_VOL},
          {1, STATS_NOTHING},
          {1, STATS_I, 60},
          {2, STATS_NOTHING, -1, DECODE_DISCONTINUITY, 1},
          {1, STATS_I, 30},
          {kFlush, STATS_P, 30},
          {kFlushNothing, STATS_NOTHING}}},
        {"decoding goes on after a flush",
         {},
         {{'I', 0, nullptr, 60}, {'P', 3, "II", 200}, {'I', 6, nullptr, 30}, {'P', 9}},
         {{kVol, STATS_VOL},
          {1, STATS_NOTHING},
          {1, STATS_I, 60},
          {kFlush, STATS_P, 200, 0, 0},
          {1, STATS_NOTHING, -1, 0, 1},
          {1, STATS_I, 30}}},
    };
    for (const Script &s : scripts)
        run_script(s);

    // A decoder that has not yet seen a layer header has no pictures at all, and a flush must cope
    // with that.
    TinyDecoder fresh(32, 16);
    EXPECT_EQ(fresh.flush(), RESULT_NO_MORE_OUTPUT);
    EXPECT_EQ(fresh.stats.output_type, STATS_NOTHING);
}

// I 60, P 200; after a restart I 30, two B-VOPs that must not use the P
// from before, P 100 and a B between the new references (65).
const std::vector<TinyVop> kSeek = {{'I', 0, nullptr, 60}, {'P', 3, "II", 200}, {'I', 6, nullptr, 30}, {'B', 4},
                                    {'B', 5},           {'P', 9, "II", 100},  {'B', 7}};

// Builds the steps for kSeek around a given restart. The restart steps must consume the I-VOP at
// time 6 and leave frame_count at 1, because the counts that follow run on from there: 2 and 3 for
// the refused B-VOPs, 4 for the P-VOP, 5 for the last B-VOP.
std::vector<Step> seek_steps(const std::vector<Step> &restart) {
    std::vector<Step> steps = {{kVol, STATS_VOL}, {1, STATS_NOTHING}, {1, STATS_I, 60}};
    steps.insert(steps.end(), restart.begin(), restart.end());
    // The P-VOP at time 9 delivers the waiting I-VOP of 30. The B-VOP at time 7 then has both new
    // references and shows (30 + 100) / 2 = 65; with the old P-VOP of 200 it would be another
    // value.
    steps.insert(steps.end(), {{1, STATS_NOTHING, -1, 0, 2},
                               {1, STATS_NOTHING, -1, 0, 3},
                               {1, STATS_I, 30, 0, 4},
                               {1, STATS_B, 65, 0, 5}});
    return steps;
}

TEST_F(FrameDriver, BVopsNeedTwoReferencesAndOrderedTimes) {
    // trd is the time between the two references and trb the time from the earlier one to the
    // B-VOP. With references at 0 and 2, trd is 2: a B-VOP at 3 or 2 is refused and one at 1 is
    // decoded to 130. References at 5 and 5 give trd 0, and 5 followed by 2 gives -3. A refused
    // B-VOP still consumes its data and raises frame_count.
    const Script scripts[] = {
        {"a B-VOP second: the missing-reference notice, counted",
         {},
         {{'I', 0, nullptr, 60}, {'B', 1}},
         {{kVol, STATS_VOL}, {1, STATS_NOTHING, -1, 0, 1}, {1, STATS_NOTHING, -1, 0, 2}}},
        {"trd <= trb is refused, counted",
         {},
         {{'I', 0, nullptr, 60}, {'P', 2, "II", 200}, {'B', 3}, {'B', 2}, {'B', 1}},
         {{kVol, STATS_VOL},
          {1, STATS_NOTHING},
          {1, STATS_I, 60},
          {1, STATS_NOTHING, -1, 0, 3},
          {1, STATS_NOTHING, -1, 0, 4},
          {1, STATS_B, 130, 0, 5}}},
        {"trd 0 and trd < 0 are refused, counted",
         {},
         {{'I', 5, nullptr, 60}, {'P', 5, "II", 200}, {'B', 3}, {'P', 2, "II", 90}, {'B', 1}},
         {{kVol, STATS_VOL},
          {1, STATS_NOTHING},
          {1, STATS_I, 60},
          {1, STATS_NOTHING, -1, 0, 3},
          {1, STATS_P, 200},
          {1, STATS_NOTHING, -1, 0, 5}}},
        {"after a discontinuity both B-VOPs wait for a second reference",
         {},
         kSeek,
         seek_steps({{1, STATS_NOTHING, -1, DECODE_DISCONTINUITY, 1}})},
        {"after a flush both B-VOPs wait for a second reference",
         {},
         kSeek,
         seek_steps({{kFlush, STATS_P, 200, 0, 0}, {1, STATS_NOTHING, -1, 0, 1}})},
    };
    for (const Script &s : scripts)
        run_script(s);
}

// No field but the user data is set, so the packed handling expected in PackedStreams hangs on
// that string.
constexpr TinyLayer kPacked = {.user_data = "DivX503b1393p"};

TEST_F(FrameDriver, PackedStreams) {
    // The not-coded VOP at time 4 is the placeholder that follows a packet holding two VOPs.
    const std::vector<TinyVop> vops = {{'I', 0, nullptr, 60}, {'P', 3, "II", 200}, {'B', 1}, {'N', 4}};
    // In low delay the P-VOP and B-VOP share a call. The B-VOP is shown from it, and the
    // placeholder's call then brings out the P-VOP that was kept back. In reordered display the
    // P-VOP waits for the flush instead. In both scripts frame_count stays at 3 over the
    // placeholder: it is consumed but not counted as a picture.
    const Script scripts[] = {
        {"low delay: the reference at once, reference and B in one packet, the placeholder",
         kPacked,
         vops,
         {{kVol, STATS_VOL, -1, DECODE_LOW_DELAY},
          {1, STATS_I, 60, DECODE_LOW_DELAY, 1},
          {2, STATS_B, 130, DECODE_LOW_DELAY, 3},
          {1, STATS_P, 200, DECODE_LOW_DELAY, 3},
          {kFlushNothing, STATS_NOTHING, -1, DECODE_LOW_DELAY}},
         true},
        {"reordered: one VOP a call, the placeholder delivers nothing",
         kPacked,
         vops,
         {{kVol, STATS_VOL},
          {1, STATS_NOTHING},
          {1, STATS_I, 60},
          {1, STATS_B, 130},
          {1, STATS_NOTHING, -1, 0, 3},
          {kFlush, STATS_P, 200}},
         true},
    };
    for (const Script &s : scripts)
        run_script(s);

    // The single byte 0x7F: the newest reference again, unprocessed.
    TinyStream stream(kPacked);
    // Leaves out the placeholder, so the last VOP decoded is the B-VOP of 130 and the newest
    // reference is the P-VOP of 200. The two values tell which picture the single byte brings.
    stream.add(vops[0]).add(vops[1]).add(vops[2]);
    TinyDecoder dec(32, 16);
    TinyFeeder feeder(dec, stream.bytes());
    while (feeder.next(DECODE_LOW_DELAY) > 0) {
    }
    // Clears the picture, so that the 200 found below must have been written by the next call.
    std::fill(dec.picture.begin(), dec.picture.end(), 0);
    const uint8_t byte = 0x7F;
    EXPECT_EQ(dec.call(&byte, 1, DECODE_LOW_DELAY), 1);
    // The picture is written although the call reports nothing, so the type does not tell a caller
    // that its buffer is untouched.
    EXPECT_EQ(dec.stats.output_type, STATS_NOTHING);
    EXPECT_EQ(dec.luma(0, 0), 200);
    EXPECT_EQ(dec.luma(31, 15), 200);
}

TEST_F(FrameDriver, LowDelayCallWithoutPictureDeliversBlack) {
    // The layer states that it is not low delay, and that outweighs the caller's flag. The I-VOP
    // is therefore held back, unlike in the DisplayOrder script whose layer is silent on delay.
    TinyStream stream({.low_delay = 0});
    stream.add({'I', 0, nullptr, 60});
    TinyDecoder dec(32, 16);
    TinyFeeder feeder(dec, stream.bytes());
    EXPECT_EQ(feeder.next(DECODE_LOW_DELAY), int(stream.header_length_rounded_down()));
    // A value that is neither black nor the I-VOP's 60, so an unwritten sample shows up.
    std::fill(dec.picture.begin(), dec.picture.end(), 77);
    // Any non-null address will do: the call has no picture to describe and must set the pointer
    // to null.
    dec.stats.data.vop.quant_map = &dec.create_result;
    EXPECT_GT(feeder.next(DECODE_LOW_DELAY), 0);
    // The I-VOP was consumed; it is its delivery that is still to come.
    EXPECT_EQ(feeder.position(), stream.bytes().size());
    EXPECT_EQ(dec.stats.output_type, STATS_NOTHING);
    EXPECT_EQ(dec.stats.data.vop.quant_map, nullptr);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(dec.luma(x, y), 0);
    // Neutral chroma is 128, not 0. (15, 7) is the last sample of a 16 x 8 chroma plane, so the
    // fill must reach the end.
    for (int plane = 1; plane <= 2; ++plane)
        EXPECT_EQ(dec.chroma(plane, 15, 7), 128);
}

TEST_F(FrameDriver, LayerReport) {
    // The five values all differ, so a report that mixes up two fields fails.
    const TinyLayer layer{.width = 48, .height = 32, .aspect_ratio = 15, .par_width = 12, .par_height = 11};
    TinyStream stream(layer);
    stream.add({'I', 0, nullptr, 60}).add({'P', 3});
    TinyDecoder dec(48, 32);
    TinyFeeder feeder(dec, stream.bytes());
    // A non-zero start value shows that the call itself clears the field.
    dec.stats.reserved = 5;
    EXPECT_EQ(size_t(feeder.next()), stream.header_length_rounded_down());
    EXPECT_EQ(dec.stats.output_type, STATS_VOL);
    EXPECT_EQ(dec.stats.reserved, 0);
    EXPECT_EQ(dec.stats.data.vol.width, 48);
    EXPECT_EQ(dec.stats.data.vol.height, 32);
    EXPECT_EQ(dec.stats.data.vol.aspect_ratio_info, 15);
    EXPECT_EQ(dec.stats.data.vol.par_width, 12);
    EXPECT_EQ(dec.stats.data.vol.par_height, 11);

    // Without a record the same call goes on to decode the VOP.
    TinyDecoder quiet(48, 32);
    TinyFeeder quiet_feeder(quiet, stream.bytes());
    // A layer report needs a record to go to. With one, the call stops after the header; without
    // one, it consumes the header and the first VOP together.
    EXPECT_EQ(size_t(quiet_feeder.next(0, false)), stream.pieces()[0] + stream.pieces()[1]);
    // The I-VOP decoded by the silent call was held back, so the P-VOP's call delivers it.
    EXPECT_EQ(quiet_feeder.next(), int(stream.pieces()[2]));
    EXPECT_EQ(quiet.stats.output_type, STATS_I);
}

// Calls say what they delivered, nothing included, and never report more
// bytes than they were given.
TEST_F(FrameDriver, ShortCallsReportWhatTheyDeliver) {
    TinyStream stream;
    stream.add({{'I', 0, nullptr, 60}, {'I', 3, nullptr, 90}});
    const std::vector<uint8_t> data = stream.bytes();
    // Both are byte offsets into data: the first VOP starts behind piece 0, the second one piece
    // later.
    const size_t first_vop = stream.pieces()[0], second_vop = first_vop + stream.pieces()[1];
    const std::vector<uint8_t> garbage(16, 0xFF);
    struct Case {
        const char *name;
        const uint8_t *data;
        int32_t length;
        int32_t type;
    } cases[] = {
        {"empty", garbage.data(), 0, STATS_NOTHING},
        {"no start code", garbage.data(), 16, STATS_NOTHING},
        {"the first VOP cut in its header", data.data() + first_vop, 6, STATS_NOTHING},
        {"the second cut in its macroblocks", data.data() + second_vop, int32_t(stream.pieces()[2] - 2), STATS_I},
    };
    // The cases share one decoder and run in order, so each starts from the state the one before
    // it left. Adding or moving a case can change what a later one delivers.
    TinyDecoder dec(32, 16);
    TinyFeeder feeder(dec, data);
    feeder.next(); // the layer
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int result = dec.call(c.data, c.length);
        EXPECT_GE(result, 0);
        EXPECT_LE(result, c.length);
        EXPECT_EQ(dec.stats.output_type, c.type);
    }
}

// The map holds the quantisers of the picture delivered, which is not the
// one just decoded when delivery is late; a not-coded picture has its
// reference's.
TEST_F(FrameDriver, QuantiserMapOfTheDeliveredPicture) {
    // One call after the I-VOP: whether it is a flush, the type it must deliver, and the
    // quantisers of the two macroblocks of a 32 x 16 picture.
    struct Expect {
        bool flush;
        int32_t type;
        int32_t map[2];
    };
    struct Case {
        const char *name;
        TinyLayer layer;
        std::vector<TinyVop> vops;
        std::vector<Expect> expected; // from the second VOP on
    } cases[] = {
        {"reordered with a B-VOP",
         {},
         {{'I', 0, "IQ", 60, 4}, {'P', 3, nullptr, 128, 9}, {'B', 1, nullptr, 128, 7}},
         {{false, STATS_I, {4, 6}}, {false, STATS_B, {7, 7}}, {true, STATS_P, {9, 9}}}},
        {"reordered with a not-coded VOP",
         {},
         {{'I', 0, "IQ", 60, 4}, {'P', 3, nullptr, 128, 9}, {'N', 6}},
         {{false, STATS_I, {4, 6}}, {false, STATS_P, {9, 9}}, {true, STATS_NOT_CODED, {9, 9}}}},
        {"low delay with a not-coded VOP",
         {.low_delay = 1},
         {{'I', 0, "IQ", 60, 4}, {'P', 3, nullptr, 128, 9}, {'N', 6}},
         {{false, STATS_P, {9, 9}}, {false, STATS_NOT_CODED, {9, 9}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TinyStream stream(c.layer);
        for (const TinyVop &v : c.vops)
            stream.add(v);
        TinyDecoder dec(32, 16);
        TinyFeeder feeder(dec, stream.bytes());
        feeder.next(); // the layer
        // Its result is left unchecked, because it differs between the cases: low delay delivers
        // the I-VOP here and reordered display does not.
        feeder.next(); // the I-VOP
        for (const Expect &e : c.expected) {
            SCOPED_TRACE(e.type);
            // A flush with nothing to deliver returns a negative result, so this also requires
            // that the flush finds a picture.
            EXPECT_GE(e.flush ? dec.flush() : feeder.next(), 0);
            ASSERT_EQ(dec.stats.output_type, e.type);
            // One entry per macroblock, two to a row.
            EXPECT_EQ(dec.stats.data.vop.quant_map_stride, 2);
            EXPECT_EQ(dec.stats.data.vop.seconds, 0);
            EXPECT_EQ(dec.stats.data.vop.reserved, 0);
            ASSERT_NE(dec.stats.data.vop.quant_map, nullptr);
            EXPECT_EQ(dec.stats.data.vop.quant_map[0], e.map[0]);
            EXPECT_EQ(dec.stats.data.vop.quant_map[1], e.map[1]);
        }
    }
}

TEST_F(FrameDriver, BadVersionsChangeNothing) {
    TinyStream stream;
    stream.add({'I', 0, nullptr, 60});
    const std::vector<uint8_t> data = stream.bytes();
    // The major version sits above the low 16 bits: 0x00020103 has major 2. Both records are
    // checked, each with the other one valid.
    struct Case {
        const char *name;
        int32_t frame_version, stats_version;
    } cases[] = {
        {"frame major 0", 0x00000103, API_VERSION},
        {"frame major 2", 0x00020103, API_VERSION},
        {"statistics major 0", API_VERSION, 0x00000103},
        {"statistics major 2", API_VERSION, 0x00020000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TinyDecoder dec(32, 16);
        // Goes to codec_decoder() directly, so that the versions reach the decoder as set here.
        DecoderFrameParams frame{API_VERSION, 0, data.data(), int32_t(data.size()), dec.output, 0};
        frame.version = c.frame_version;
        dec.stats.version = c.stats_version;
        // A record of an unknown version may have another layout, so it must not be written at
        // all. This differs from a refused output format, which does set the type to
        // STATS_NOTHING.
        dec.stats.output_type = kUnwritten;
        EXPECT_EQ(codec_decoder(dec.instance(), DECODER_OP_DECODE, &frame, &dec.stats), RESULT_BAD_VERSION);
        EXPECT_EQ(dec.stats.output_type, kUnwritten);
        EXPECT_EQ(dec.instance()->layer.width, 0); // the layer header was not read
    }
    DecoderCreateParams create{0x00020103, 0, 0, nullptr};
    EXPECT_EQ(codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr), RESULT_BAD_VERSION);
    EXPECT_EQ(create.instance, nullptr);
}

TEST_F(FrameDriver, UnknownOutputFormatIsRefusedBeforeReading) {
    TinyStream stream;
    stream.add({'I', 0, nullptr, 60});
    const std::vector<uint8_t> data = stream.bytes();
    // No format at all, two formats at once, an unknown bit alone, the flip flag without a format,
    // and a valid format with an unknown high bit.
    const uint32_t formats[] = {0, PIXFMT_I420 | PIXFMT_YV12, 0x20000, PIXFMT_VFLIP, 0x40000000u | PIXFMT_I420};
    for (uint32_t format : formats) {
        SCOPED_TRACE(format);
        TinyDecoder dec(32, 16);
        dec.output.format = format;
        EXPECT_EQ(dec.call(data.data(), int32_t(data.size())), RESULT_BAD_FORMAT);
        EXPECT_EQ(dec.stats.output_type, STATS_NOTHING);
        EXPECT_EQ(dec.instance()->layer.width, 0);
        // The format is checked before the decoder looks for a picture: with none waiting, the
        // flush still reports the format and not the end of output.
        EXPECT_EQ(dec.flush(), RESULT_BAD_FORMAT);
        // The same decoder takes the same data from its start, so the refused calls consumed
        // nothing. It also shows that the flip flag is accepted beside a format.
        dec.output.format = PIXFMT_I420 | PIXFMT_VFLIP;
        EXPECT_EQ(dec.call(data.data(), int32_t(data.size())), int(stream.header_length_rounded_down()));
        EXPECT_EQ(dec.stats.output_type, STATS_VOL);
    }
}

// A null plane that the output format writes through is refused at the
// call's start, whether a picture is due or not: nothing is read, the
// instance is unchanged, and the next call decodes as if it had not been
// made. PIXFMT_INTERNAL and PIXFMT_NONE write through no plane.
TEST_F(FrameDriver, NullPlanesAreRefusedBeforeReading) {
    TinyStream stream;
    stream.add({'I', 0, nullptr, 60}).add({'P', 3, "II", 200});
    // I420 and YV12 are tried with plane 0 alone, since the caller gives one pointer for the whole
    // picture, as NewSizeMidStream does. PIXFMT_PLANAR and PIXFMT_ROWS take a pointer for each
    // plane.
    struct Case {
        uint32_t format;
        int null_plane; // -1: all of them
    } cases[] = {{PIXFMT_I420, 0},   {PIXFMT_YV12 | PIXFMT_VFLIP, 0}, {PIXFMT_PLANAR, 0}, {PIXFMT_PLANAR, 1},
                 {PIXFMT_PLANAR, 2}, {PIXFMT_UYVY, 0},                {PIXFMT_BGRA, 0},   {PIXFMT_RGB565, 0},
                 {PIXFMT_ROWS, 0},   {PIXFMT_ROWS, 2}};
    std::vector<uint8_t> buffers[3];
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " plane " << c.null_plane);
        TinyDecoder dec(32, 16);
        TinyFeeder feeder(dec, stream.bytes());
        // Kept so that refuse() can put the working output back after each refused call.
        const ExternalPicture i420 = dec.output;
        // A luma stride of 128 bytes has room for 32 pixels of 4 bytes, the widest format in the
        // list. The null plane is then the one thing wrong with the record.
        ExternalPicture refused{c.format, {}, {128, 64, 64, 0}};
        for (int p = 0; p < 3; ++p) {
            buffers[p].assign(128 * 16 * 2, 0);
            refused.planes[p] = p == c.null_plane ? nullptr : buffers[p].data();
        }
        // Makes one call with the refused output and restores the good one. Only if the call
        // consumed nothing can the next feeder.next() start at the same VOP and give the results
        // checked below.
        auto refuse = [&](bool flush) {
            dec.output = refused;
            const int frames = dec.instance()->frame_count;
            EXPECT_EQ(flush ? dec.flush() : feeder.next(), RESULT_BAD_FORMAT);
            EXPECT_EQ(dec.stats.output_type, STATS_NOTHING);
            EXPECT_EQ(dec.instance()->frame_count, frames);
            dec.output = i420;
        };
        refuse(false); // before the layer header
        EXPECT_EQ(dec.instance()->layer.width, 0);
        EXPECT_EQ(feeder.next(), int(stream.header_length_rounded_down()));
        EXPECT_GT(feeder.next(), 0); // the I-VOP, held back
        refuse(false);                // the P-VOP would deliver it
        EXPECT_GT(feeder.next(), 0);
        EXPECT_EQ(dec.stats.output_type, STATS_I);
        EXPECT_EQ(dec.luma(0, 0), 60);
        refuse(true); // the flush would deliver the P-VOP
        EXPECT_EQ(dec.flush(), 0);
        EXPECT_EQ(dec.stats.output_type, STATS_P);
        EXPECT_EQ(dec.luma(0, 0), 200);
        // All planes are null here. The result is the end of output and not RESULT_BAD_FORMAT, so
        // these two formats pass the plane check.
        for (const uint32_t format : {PIXFMT_INTERNAL, PIXFMT_NONE}) {
            dec.output = ExternalPicture{format, {}, {}};
            EXPECT_EQ(dec.flush(), RESULT_NO_MORE_OUTPUT);
        }
    }
}

TEST_F(FrameDriver, DirectModeScalesTheColocatedVector) {
    // The forward vector is trb * mv / trd + delta, rounded towards zero: -5 / 3 gives -1 and 7 /
    // 3 gives 2. Where delta is 0 the backward one is (trb - trd) * mv / trd: 10 / 3 gives 3 and
    // -14 / 3 gives -4. Where delta is not 0 it is forward - mv. The choice is made for x and y
    // separately: delta (1, 0) gives x = 0 + 5 = 5 but leaves y at -4, not 2 - 7 = -5.
    struct Case {
        const char *letters;
        MotionVector delta, forward, backward;
        int32_t mb_type;
    } cases[] = {
        {"D", {0, 0}, {-1, 2}, {3, -4}, MB_TYPE_DIRECT_SKIPPED},
        {"d", {1, 0}, {0, 2}, {5, -4}, MB_TYPE_DIRECT},
        {"d", {0, -1}, {-1, 1}, {3, -6}, MB_TYPE_DIRECT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.letters) + " " + std::to_string(c.delta.x) + "," + std::to_string(c.delta.y));
        // trd 3, trb 1; the co-located macroblock carries (-5, 7).
        TinyStream stream;
        stream.add({{'I', 0, nullptr, 60}, {'P', 3, "V", 128, 4, {-5, 7}}, {'B', 1, c.letters, 128, 4, c.delta}});
        TinyDecoder dec(32, 16);
        TinyFeeder feeder(dec, stream.bytes());
        // The layer, then the I-, P- and B-VOP.
        for (int call = 0; call < 4; ++call)
            feeder.next();
        ASSERT_EQ(dec.stats.output_type, STATS_B);
        EXPECT_EQ(feeder.position(), stream.bytes().size());
        const DecoderInstance *d = dec.instance();
        EXPECT_EQ(d->stream.trd, 3);
        EXPECT_EQ(d->stream.trb, 1);
        const Macroblock &mb = d->macroblocks[0];
        EXPECT_EQ(mb.mb_type, c.mb_type);
        // Direct mode fills all four block vectors, here with the same value because the
        // co-located macroblock has a single vector.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(mb.vectors[k].x, c.forward.x);
            EXPECT_EQ(mb.vectors[k].y, c.forward.y);
            EXPECT_EQ(mb.back_vectors[k].x, c.backward.x);
            EXPECT_EQ(mb.back_vectors[k].y, c.backward.y);
        }
        EXPECT_EQ(dec.luma(0, 0), 60);
    }
}

// Two streams joined, the second of another size: every picture of both is
// delivered once, in order, at its own size, and nothing else. A caller
// with a statistics record sizes its picture from each layer report (a
// write past it is a fault under the sanitizers); one without gives room
// for the larger size and sees a delivery by the first sample.
TEST_F(FrameDriver, NewSizeMidStream) {
    // A picture as the caller sees it; width is 0 when the caller has no record to learn the size
    // from.
    struct Delivered {
        int width, luma;
        bool operator==(const Delivered &) const = default;
    };
    struct Case {
        const char *name;
        int first_low_delay;
        bool stats;
        bool bare_layer; // the second stream is its layer header and VOPs alone
        std::vector<Delivered> expected;
    };
    // The B-VOPs lie halfway between their references: (100 + 110) / 2 = 105 here, and (10 + 20) /
    // 2 = 15 in the first stream. All luma values differ, so a lost, repeated or swapped picture
    // is noticed.
    const std::vector<Delivered> second = {{32, 100}, {32, 105}, {32, 110}, {32, 120}};
    auto then_second = [&](std::vector<Delivered> first) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    const std::vector<Delivered> reordered = then_second({{48, 10}, {48, 15}, {48, 20}, {48, 30}});
    // The low-delay stream has no B-VOP, hence three pictures and no 15.
    const std::vector<Delivered> low_delay = then_second({{48, 10}, {48, 20}, {48, 30}});
    const Case cases[] = {
        {"reordered, statistics", -1, true, false, reordered},
        {"reordered, no statistics", -1, false, false, reordered},
        {"reordered, bare layer header, statistics", -1, true, true, reordered},
        {"reordered, bare layer header, no statistics", -1, false, true, reordered},
        {"low delay, statistics", 1, true, false, low_delay},
        {"low delay, no statistics", 1, false, false, low_delay},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TinyStream first({.width = 48, .height = 32, .low_delay = c.first_low_delay});
        if (c.first_low_delay == 1)
            first.add({{'I', 0, nullptr, 10}, {'P', 1, "IIIIII", 20}, {'P', 2, "IIIIII", 30}});
        else
            first.add({{'I', 0, nullptr, 10}, {'P', 3, "IIIIII", 20}, {'B', 1}, {'P', 6, "IIIIII", 30}});
        TinyStream next({.width = 32, .height = 16});
        next.add({{'I', 0, nullptr, 100}, {'P', 3, "II", 110}, {'B', 1}, {'P', 6, "II", 120}});
        std::vector<uint8_t> data = first.bytes(), tail = next.bytes();
        size_t from = 0;
        if (c.bare_layer) {
            const uint8_t layer[] = {0, 0, 1, 0x20};
            // Finds the layer's start code and drops what the second stream has in front of it.
            // The size change must then be noticed from the layer header alone.
            from = size_t(std::search(tail.begin(), tail.end(), std::begin(layer), std::end(layer)) - tail.begin());
        }
        data.insert(data.end(), tail.begin() + std::ptrdiff_t(from), tail.end());

        DecoderCreateParams create{API_VERSION, 0, 0, nullptr};
        ASSERT_EQ(codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr), 0);
        // The first stream's size is also the larger one, so a caller without a record can keep
        // this buffer to the end.
        int width = 48, height = 32;
        std::vector<uint8_t> picture(size_t(width) * height * 3 / 2);
        std::vector<Delivered> delivered;
        size_t position = 0;
        // The limit ends the test if the decoder never reports the end of output.
        for (int call = 0; call < 40; ++call) {
            const bool flushing = position == data.size();
            DecoderFrameParams frame{};
            frame.version = API_VERSION;
            frame.input_data = data.data() + position;
            // A length of -1 asks for a flush. It is used once all data is consumed, to bring out
            // the picture still held back.
            frame.input_length = flushing ? -1 : int32_t(data.size() - position);
            frame.output_picture.format = PIXFMT_I420;
            frame.output_picture.planes[0] = picture.data();
            frame.output_picture.strides[0] = width;
            DecoderStats stats{};
            stats.version = API_VERSION;
            // No expected luma is 0xEE (238), so a first sample that has changed means a delivery.
            std::fill(picture.begin(), picture.end(), uint8_t(0xEE));
            const int result = codec_decoder(create.instance, DECODER_OP_DECODE, &frame, c.stats ? &stats : nullptr);
            if (flushing && result == RESULT_NO_MORE_OUTPUT) break;
            ASSERT_GE(result, 0) << "call " << call;
            // Without a record the local stats stays zeroed, so the size is left as it was.
            if (stats.output_type == STATS_VOL) {
                width = stats.data.vol.width;
                height = stats.data.vol.height;
                // The new size counts from the next call on. The pictures of the old size must
                // therefore all be out before the layer report, or they would be counted with the
                // wrong width.
                picture.assign(size_t(width) * height * 3 / 2, 0);
            }
            const bool got = c.stats ? stats.output_type > STATS_NOTHING : picture[0] != 0xEE;
            if (got) {
                delivered.push_back({c.stats ? width : 0, picture[0]});
                if (c.stats) {
                    const auto luma_end = picture.begin() + width * height;
                    // The whole picture must be flat at the current size, with chroma at 128. A
                    // wrong stride or a rest of the other size breaks this even where the first
                    // sample is right.
                    EXPECT_EQ(std::count(picture.begin(), luma_end, picture[0]), width * height) << "call " << call;
                    EXPECT_EQ(std::count(luma_end, picture.end(), 128), width * height / 2) << "call " << call;
                }
            }
            // Each call must consume data, deliver a picture or be a flush; otherwise a caller's
            // loop would make no progress.
            ASSERT_TRUE(result > 0 || got || flushing) << "call " << call;
            position += size_t(result);
        }
        std::vector<Delivered> expected = c.expected;
        if (!c.stats)
            for (Delivered &d : expected) d.width = 0;
        EXPECT_EQ(delivered.size(), expected.size());
        // Stops at the shorter list, so that a wrong count is reported above without reading past
        // an end.
        for (size_t i = 0; i < std::min(delivered.size(), expected.size()); ++i) {
            EXPECT_EQ(delivered[i].width, expected[i].width) << "picture " << i;
            EXPECT_EQ(delivered[i].luma, expected[i].luma) << "picture " << i;
        }
        codec_decoder(create.instance, DECODER_OP_DESTROY, nullptr, nullptr);
    }
}

// A B macroblock whose co-located one was skipped carries no bits: it is
// the forward reference's, also where a video packet begins right after it
// and its header names a later macroblock.
TEST_F(FrameDriver, BitlessBMacroblocksBeforeAPacket) {
    // The bar starts a video packet. The P-VOP below skips macroblocks 1 and 2, and the strings
    // put the packet start behind that pair, in front of it, inside it, and at every place at
    // once.
    const char *const letters[] = {"DDD|D", "D|DDD", "DD|DD", "D|D|D|D"};
    for (const char *b : letters) {
        SCOPED_TRACE(b);
        TinyStream stream({.width = 64, .height = 16});
        stream.add({{'I', 0, nullptr, 40}, {'P', 2, "ISSI", 200}, {'B', 1, b}});
        TinyDecoder dec(64, 16);
        TinyFeeder feeder(dec, stream.bytes());
        for (int call = 0; call < 4; ++call)
            feeder.next();
        ASSERT_EQ(dec.stats.output_type, STATS_B);
        // The position shows that no bits were read for the skipped pair; reading some would shift
        // the macroblocks behind it.
        EXPECT_EQ(feeder.position(), stream.bytes().size());
        const int expected[4] = {120, 40, 40, 120}; // direct: I and P averaged; no bits: the I-VOP
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(dec.luma(16 * i + 8, 8), expected[i]) << "macroblock " << i;
            EXPECT_EQ(dec.chroma(1, 8 * i + 4, 4), 128) << "macroblock " << i;
        }
    }
}

// Rows go to the caller's planes as the macroblocks are decoded, clipped to
// the picture, a run cut short by a video packet included; not-coded
// macroblocks of P-VOPs are left to what the caller holds (the previous
// picture), B-VOPs deliver no rows.
TEST_F(FrameDriver, RowOutputWhileDecoding) {
    // 40 x 24 makes 3 x 2 macroblocks, of which the right column shows 8 of 16 samples and the
    // bottom row 8 of 16 lines. Rows must be clipped at both edges.
    constexpr int kW = 40, kH = 24;
    const TinyLayer layer{.width = kW, .height = kH, .low_delay = 1, .gmc = true};
    struct Vop {
        TinyVop vop;
        const char *rows; // per macroblock: 1 delivered by row output
    };
    // In the P-VOPs an S leaves a 0 in rows: "IIISI|I" gives "111011". In the S-VOP an S is
    // predicted with the global motion and does not simply repeat the old picture, so all six are
    // delivered.
    const Vop vops[] = {
        {{'I', 0, "IIII|II", 60}, "111111"},
        {{'P', 3, "ISISIS", 200}, "101010"},
        {{'P', 4, "IIISI|I", 150}, "111011"},
        {{'S', 6, "SSIISS", 90}, "111111"},
        {{'B', 5}, "000000"},
    };
    TinyStream stream(layer);
    for (const Vop &v : vops)
        stream.add(v.vop);

    // A second decoder with ordinary I420 output gives the expected samples. Both are fed the same
    // calls in step.
    TinyDecoder reference(kW, kH);
    TinyFeeder reference_feeder(reference, stream.bytes());
    TinyDecoder rows(kW, kH);
    TinyFeeder rows_feeder(rows, stream.bytes());
    const int plane_width[3] = {kW, kW / 2, kW / 2}, plane_height[3] = {kH, kH / 2, kH / 2};
    std::vector<GuardedBuffer> planes;
    // Each plane has exactly the picture's size, with the stride equal to the width. An unclipped
    // row would run into the next row or past the end, which intact() checks.
    for (int p = 0; p < 3; ++p)
        planes.emplace_back(size_t(plane_width[p] * plane_height[p]));
    rows.output.format = PIXFMT_ROWS;
    for (int p = 0; p < 3; ++p) {
        rows.output.planes[p] = planes[size_t(p)].data();
        rows.output.strides[p] = plane_width[p];
    }
    ASSERT_EQ(reference_feeder.next(), rows_feeder.next()); // the layer
    constexpr uint8_t kSentinel = 0xEE;
    for (size_t k = 0; k < std::size(vops); ++k) {
        const Vop &v = vops[k];
        SCOPED_TRACE(v.vop.type);
        // Refilled before each VOP, so that a macroblock without row output must still hold the
        // sentinel and not samples from an earlier VOP.
        for (GuardedBuffer &b : planes)
            std::fill(b.data(), b.data() + b.size(), kSentinel);
        EXPECT_EQ(reference_feeder.next(), rows_feeder.next());
        const auto &pieces = stream.pieces();
        // k + 2 pieces: the one before the first VOP, and the VOPs 0 to k.
        EXPECT_EQ(rows_feeder.position(), std::accumulate(pieces.begin(), pieces.begin() + k + 2, size_t(0)));
        EXPECT_EQ(rows.stats.output_type, reference.stats.output_type);
        std::string letters = v.vop.mbs ? v.vop.mbs : "";
        std::erase(letters, '|');
        // Checks the reference decoder itself against the script, so that the two outputs cannot
        // agree on a wrong picture. Macroblock i lies in column i % 3 and row i / 3; index 4 is at
        // (16, 16).
        for (size_t i = 0; i < letters.size(); ++i)
            if (letters[i] == 'I') {
                EXPECT_EQ(reference.luma(16 * int(i % 3), 16 * int(i / 3)), v.vop.luma) << "macroblock " << i;
            }
        const uint8_t *expected = reference.picture.data();
        for (int p = 0; p < 3; ++p) {
            const int mb_size = p ? 8 : 16;
            for (int y = 0; y < plane_height[p]; ++y)
                for (int x = 0; x < plane_width[p]; ++x) {
                    // A macroblock covers 16 x 16 luma samples but 8 x 8 in each chroma plane, so
                    // one string of flags serves all three planes.
                    const bool delivered = v.rows[(y / mb_size) * 3 + x / mb_size] == '1';
                    const int got = planes[size_t(p)].data()[y * plane_width[p] + x];
                    ASSERT_EQ(got, delivered ? expected[y * plane_width[p] + x] : kSentinel)
                        << "plane " << p << " x " << x << " y " << y;
                }
            // The I420 planes follow each other without gaps.
            expected += plane_width[p] * plane_height[p];
            EXPECT_TRUE(planes[size_t(p)].intact()) << "plane " << p;
        }
    }
}

// A not-coded VOP copies whole macroblock rows: the rows below a height that
// is not a multiple of 16 are predicted from too.
TEST_F(FrameDriver, NotCodedVopCopiesWholeMacroblockRows) {
    const TinyLayer layer{.width = 32, .height = 24, .low_delay = 1};
    TinyStream stream(layer);
    // The first P-VOP leaves 60 in rows 0 to 15 and 200 below, and the not-coded VOP copies that.
    // The last vector is 30 half samples, so row y is taken from row y + 15. Row 15 thus reads row
    // 30, which lies outside the 24 visible rows and is right only if the copy went down to row
    // 31.
    stream.add({{'I', 0, nullptr, 60}, {'P', 1, "SSII", 200}, {'N', 2}, {'P', 3, "VS", 128, 4, {0, 30}}});
    TinyDecoder dec(32, 24);
    TinyFeeder feeder(dec, stream.bytes());
    for (int call = 0; call < 5; ++call)
        feeder.next();
    ASSERT_EQ(dec.stats.output_type, STATS_P);
    EXPECT_EQ(dec.luma(0, 0), 60);  // reference row 15
    EXPECT_EQ(dec.luma(0, 1), 200); // row 16
    EXPECT_EQ(dec.luma(0, 15), 200); // row 30, below the picture
}

// The inverse transform follows the own signature's build: the processor
// setting's for the builds before the precise transform, the precise one
// from there on, the accurate one without the signature.
TEST(StreamTransform, FollowsTheSignature) {
    // The table holds the address of each transform variable, not its value. idct changes with the
    // processor setting, so it must be read inside the loop. A negative build such as -7 counts as
    // an early one, unless it is the value for an unknown encoder.
    const struct {
        int32_t build;
        const IdctFn *transform;
    } cases[] = {{ENCODER_BUILD_UNKNOWN, &idct_accurate},         {-7, &idct}, {1, &idct},
                 {FIRST_ACCURATE_IDCT_BUILD - 1, &idct},          {FIRST_ACCURATE_IDCT_BUILD, &idct_precise},
                 {9999, &idct_precise}};
    for_each_setting([&](const Setting &s) {
        for (const auto &c : cases) EXPECT_EQ(stream_idct(c.build), *c.transform) << s.name << " build " << c.build;
    });
}

// The brightness offset counts from minor version 1 on; the own-codec
// signature with a trailing C clears the caller's film-noise flag.
TEST_F(FrameDriver, DeliveryOptions) {
    // The brightness of 10 turns 60 into 70 when it is applied. In 0x00018000 the minor version's
    // byte is 0x80, which is negative as a signed byte, so it counts as below 1. Luma is not
    // checked where the film-noise flag stays set.
    struct Case {
        const char *name;
        const char *user_data;
        int32_t version;
        uint32_t flags;
        int luma;
        uint32_t flags_after;
    } cases[] = {
        {"brightness with minor version 1", nullptr, 0x00010100, 0, 70, 0},
        {"no brightness with minor version 0", nullptr, 0x00010000, 0, 60, 0},
        {"no brightness with a negative minor version", nullptr, 0x00018000, 0, 60, 0},
        {"film noise kept", "Qelt35", API_VERSION, DECODE_FILM_NOISE, -1, DECODE_FILM_NOISE},
        {"film noise cleared", "Qelt35C", API_VERSION, DECODE_FILM_NOISE | DECODE_DEBLOCK_LUMA, 70,
         DECODE_DEBLOCK_LUMA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TinyStream stream({.low_delay = 1, .user_data = c.user_data});
        stream.add({'I', 0, nullptr, 60});
        TinyDecoder dec(32, 16);
        dec.frame_version = c.version;
        dec.brightness = 10;
        TinyFeeder feeder(dec, stream.bytes());
        // The layer call. The flags are passed again with the VOP, as they belong to the single
        // call.
        feeder.next(c.flags);
        EXPECT_EQ(feeder.next(c.flags), int(stream.bytes().size() - stream.header_length_rounded_down()));
        ASSERT_EQ(dec.stats.output_type, STATS_I);
        if (c.luma >= 0) {
            EXPECT_EQ(dec.luma(5, 5), c.luma);
        }
        // The decoder writes the flags back into the caller's record: film noise is gone while the
        // deblocking flag beside it stays.
        EXPECT_EQ(dec.flags_after, c.flags_after);
        if (c.user_data) {
            // Both signatures give build 35, so the trailing C does not disturb the number.
            EXPECT_EQ(dec.instance()->layer.encoder_build, 35);
        }
    }
}

// Not-coded macroblocks of an S-VOP follow the global motion: with a
// 16-sample translation the left one shows the right one of the reference.
TEST_F(FrameDriver, NotCodedSVopMacroblocksFollowTheWarp) {
    const TinyLayer layer{.low_delay = 1, .gmc = true, .warping_points = 1, .warping_accuracy = 0};
    TinyStream stream(layer);
    // The P-VOP leaves 60 on the left and 200 on the right. The S-VOP's motion is 32 half samples,
    // that is 16 samples to the right in the reference, so the left macroblock takes 200. A plain
    // copy of the skipped macroblock would show 60.
    stream.add({{'I', 0, nullptr, 60}, {'P', 1, "SI", 200}, {'S', 2, "SS", 128, 4, {32, 0}}});
    TinyDecoder dec(32, 16);
    TinyFeeder feeder(dec, stream.bytes());
    for (int call = 0; call < 4; ++call)
        feeder.next();
    EXPECT_EQ(feeder.position(), stream.bytes().size());
    ASSERT_EQ(dec.stats.output_type, STATS_S);
    // Opposite corners of the left macroblock, so the shift must cover all of it.
    EXPECT_EQ(dec.luma(0, 0), 200);
    EXPECT_EQ(dec.luma(15, 15), 200);
    // An S-VOP serves as a reference, and its macroblocks are found in previous_macroblocks after
    // the call. Those of a B-VOP stay in macroblocks, where the direct mode test reads them.
    EXPECT_EQ(dec.instance()->previous_macroblocks[0].mb_type, MB_TYPE_SKIPPED_GMC);
}

} // namespace
} // namespace qelt::test
