// Fixed encodes: one sequence coded with a table of tool sets gives the
// stream and the reconstruction recorded for it, in the plain setting and in
// the SSE2 one. A change that is meant to leave the encoder's output alone
// shows here when it does not; a change of the output updates the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "encoder/encoder.h"
#include "encoder/encoder_support.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

// Guards the encoder's exact output by hashing. For each row of the table the test selects a CPU
// setting, encodes the same synthetic panning sequence, and compares two 64-bit hashes: one of the
// bytes written, one of the reconstructed pictures that the capturing plugin records. A mismatch
// in the stream alone points at the bitstream writing, while one in the pictures means the coding
// itself changed. The CPU setting, the warp hook and the querying log are globals, so they are set
// before an encoder is created and put back afterwards.
struct FixedSet {
    const char *name;
    int max_bvop_run;
    uint32_t layer_flags, picture_flags, search_flags;
    int quantiser;
    bool warp; // warp points through the seam
    // Hashes of the stream and of the reconstructions, plain and SSE2.
    struct {
        uint64_t plain_stream, plain_pictures, sse2_stream, sse2_pictures;
    } expected;
};

constexpr uint32_t kHalf = SEARCH_HALF_REFINE_16;
constexpr uint32_t kQuarterFour =
    SEARCH_HALF_REFINE_16 | SEARCH_HALF_REFINE_8 | SEARCH_QUARTER_REFINE_16 | SEARCH_QUARTER_REFINE_8 |
    SEARCH_BLOCKS_8 | SEARCH_CHROMA_P;
// Extra bits that are ORed onto kHalf or kQuarterFour, never used alone. The gated set passes the
// quarter-sample bits too, although its layer flags leave quarter-sample coding off.
constexpr uint32_t kRdSearch = SEARCH_RD_HALF_REFINE_16 | SEARCH_RD_HALF_REFINE_8 | SEARCH_RD_QUARTER_REFINE_16 |
                               SEARCH_RD_QUARTER_REFINE_8 | SEARCH_RD_CHECK_PREDICTOR;

// The hashes hold only for the size, frame count and motion fixed in encode_fixed. A new row can
// start with arbitrary hashes: its failing run prints the computed values in this same order.
const FixedSet kSets[] = {
    {"plain", 0, 0, 0, 0, 8, false,
     {0x6CF1748D5E258362ull, 0x8DCCD8661EE78DDEull, 0x070DADDCA8746292ull, 0x17BF21352C67EC68ull}},
    {"half_sample", 0, 0, PICTURE_FLAG_HALF_PEL, kHalf, 4, false,
     {0xE78BABC2EAEC010Eull, 0x434BE19DB04C78A5ull, 0x64BB235EF3F3178Bull, 0x372659F90CE665C9ull}},
    {"quarter_four_vectors_b_frames", 2, LAYER_FLAG_QUARTER_PEL, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FOUR_VECTORS,
     kQuarterFour, 5, false,
     {0x95F92BD7E05262BEull, 0xA6B02EC0F1587526ull, 0x49F0A2190F2541DAull, 0xE994A35D88025496ull}},
    {"mpeg_trellis_acpred_by_bits", 1, LAYER_FLAG_MPEG_QUANT,
     PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_TRELLIS | PICTURE_FLAG_ACPRED_BY_BITS, kHalf, 3, false,
     {0x43AB0953D472A92Full, 0x4E5D358FDF38E2AEull, 0x347EC10DAEC27D7Full, 0x54D1BD1586FA6E2Dull}},
    {"interlaced", 1, LAYER_FLAG_INTERLACED,
     PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_ALTERNATE_SCAN | PICTURE_FLAG_TOP_FIELD_FIRST, kHalf, 4, false,
     {0x961256D42AA36175ull, 0xC6FCFD0192C5859Bull, 0xE7F0C02F806AF7B0ull, 0xF4BAD598A43B7C66ull}},
    {"global_motion_quarter", 1, LAYER_FLAG_GMC | LAYER_FLAG_QUARTER_PEL, PICTURE_FLAG_HALF_PEL, kQuarterFour, 4, true,
     {0x8BA6DF375741748Dull, 0x2A1CB83CB5DE908Cull, 0xCE23F81769E364F4ull, 0xDB070F52E86A69A6ull}},
    {"greyscale_b_frames", 2, 0, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_GREYSCALE, kHalf, 4, false,
     {0x7A073642E043A118ull, 0x4B65FE08927DF711ull, 0x3A4EB39934FCE48Aull, 0xAC1911732912F892ull}},
    {"rate_distortion", 1, LAYER_FLAG_QUARTER_PEL,
     PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FOUR_VECTORS | PICTURE_FLAG_RD_DECISION | PICTURE_FLAG_RD_BVOP,
     kQuarterFour | kRdSearch, 4, false,
     {0x0E7676361EF9579Cull, 0xDE5946C135EA5339ull, 0xD1C2F919A2A900EBull, 0xE2B1DBB3CE275969ull}},
    {"rate_distortion_gated", 1, 0, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_RD_DECISION_GATED, kHalf | kRdSearch, 5,
     false, {0x125F90CEA831A5A3ull, 0x281202F9BF28A3D7ull, 0x449E12AE6F858918ull, 0x8A84360419112B68ull}},
    {"flat_content", 1, 0, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FLAT_CONTENT, kHalf | SEARCH_STATIC_NEIGHBOURS, 6,
     false, {0x5C53814768B3FD02ull, 0x83C8142E588B491Dull, 0x2FF556F1FC35203Aull, 0x59B963067979EF14ull}},
};

// FNV-1a with the running hash passed in, so hashing several buffers in turn equals hashing their
// concatenation. The product wraps modulo 2^64, and an empty buffer returns h unchanged.
uint64_t fnv1a(uint64_t h, const std::vector<uint8_t> &bytes) {
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}
constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;

// Ignores the instance and the frame, so every call supplies the same three points.
int fixed_warp(EncoderInstance *, EncoderFrame *, WarpPoint points[3]) {
    points[0] = {3, -2};
    points[1] = {-4, 2};
    points[2] = {1, 3};
    return 1;
}

struct Hashes {
    uint64_t stream = 0, pictures = 0;
};

Hashes encode_fixed(const FixedSet &s) {
    constexpr int kWidth = 80, kHeight = 64, kFrames = 9;
    encoder_test_seams.warp_points = s.warp ? fixed_warp : nullptr;
    PluginLog log;
    // Must be set before the encoder is created: QUERY comes before OPEN and carries no pointer to
    // the log.
    querying_log = &log;
    EncoderPlugin plugin{capture_plugin, &log};
    EncoderCreateParams p = create_params(kWidth, kHeight);
    p.max_bvop_run = s.max_bvop_run;
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    Hashes h;
    {
        EncoderRun run(p);
        EXPECT_EQ(run.create_result(), 0);
        for (int i = 0; i < kFrames; ++i) {
            Picture pic = moving_picture(kWidth, kHeight, i, 3, -1);
            EncoderFrameParams f = frame_params(s.quantiser);
            f.layer_flags = s.layer_flags;
            f.picture_flags = s.picture_flags;
            f.search_flags = s.search_flags;
            // A call that only holds back a B-frame writes nothing and returns 0, so 0 passes
            // here.
            EXPECT_GE(run.encode(&pic, f), 0);
        }
        // Writes the B-frames still held and brings out the last reference's report; without it
        // the stream and the frame count below could fall short.
        run.drain(frame_params());
        h.stream = fnv1a(kFnvStart, run.stream());
    }
    encoder_test_seams.warp_points = nullptr;
    querying_log = nullptr;
    h.pictures = kFnvStart;
    EXPECT_EQ(log.frames.size(), size_t(kFrames));
    // The map iterates by frame number, so the hash does not depend on the order in which B-frames
    // were coded.
    for (const auto &[number, frame] : log.frames) h.pictures = fnv1a(h.pictures, frame.picture);
    return h;
}

TEST(FixedEncode, StreamsAndReconstructionsAreTheRecordedOnes) {
    const uint32_t sse2 = CPUFLAG_MMX | CPUFLAG_SSE2;
    // Both bits are required; a CPU reporting only MMX skips the second encode.
    const bool has_sse2 = (probed_features() & sse2) == sse2;
    for (const FixedSet &s : kSets) {
        SCOPED_TRACE(s.name);
        // Needed on every pass, since the previous one may have left SSE2 selected.
        init_forced(0);
        const Hashes plain = encode_fixed(s);
        EXPECT_EQ(plain.stream, s.expected.plain_stream);
        EXPECT_EQ(plain.pictures, s.expected.plain_pictures);
        // Starts from the recorded values, so without SSE2 a printed row keeps them instead of
        // showing zeros.
        Hashes simd{s.expected.sse2_stream, s.expected.sse2_pictures};
        if (has_sse2) {
            init_forced(sse2);
            simd = encode_fixed(s);
            clear_simd_state();
            EXPECT_EQ(simd.stream, s.expected.sse2_stream);
            EXPECT_EQ(simd.pictures, s.expected.sse2_pictures);
        }
        // HasFailure covers the whole test so far: if the third set fails, the rows after it are
        // printed too, even when they match.
        if (HasFailure())
            std::printf("    %s: {0x%016llXull, 0x%016llXull, 0x%016llXull, 0x%016llXull}\n", s.name,
                        (unsigned long long)plain.stream, (unsigned long long)plain.pictures,
                        (unsigned long long)simd.stream, (unsigned long long)simd.pictures);
    }
    init_forced(0);
}

} // namespace
} // namespace qelt::test
