// Encoder create and destroy: validation, the time base, default intra
// periods, zones, the plugin protocol and the unwinding of failed
// allocations.
#include <gtest/gtest.h>

#include <climits>

#include "encoder/encoder.h"
#include "encoder/encoder_support.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

// Drives the encoder through its one entry point, codec_encoder, and checks what create and
// destroy do to the instance, to the plugins and to memory. Before each of its tests the fixture
// runs init_forced(0), and afterwards it resets two globals that outlast a test: querying_log,
// which a test points at its PluginLog before create queries the plugin, and the countdown that
// makes an allocation fail. Some tests judge by result codes and by what the log recorded; others
// read the instance's fields or call dispatch_plugins on it directly, without encoding a picture.
class EncoderInstanceTest : public testing::Test {
protected:
    void SetUp() override { init_forced(0); }
    void TearDown() override {
        // The logs are locals of the tests, so a pointer kept past the test would dangle.
        querying_log = nullptr;
        // -1 switches the failing allocations off, so that a countdown cannot reach into the next
        // test.
        encoder_test_seams.alloc_countdown = -1;
    }
};

// One change to otherwise valid 16x16 parameters, so that the result can be put down to that
// change. A lambda without captures converts to the plain function pointer; expected is 0 where
// create must succeed.
struct CreateCase {
    const char *name;
    void (*change)(EncoderCreateParams &);
    int expected;
};

// Limits are tried from both sides: 8190 is the largest even width below 8192, and profile 255
// passes where 256 fails. A duration of 1000000 with resolution 1 is scaled until the larger is
// 65535; the resolution then becomes 65535 / 1000000, which truncates to 0 and is refused. The
// INT_MAX run is different in kind: it ends in NO_MEMORY, not in FAIL.
const CreateCase kCreateCases[] = {
    {"bad version", [](EncoderCreateParams &p) { p.version = 0x00020000; }, RESULT_BAD_VERSION},
    {"zero width", [](EncoderCreateParams &p) { p.width = 0; }, RESULT_FAIL},
    {"odd width", [](EncoderCreateParams &p) { p.width = 17; }, RESULT_FAIL},
    {"negative height", [](EncoderCreateParams &p) { p.height = -16; }, RESULT_FAIL},
    {"odd height", [](EncoderCreateParams &p) { p.height = 3; }, RESULT_FAIL},
    {"width above 8191", [](EncoderCreateParams &p) { p.width = 8192; }, RESULT_FAIL},
    {"height above 8191", [](EncoderCreateParams &p) { p.height = 8192; }, RESULT_FAIL},
    {"widest picture", [](EncoderCreateParams &p) { p.width = 8190, p.height = 2; }, 0},
    {"profile -1", [](EncoderCreateParams &p) { p.profile_level = -1; }, RESULT_FAIL},
    {"profile 256", [](EncoderCreateParams &p) { p.profile_level = 256; }, RESULT_FAIL},
    {"profile 255", [](EncoderCreateParams &p) { p.profile_level = 255; }, 0},
    {"zones without a list", [](EncoderCreateParams &p) { p.zone_count = 1; }, RESULT_FAIL},
    {"plugins without a list", [](EncoderCreateParams &p) { p.plugin_count = 2; }, RESULT_FAIL},
    {"fixed rate without resolution", [](EncoderCreateParams &p) { p.time_resolution = 0; }, RESULT_FAIL},
    {"negative resolution", [](EncoderCreateParams &p) { p.time_resolution = -25; }, RESULT_FAIL},
    {"resolution reduced to 0", [](EncoderCreateParams &p) { p.frame_duration = 1000000, p.time_resolution = 1; },
     RESULT_FAIL},
    {"variable rate ignores the resolution",
     [](EncoderCreateParams &p) { p.frame_duration = 0, p.time_resolution = 0; }, 0},
    {"B-frame run too long to allocate", [](EncoderCreateParams &p) { p.max_bvop_run = INT_MAX; }, RESULT_NO_MEMORY},
};

TEST_F(EncoderInstanceTest, CreateRefusesWhatItCannotCode) {
    for (const CreateCase &c : kCreateCases) {
        SCOPED_TRACE(c.name);
        EncoderCreateParams p = create_params(16, 16);
        c.change(p);
        p.instance = &p; // must be replaced on success and cleared on NO_MEMORY
        const int result = codec_encoder(nullptr, ENCODER_OP_CREATE, &p, nullptr);
        EXPECT_EQ(result, c.expected);
        if (result == 0) {
            // Fatal on purpose: going on would hand the parameter block to DESTROY as if it were
            // an instance.
            ASSERT_NE(p.instance, &p);
            EXPECT_EQ(codec_encoder(p.instance, ENCODER_OP_DESTROY, nullptr, nullptr), 0);
        } else if (result == RESULT_NO_MEMORY) {
            // Only NO_MEMORY is held to a cleared pointer; for the other refusals the field is not
            // checked.
            EXPECT_EQ(p.instance, nullptr);
        }
    }
    // Null parameters must give a result code too, not a read through the null pointer.
    EXPECT_EQ(codec_encoder(nullptr, ENCODER_OP_CREATE, nullptr, nullptr), RESULT_FAIL);
}

TEST_F(EncoderInstanceTest, EntryRefusesNullHandlesAndUnknownOperations) {
    // The frame parameters are valid, so the refusal of ENCODE below can only come from the null
    // handle.
    EncoderFrameParams f = frame_params();
    EXPECT_EQ(codec_encoder(nullptr, ENCODER_OP_ENCODE, &f, nullptr), RESULT_FAIL);
    EXPECT_EQ(codec_encoder(nullptr, ENCODER_OP_DESTROY, nullptr, nullptr), RESULT_FAIL);
    EncoderRun run(create_params(16, 16));
    ASSERT_EQ(run.create_result(), 0);
    EXPECT_EQ(codec_encoder(run.instance(), ENCODER_OP_ENCODE, nullptr, nullptr), RESULT_FAIL);
    // Handle and parameters are both good here, which leaves the operation number 3 as the one
    // reason to refuse.
    EXPECT_EQ(codec_encoder(run.instance(), 3, &f, nullptr), RESULT_FAIL);
}

// In a fresh process: 0 when create is refused before the first INIT and
// works after it, else the number of the check that failed.
int create_before_init() {
    EncoderCreateParams p = create_params(16, 16);
    if (codec_encoder(nullptr, ENCODER_OP_CREATE, &p, nullptr) != RESULT_FAIL) return 1;
    // A refused create must not leave an instance behind; the parameters are used again after
    // INIT.
    if (p.instance) return 2;
    GlobalInitParams init{API_VERSION, CPUFLAG_FORCE, 0};
    if (codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr) != 0) return 3;
    if (codec_encoder(nullptr, ENCODER_OP_CREATE, &p, nullptr) != 0 || !p.instance) return 4;
    // Each check has its own number, which becomes the exit status of the child and so names the
    // failed step in the report.
    return codec_encoder(p.instance, ENCODER_OP_DESTROY, nullptr, nullptr) == 0 ? 0 : 5;
}

// A plain TEST, not one of the fixture's, because the fixture's SetUp would initialise the library
// before the body runs. The threadsafe style starts the binary anew for the child; a mere fork
// would inherit an INIT done by an earlier test in the same process.
TEST(EncoderInstanceDeathTest, CreateBeforeInitIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child is a fresh process
    EXPECT_EXIT(std::exit(create_before_init()), testing::ExitedWithCode(0), "");
}

// The default intra period is ten times the resolution over the duration, rounded down: 10 * 30000
// / 1001 gives 299. It is taken from the reduced pair: 100/1000003 becomes 6/65535, and 10 * 65535
// / 6 is 109225, where the pair as given would yield 100000.
TEST_F(EncoderInstanceTest, TimeBaseIsReducedIntoSixteenBits) {
    struct Case {
        int32_t duration, resolution, reduced_duration, reduced_resolution, intra_period;
    };
    const Case cases[] = {
        {1001, 30000, 1001, 30000, 299}, // no common divisor, both below 0x10000: kept
        {100, 1000003, 6, 65535, 109225}, // scaled so that the larger becomes 65535
        {2, 50, 1, 25, 250},
        {1, 65535, 1, 65535, 655350},
        {3, 1, 3, 1, 3},
        {0, 30000, 0, 25, 250},  // variable rate: 25 ticks per second, 250 frames
        {-4, 1000, 0, 25, 250},
        {70000, 140001, 32767, 65535, 20}, // the larger side scaled to 65535 after the divisor
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.duration) + "/" + std::to_string(c.resolution));
        PluginLog log;
        // Must be set before create, since QUERY comes without a handle from which the callback
        // could find its log.
        querying_log = &log;
        EncoderPlugin plugin{capture_plugin, &log};
        EncoderCreateParams p = create_params(16, 16);
        p.frame_duration = c.duration;
        p.time_resolution = c.resolution;
        p.plugin_count = 1;
        p.plugin_list = &plugin;
        EncoderRun run(p);
        ASSERT_EQ(run.create_result(), 0);
        // The reduced pair is read from what OPEN was given, so this also proves that plugins see
        // the reduced time base and not the caller's.
        EXPECT_EQ(log.opened.frame_duration, c.reduced_duration);
        EXPECT_EQ(log.opened.time_resolution, c.reduced_resolution);
        EXPECT_EQ(run.instance()->intra_period, c.intra_period);
    }
}

// Odd settings are clamped, defaulted or kept, one kind beside the other: negative run, threshold
// and scale become 0 while the negative offset stays; a floor left alone becomes 2 and a ceiling
// of -1 becomes 31, while the floor of 5 is kept.
TEST_F(EncoderInstanceTest, CreateDerivesTheSettings) {
    EncoderCreateParams p = create_params(34, 18);
    p.stream_flags = STREAM_FLAG_PACKED;
    p.max_bvop_run = -3;
    p.drop_threshold = -5;
    p.bvop_quant_scale = -1;
    p.bvop_quant_offset = -40;
    p.intra_period = 12;
    p.quant_floor[1] = 5;
    p.quant_ceiling[2] = -1;
    EncoderRun run(p);
    ASSERT_EQ(run.create_result(), 0);
    const EncoderInstance *in = run.instance();
    EXPECT_EQ(in->stream_flags, STREAM_FLAG_PACKED | STREAM_FLAG_COMPAT_SIGNATURE);
    // 34x18 is rounded up to whole macroblocks, 48x32, which makes 3 columns and 2 rows; the
    // padding then adds 128 in each direction.
    EXPECT_EQ(in->geometry.padded_width, 48 + 128);
    EXPECT_EQ(in->geometry.padded_height, 32 + 128);
    EXPECT_EQ(in->geometry.mb_columns, 3);
    EXPECT_EQ(in->geometry.mb_rows, 2);
    EXPECT_EQ(in->max_bvop_run, 0);
    EXPECT_EQ(in->drop_threshold, 0);
    EXPECT_EQ(in->bvop_quant_scale, 0);
    EXPECT_EQ(in->bvop_quant_offset, -40);
    EXPECT_EQ(in->intra_period, 12);
    EXPECT_EQ(in->quant_floor[0], 2);
    EXPECT_EQ(in->quant_floor[1], 5);
    EXPECT_EQ(in->quant_ceiling[2], 31);
    EXPECT_EQ(in->vector_deviation, -1.0f);
    EXPECT_EQ(in->plugin_needs, 0u);
    // Frame records and macroblocks start zero-filled.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(in->current_frame->macroblocks[i].mb_type, 0);
    EXPECT_EQ(in->reference_frame->vop_time, 0);
}

// The zones handed to plugins: the last of the leading zones that started.
TEST_F(EncoderInstanceTest, ActiveZoneIsTheLastOfTheLeadingZonesThatStarted) {
    EncoderZone zones[3] = {{0, {100}}, {10, {101}}, {5, {102}}};
    PluginLog log;
    querying_log = &log;
    EncoderPlugin plugin{capture_plugin, &log};
    EncoderCreateParams p = create_params(16, 16);
    p.zone_count = 3;
    p.zone_list = zones;
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    EncoderRun run(p);
    ASSERT_EQ(run.create_result(), 0);
    EncoderInstance *in = run.instance();
    EXPECT_EQ(log.opened.zone_count, 3);
    EXPECT_NE(log.opened.zone_list, zones); // the instance's copy
    int seen = -1;
    // -1 stands for a null active zone, which the callback must be ready for.
    log.on_pre_frame = [&](PluginFrameData &d) { seen = d.active_zone ? d.active_zone->data[0] : -1; };
    // Frame 7 shows the rule: zone 0 has started, zone 10 has not, and the walk stops there, so
    // the third zone is not reached although its start, 5, has passed. At frames 10 and 12 all
    // three have started and the third wins. The frames go back and forth, so a position
    // remembered from the call before would show.
    const struct {
        int frame, tag;
    } cases[] = {{12, 102}, {7, 100}, {0, 100}, {9, 100}, {10, 102}};
    for (const auto &c : cases) {
        // The zone is chosen by the frame number alone, so setting it stands in for encoding that
        // many frames.
        in->current_frame->frame_number = c.frame;
        int type = 0, quant = 3;
        dispatch_plugins(in, in->current_frame, nullptr, PLUGIN_OP_PRE_FRAME, &type, &quant, nullptr);
        EXPECT_EQ(seen, c.tag) << "frame " << c.frame;
    }
    // The first instance holds its own copy of the list, so this change reaches only the instance
    // created next.
    zones[0].start_frame = 3; // no zone before frame 3
    EncoderRun late(p);
    ASSERT_EQ(late.create_result(), 0);
    late.instance()->current_frame->frame_number = 2;
    int type = 0, quant = 3;
    dispatch_plugins(late.instance(), late.instance()->current_frame, nullptr, PLUGIN_OP_PRE_FRAME, &type, &quant,
                     nullptr);
    // seen was 102 after the loop, so -1 also proves that the callback ran again.
    EXPECT_EQ(seen, -1);
}

TEST_F(EncoderInstanceTest, DispatchTakesBackTheFrameTypeQuantiserFlagsAndMap) {
    EncoderRun plain(create_params(48, 16));
    ASSERT_EQ(plain.create_result(), 0);
    EncoderInstance *in = plain.instance();
    EncoderFrame *f = in->current_frame;
    int type = 0, quant = 0;
    dispatch_plugins(in, f, nullptr, PLUGIN_OP_PRE_FRAME, &type, &quant, nullptr);
    EXPECT_EQ(quant, 2); // without plugins: 2 in place of an automatic quantiser
    quant = 9;
    dispatch_plugins(in, f, nullptr, PLUGIN_OP_PRE_FRAME, &type, &quant, nullptr);
    EXPECT_EQ(quant, 9);
    // A step left over from earlier use: without a plugin the map operation must clear it, or it
    // would be coded.
    f->macroblocks[1].dquant = 2;
    f->quantiser = 7;
    quant = 0;
    dispatch_plugins(in, f, nullptr, PLUGIN_OP_QUANT_MAP, nullptr, &quant, nullptr);
    EXPECT_EQ(f->macroblocks[1].dquant, 0);
    // For the map an automatic quantiser falls back to the frame's own 7, not to the 2 used before
    // the frame.
    EXPECT_EQ(quant, 7);
    dispatch_plugins(in, f, nullptr, PLUGIN_OP_QUANT_MAP, nullptr, nullptr, nullptr); // a B-frame's: no quantiser

    PluginLog log;
    log.needs = PLUGIN_WANTS_QUANT_MAP;
    querying_log = &log;
    EncoderPlugin plugin{capture_plugin, &log};
    EncoderCreateParams p = create_params(48, 16);
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    EncoderRun run(p);
    ASSERT_EQ(run.create_result(), 0);
    in = run.instance();
    f = in->current_frame;
    log.on_pre_frame = [](PluginFrameData &d) {
        d.frame_type = STATS_B;
        // Not a usable quantiser: it is treated as automatic and comes back as 2, not as the 4
        // passed in.
        d.quantiser = -3;
        d.picture_flags = PICTURE_FLAG_TRELLIS;
        d.search_flags = SEARCH_BLOCKS_8;
    };
    log.on_quant_map = [](PluginFrameData &d) {
        ASSERT_NE(d.quant_map, nullptr);
        // The map has one entry per macroblock, and 48 samples make 3 columns.
        EXPECT_EQ(d.quant_map_stride, 3);
        d.quant_map[0] = 1;
        d.quant_map[1] = 5;  // changes beyond a step of 2 are clamped
        d.quant_map[2] = -7;
        d.quantiser = 12;
    };
    type = 0;
    quant = 4;
    dispatch_plugins(in, f, nullptr, PLUGIN_OP_PRE_FRAME, &type, &quant, nullptr);
    EXPECT_EQ(type, STATS_B);
    EXPECT_EQ(quant, 2);
    EXPECT_EQ(f->picture_flags, PICTURE_FLAG_TRELLIS);
    EXPECT_EQ(f->search_flags, SEARCH_BLOCKS_8);
    dispatch_plugins(in, f, nullptr, PLUGIN_OP_QUANT_MAP, nullptr, &quant, nullptr);
    EXPECT_EQ(f->macroblocks[0].dquant, 1);
    EXPECT_EQ(f->macroblocks[1].dquant, 2);
    EXPECT_EQ(f->macroblocks[2].dquant, -2);
    EXPECT_EQ(quant, 12);
}

TEST_F(EncoderInstanceTest, PluginsAreQueriedOpenedAndClosedInOrder) {
    PluginLog good, no_query, no_open;
    no_query.fail_query = true;
    no_query.needs = PLUGIN_WANTS_QUANT_MAP; // not added: its QUERY failed
    no_open.fail_open = true;
    good.needs = PLUGIN_WANTS_SSE;
    // QUERY carries no handle: each plugin's callback points querying_log at its log.
    static PluginLog *logs[3];
    // The callbacks are plain function pointers, so the lambdas cannot capture a log and reach it
    // through this static array. It is filled anew in each run, as the logs are locals.
    logs[0] = &good;
    logs[1] = &no_query;
    logs[2] = &no_open;
    EncoderPlugin plugins[4] = {
        {[](void *h, int op, void *r, void *o) {
             if (op == PLUGIN_OP_QUERY) querying_log = logs[0];
             return capture_plugin(h, op, r, o);
         },
         &good},
        {[](void *h, int op, void *r, void *o) {
             if (op == PLUGIN_OP_QUERY) querying_log = logs[1];
             return capture_plugin(h, op, r, o);
         },
         &no_query},
        {[](void *h, int op, void *r, void *o) {
             if (op == PLUGIN_OP_QUERY) querying_log = logs[2];
             return capture_plugin(h, op, r, o);
         },
         &no_open},
        {nullptr, &good}, // no callback: never called, as a failed OPEN
    };
    EncoderCreateParams p = create_params(16, 16);
    p.plugin_count = 4;
    p.plugin_list = plugins;
    {
        // The scope ends the run and thereby destroys the instance, so that CLOSE is in the logs
        // before they are compared.
        EncoderRun run(p);
        ASSERT_EQ(run.create_result(), 0);
        // The map wanted by no_query is missing, while the source flag is present although no log
        // here asks for it by name.
        EXPECT_EQ(run.instance()->plugin_needs, PLUGIN_WANTS_SSE | PLUGIN_WANTS_SOURCE);
        // A failed OPEN clears the callback in the instance's list. That is what keeps the plugin
        // from later calls, CLOSE among them.
        EXPECT_EQ(run.instance()->plugin_list[2].callback, nullptr);
        EXPECT_EQ(run.instance()->plugin_list[3].callback, nullptr);
    }
    // The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(good.ops, (std::vector<int>{PLUGIN_OP_QUERY, PLUGIN_OP_OPEN, PLUGIN_OP_CLOSE}));
    // A failed QUERY costs a plugin only its needs: it is still opened and closed.
    EXPECT_EQ(no_query.ops, (std::vector<int>{PLUGIN_OP_QUERY, PLUGIN_OP_OPEN, PLUGIN_OP_CLOSE}));
    EXPECT_EQ(no_open.ops, (std::vector<int>{PLUGIN_OP_QUERY, PLUGIN_OP_OPEN})); // never closed
    EXPECT_EQ(good.frames_encoded, 0);
    EXPECT_EQ(good.opened.width, 16);
    EXPECT_EQ(good.opened.mb_columns, 1);
    EXPECT_EQ(good.opened.open_param, &good);
}

// Every allocation of create failing in turn: NO_MEMORY with a null
// instance, and CLOSE with a null record for each plugin opened by then.
// The sanitized run checks that nothing leaks.
TEST_F(EncoderInstanceTest, FailedAllocationsUnwindCompletely) {
    PluginLog log;
    log.needs = PLUGIN_WANTS_SOURCE | PLUGIN_WANTS_QUANT_MAP;
    querying_log = &log;
    EncoderPlugin plugin{capture_plugin, &log};
    EncoderZone zone{0, {}};
    EncoderCreateParams p = create_params(32, 32);
    // These settings fix the count at the end: the zone and plugin lists are copied, the wanted
    // map is allocated, and the run of 2 brings two B records. A change here changes the sum.
    p.max_bvop_run = 2;
    p.zone_count = 1;
    p.zone_list = &zone;
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    int failures = 0;
    // Countdown n lets n allocations succeed and fails the next one. The loop ends with the first
    // create that succeeds, so failures is then the number of allocations create makes: 0 to 45
    // fail and 46 succeeds.
    for (int countdown = 0;; ++countdown) {
        log.ops.clear();
        log.close_count = 0;
        // -1 marks that CLOSE brought no record, as a real one would store a count of 0 or more.
        log.frames_encoded = -1;
        encoder_test_seams.alloc_countdown = countdown;
        p.instance = &p;
        const int result = codec_encoder(nullptr, ENCODER_OP_CREATE, &p, nullptr);
        // Switched off at once, so that neither DESTROY nor the test's own work runs into the
        // countdown.
        encoder_test_seams.alloc_countdown = -1;
        if (result == 0) {
            codec_encoder(p.instance, ENCODER_OP_DESTROY, nullptr, nullptr);
            EXPECT_EQ(log.frames_encoded, 0);
            break;
        }
        ++failures;
        SCOPED_TRACE("allocation " + std::to_string(countdown));
        // Fatal because any other error would return at every countdown and the loop would never
        // end.
        ASSERT_EQ(result, RESULT_NO_MEMORY);
        EXPECT_EQ(p.instance, nullptr);
        // A recorded QUERY already counts as opened, which relies on no allocation failing between
        // a plugin's QUERY and its OPEN.
        const bool opened = !log.ops.empty();
        EXPECT_EQ(log.close_count, opened ? 1 : 0);
        EXPECT_EQ(log.frames_encoded, -1); // CLOSE carried no record
    }
    // The instance, zones, plugins, map, two frames with their macroblocks,
    // encoder states, analysis records, pictures and three half-sample
    // planes, the matrices, three pictures, the search scratch, two B
    // records with theirs and three queue pictures.
    EXPECT_EQ(failures, 1 + 1 + 1 + 1 + 16 + 1 + 3 + 1 + 1 + 16 + 1 + 3);
}

} // namespace
} // namespace qelt::test
