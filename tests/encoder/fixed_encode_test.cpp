// Fixed encodes: one sequence coded with a table of tool sets gives the
// stream and the reconstruction recorded for it, in the plain setting and in
// the SSE2 one, for both kinds of stream: reconstructed with the precise
// inverse transform and with the setting's. A change that is meant to leave the encoder's output alone
// shows here when it does not; a change of the output updates the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "encoder/encoder.h"
#include "encoder/encoder_support.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

// One table row: an encoder configuration and the hashes it has to reproduce. kSets fills it by
// position, so a field added in the middle shifts the values of every row.
struct FixedSet {
    const char *name;
    int max_bvop_run;
    uint32_t layer_flags, picture_flags, search_flags;
    int quantiser;
    bool warp; // warp points through the seam
    // Hashes of the stream and of the reconstructions, plain and SSE2: with
    // the precise inverse transform, then with the setting's.
    struct Expected {
        // This is the order in which a failing test prints the four values, so a printed group can
        // replace a table entry as it is.
        uint64_t plain_stream, plain_pictures, sse2_stream, sse2_pictures;
    } precise, setting;
};

constexpr uint32_t kHalf = SEARCH_HALF_REFINE_16;
constexpr uint32_t kQuarterFour =
    SEARCH_HALF_REFINE_16 | SEARCH_HALF_REFINE_8 | SEARCH_QUARTER_REFINE_16 | SEARCH_QUARTER_REFINE_8 |
    SEARCH_BLOCKS_8 | SEARCH_CHROMA_P;
// Holds the rate-distortion bits alone; the rows combine it with kHalf or kQuarterFour, which
// bring the ordinary refinement steps.
constexpr uint32_t kRdSearch = SEARCH_RD_HALF_REFINE_16 | SEARCH_RD_HALF_REFINE_8 | SEARCH_RD_QUARTER_REFINE_16 |
                               SEARCH_RD_QUARTER_REFINE_8 | SEARCH_RD_CHECK_PREDICTOR;

// Every hash depends on the size, frame count, pan and noise chosen in encode_fixed as well as on
// the encoder, so changing any of those invalidates the whole table. In each row the precise group
// comes first, then the setting's.
const FixedSet kSets[] = {
    {"plain", 0, 0, 0, 0, 8, false,
     {0xE493721FF86575C0ull, 0xEF58B655F436B04Dull, 0xC4AF61F4E8634192ull, 0x9215E8FBE60F29D8ull},
     {0x6CF1748D5E258362ull, 0x8DCCD8661EE78DDEull, 0x070DADDCA8746292ull, 0x17BF21352C67EC68ull}},
    {"half_sample", 0, 0, PICTURE_FLAG_HALF_PEL, kHalf, 4, false,
     {0xB37B1FC26C921D06ull, 0xD19C66F3EEDFC62Aull, 0x7C60048C401CD174ull, 0x3B856C1FAA70E2CEull},
     {0xE78BABC2EAEC010Eull, 0x434BE19DB04C78A5ull, 0x64BB235EF3F3178Bull, 0x372659F90CE665C9ull}},
    {"quarter_four_vectors_b_frames", 2, LAYER_FLAG_QUARTER_PEL, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FOUR_VECTORS,
     kQuarterFour, 5, false,
     {0x20DF5C5553BE77AEull, 0x60A882290C760213ull, 0x9DC480B9D79862ABull, 0x163C0F84BFCD50ACull},
     {0x95F92BD7E05262BEull, 0xA6B02EC0F1587526ull, 0x49F0A2190F2541DAull, 0xE994A35D88025496ull}},
    {"mpeg_trellis_acpred_by_bits", 1, LAYER_FLAG_MPEG_QUANT,
     PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_TRELLIS | PICTURE_FLAG_ACPRED_BY_BITS, kHalf, 3, false,
     {0xC809E9A87CB148A3ull, 0xC91BE92493BCBF10ull, 0x40FCE64F8C37BBE5ull, 0xFEFBCAAD01E82FA6ull},
     {0x43AB0953D472A92Full, 0x4E5D358FDF38E2AEull, 0x347EC10DAEC27D7Full, 0x54D1BD1586FA6E2Dull}},
    {"interlaced", 1, LAYER_FLAG_INTERLACED,
     PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_ALTERNATE_SCAN | PICTURE_FLAG_TOP_FIELD_FIRST, kHalf, 4, false,
     {0x0D2061867852FF75ull, 0x0C9BDFB997A03B87ull, 0xC816344963C8B713ull, 0x0646D3905D6DCD14ull},
     {0x961256D42AA36175ull, 0xC6FCFD0192C5859Bull, 0xE7F0C02F806AF7B0ull, 0xF4BAD598A43B7C66ull}},
    {"global_motion_quarter", 1, LAYER_FLAG_GMC | LAYER_FLAG_QUARTER_PEL, PICTURE_FLAG_HALF_PEL, kQuarterFour, 4, true,
     {0x035226868B493B55ull, 0x2254576A14B0520Full, 0x617A685401177592ull, 0x0E128034DCD47FBDull},
     {0x8BA6DF375741748Dull, 0x2A1CB83CB5DE908Cull, 0xCE23F81769E364F4ull, 0xDB070F52E86A69A6ull}},
    {"greyscale_b_frames", 2, 0, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_GREYSCALE, kHalf, 4, false,
     {0xC169CAE026E3AEA5ull, 0xD76A036529825C98ull, 0x1884D986F1250853ull, 0x3EF0A44AC025D732ull},
     {0x7A073642E043A118ull, 0x4B65FE08927DF711ull, 0x3A4EB39934FCE48Aull, 0xAC1911732912F892ull}},
    {"rate_distortion", 1, LAYER_FLAG_QUARTER_PEL,
     PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FOUR_VECTORS | PICTURE_FLAG_RD_DECISION | PICTURE_FLAG_RD_BVOP,
     kQuarterFour | kRdSearch, 4, false,
     {0xC5DC7C6D476BCE54ull, 0x69EC979CBD97AA4Bull, 0x49989DEE6B50C4BCull, 0x2651ACA0CC23C820ull},
     {0x0E7676361EF9579Cull, 0xDE5946C135EA5339ull, 0xD1C2F919A2A900EBull, 0xE2B1DBB3CE275969ull}},
    {"rate_distortion_gated", 1, 0, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_RD_DECISION_GATED, kHalf | kRdSearch, 5,
     false,
     {0x38983A576B7FF90Cull, 0xD7EA304DE739E850ull, 0x71207AFF7536DFF3ull, 0xDD6CA453EFC9461Cull},
     {0x125F90CEA831A5A3ull, 0x281202F9BF28A3D7ull, 0x449E12AE6F858918ull, 0x8A84360419112B68ull}},
    {"flat_content", 1, 0, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FLAT_CONTENT, kHalf | SEARCH_STATIC_NEIGHBOURS, 6,
     false,
     {0xF97A64933A5CC7F7ull, 0xE68F2ECD81CDA827ull, 0xFD3CE0A147313514ull, 0x66F83DA0FDB87E12ull},
     {0x5C53814768B3FD02ull, 0x83C8142E588B491Dull, 0x2FF556F1FC35203Aull, 0x59B963067979EF14ull}},
};

// FNV-1a over 64 bits, wrapping on overflow. It takes the running hash, so calls can be chained:
// hashing two pictures in turn equals hashing their bytes joined, and an empty vector returns h
// unchanged.
uint64_t fnv1a(uint64_t h, const std::vector<uint8_t> &bytes) {
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}
// The start must not be 0: from there leading zero bytes would leave the hash at 0 and go
// unnoticed.
constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;

// Ignores the instance and the frame, so each call gives the same three points whatever the
// content or the CPU features in use.
int fixed_warp(EncoderInstance *, EncoderFrame *, WarpPoint points[3]) {
    points[0] = {3, -2};
    points[1] = {-4, 2};
    points[2] = {1, 3};
    return 1;
}

// The test fills this by position from the expected values, so stream has to stay before pictures.
struct Hashes {
    uint64_t stream = 0, pictures = 0;
};

// Encodes the fixed sequence with one row's tools and hashes the output. The kernels in use are
// those of the caller's last init_forced, which therefore has to come first.
Hashes encode_fixed(const FixedSet &s, uint32_t stream_flags) {
    // 80x64 is 5 x 4 = 20 macroblocks a frame, and nine frames leave room for several B-frame runs
    // of up to two.
    constexpr int kWidth = 80, kHeight = 64, kFrames = 9;
    // The seam lies outside the encoder instance, so it is set before creation and cleared again
    // below; otherwise the warp points would leak into later encodes.
    encoder_test_seams.warp_points = s.warp ? fixed_warp : nullptr;
    PluginLog log;
    querying_log = &log;
    EncoderPlugin plugin{capture_plugin, &log};
    EncoderCreateParams p = create_params(kWidth, kHeight);
    p.max_bvop_run = s.max_bvop_run;
    p.stream_flags = stream_flags;
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    Hashes h;
    {
        // The inner block destroys the encoder, and so delivers CLOSE, while log and plugin still
        // exist and before the shared pointers are reset.
        EncoderRun run(p);
        EXPECT_EQ(run.create_result(), 0);
        for (int i = 0; i < kFrames; ++i) {
            // Frame n shows the scene at (x + 3n, y - n), so the last one, n = 8, is displaced by
            // (24, -8). The default seed keeps the noise the same in every run.
            Picture pic = moving_picture(kWidth, kHeight, i, 3, -1);
            EncoderFrameParams f = frame_params(s.quantiser);
            f.layer_flags = s.layer_flags;
            f.picture_flags = s.picture_flags;
            f.search_flags = s.search_flags;
            EXPECT_GE(run.encode(&pic, f), 0);
        }
        // Held frames are written only by these flushes, so the stream is hashed after them. They
        // pass default parameters, without the row's flags.
        run.drain(frame_params());
        h.stream = fnv1a(kFnvStart, run.stream());
    }
    encoder_test_seams.warp_points = nullptr;
    querying_log = nullptr;
    h.pictures = kFnvStart;
    // A missing report would otherwise show only as a different hash, with no hint of the cause.
    EXPECT_EQ(log.frames.size(), size_t(kFrames));
    // The map is walked in ascending frame number, so the hash does not depend on the order of the
    // POST_FRAME calls.
    for (const auto &[number, frame] : log.frames) h.pictures = fnv1a(h.pictures, frame.picture);
    return h;
}

TEST(FixedEncode, StreamsAndReconstructionsAreTheRecordedOnes) {
    const uint32_t sse2 = CPUFLAG_MMX | CPUFLAG_SSE2;
    // Both bits are required: a processor with MMX alone leaves a masked value unequal to sse2,
    // and the second encode is skipped.
    const bool has_sse2 = (probed_features() & sse2) == sse2;
    for (const FixedSet &s : kSets)
        for (const auto &[kind, flags, expected] : {std::tuple{"precise", 0u, s.precise},
                                                    std::tuple{"setting's", STREAM_FLAG_SETTING_IDCT, s.setting}}) {
            SCOPED_TRACE(testing::Message() << s.name << ", " << kind);
            // Needed in every round, because the SSE2 encode of the round before leaves its
            // kernels selected.
            init_forced(0);
            const Hashes plain = encode_fixed(s, flags);
            EXPECT_EQ(plain.stream, expected.plain_stream);
            EXPECT_EQ(plain.pictures, expected.plain_pictures);
            // Starts out as the recorded values, so a line printed on a machine without SSE2 keeps
            // the table's SSE2 hashes.
            Hashes simd{expected.sse2_stream, expected.sse2_pictures};
            if (has_sse2) {
                init_forced(sse2);
                simd = encode_fixed(s, flags);
                // MMX registers share storage with the x87 ones, so their state is cleared before
                // later floating-point code runs.
                clear_simd_state();
                EXPECT_EQ(simd.stream, expected.sse2_stream);
                EXPECT_EQ(simd.pictures, expected.sse2_pictures);
            }
            // HasFailure covers the whole test so far, so after the first mismatch every later row
            // is printed too, matching or not.
            if (HasFailure())
                std::printf("    %s, %s: {0x%016llXull, 0x%016llXull, 0x%016llXull, 0x%016llXull}\n", s.name, kind,
                            (unsigned long long)plain.stream, (unsigned long long)plain.pictures,
                            (unsigned long long)simd.stream, (unsigned long long)simd.pictures);
        }
    // Leaves the plain kernels selected for the tests that follow in this process.
    init_forced(0);
}

} // namespace
} // namespace qelt::test
