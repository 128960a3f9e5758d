// Deblocking lines, post-processing, film noise, brightness and the
// process-wide pseudo-random sequence.
#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/runtime_rand.h"
#include "picture/postproc.h"
#include "picture_fixture.h"
#include "qelt.h"
#include "support/compared_slots.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::TestPicture;

// Checks the post-processing code against hand-worked sample values, from single deblocked lines
// up to whole frames run through postproc_frame. Tests that need filter state take it from here,
// already passed through postproc_state_init, which fills the two noise tables and the per-row
// pointers into them. Calls change that state: postproc_frame stores last_quant, and film noise
// replaces one pointer per row, so a test that compares pointers has to save them before the call.
// The brightness test runs under each setting the test support offers and compares with a plain
// clamped sum.
std::unique_ptr<PostProcState> new_state() {
    auto state = std::make_unique<PostProcState>();
    postproc_state_init(state.get());
    return state;
}

// The first eight values after seed 1 are fixed numbers, so a change to the multiplier, increment
// or shift shows at once. The second half checks that reseeding restarts the sequence and that
// 100000 draws stay within 0 to RUNTIME_RAND_MAX.
TEST(RuntimeRand, FifteenBitLinearCongruentialSequence) {
    runtime_srand(1);
    const int first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int v : first) EXPECT_EQ(runtime_rand(), v);
    runtime_srand(POSTPROC_NOISE_SEED);
    const int a = runtime_rand();
    runtime_srand(POSTPROC_NOISE_SEED);
    EXPECT_EQ(runtime_rand(), a);
    for (int i = 0; i < 100000; ++i) {
        const int v = runtime_rand();
        ASSERT_TRUE(v >= 0 && v <= RUNTIME_RAND_MAX);
    }
}

// One line of ten samples across an edge that lies between index 4 and index 5, with the
// quantiser, the extra-smoothing argument and the line expected after filtering.
struct LineCase {
    const char *name;
    int line[10];
    int quant, extra;
    int want[10];
};
// The cases work in pairs around a decision. The same step from 100 to 110 is blended at quantiser
// 8 but left alone at 4, and the same uneven line changes with the extra argument at 1 but not at
// 0.
const LineCase kLines[] = {
    {"flat", {90, 90, 90, 90, 90, 90, 90, 90, 90, 90}, 8, 1, {90, 90, 90, 90, 90, 90, 90, 90, 90, 90}},
    {"default mode, extra smoothing",
     {85, 84, 86, 86, 86, 84, 70, 69, 69, 70}, 16, 1, {85, 84, 85, 86, 85, 81, 73, 69, 69, 70}},
    {"default mode, correction 0", {85, 84, 86, 86, 86, 84, 70, 69, 69, 70}, 16, 0,
     {85, 84, 86, 86, 86, 84, 70, 69, 69, 70}},
    {"clean step blended", {100, 100, 100, 100, 100, 110, 110, 110, 110, 110}, 8, 0,
     {100, 101, 101, 103, 104, 106, 108, 109, 109, 110}},
    {"step too large for the quantiser", {100, 100, 100, 100, 100, 110, 110, 110, 110, 110}, 4, 1,
     {100, 100, 100, 100, 100, 110, 110, 110, 110, 110}},
    {"small step in DC mode", {100, 100, 100, 100, 100, 104, 104, 104, 104, 104}, 6, 0,
     {100, 100, 101, 101, 102, 103, 103, 104, 104, 104}},
    {"edge correction", {10, 20, 30, 40, 50, 70, 80, 90, 100, 110}, 30, 0, {10, 20, 30, 40, 51, 69, 80, 90, 100, 110}},
    {"smoothing stops at a step above quant + 2", {10, 12, 14, 16, 18, 60, 62, 64, 66, 68}, 2, 1,
     {10, 12, 14, 15, 18, 60, 62, 64, 66, 68}},
};

// Eight equal lines across a vertical edge, then across a horizontal one.
TEST(Deblock, LineFilterCases) {
    auto state = new_state();
    for (const LineCase &c : kLines) {
        // The same line is stored eight times as rows (stride 10) and eight times as columns
        // (stride 8), so both edge directions must give identical results from one expected line.
        uint8_t rows[8][10], columns[10][8];
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 10; ++k) rows[i][k] = columns[k][i] = uint8_t(c.line[k]);
        // The pointer names the first sample after the edge, index 5. The filter works on both
        // sides of it, so five samples before the pointer must be valid memory.
        deblock_v_edge(state.get(), &rows[0][5], 10, c.quant, c.extra);
        deblock_h_edge(state.get(), &columns[5][0], 8, c.quant, c.extra);
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 10; ++k) {
                EXPECT_EQ(rows[i][k], c.want[k]) << c.name << " line " << i << " sample " << k;
                EXPECT_EQ(columns[k][i], c.want[k]) << c.name << " line " << i << " sample " << k;
            }
    }
}

TEST(Deblock, EachLineIsFilteredOnItsOwn) {
    auto state = new_state();
    uint8_t rows[8][10];
    // Even lines are flat at 90 and odd lines carry the step from 100 to 110. A decision taken
    // once for the whole block would either blend nothing or treat both kinds alike.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 10; ++k) rows[i][k] = uint8_t(i % 2 ? (k < 5 ? 100 : 110) : 90);
    deblock_v_edge(state.get(), &rows[0][5], 10, 8, 0);
    EXPECT_EQ(rows[0][4], 90);
    // 104 and 106 are the two middle samples of the "clean step blended" case, reached here
    // although the neighbouring lines are flat.
    EXPECT_EQ(rows[1][4], 104);
    EXPECT_EQ(rows[1][5], 106);
    // Both tables are indexed by a difference plus 255. Entries 253 to 257 therefore stand for -2
    // to 2, of which only -1, 0 and 1 count as small, and abs_table[250] is the magnitude of -5.
    PostProcState tables{};
    postproc_init_lookup_tables(&tables);
    EXPECT_EQ(std::vector<int>(tables.small_diff + 253, tables.small_diff + 258), (std::vector<int>{0, 1, 1, 1, 0}));
    EXPECT_EQ(tables.abs_table[0], 255);
    EXPECT_EQ(tables.abs_table[510], 255);
    EXPECT_EQ(tables.abs_table[250], 5);
}

TEST(FilmNoise, TablesAreTheSameForEveryInstance) {
    auto a = new_state();
    // Moves the shared generator on between the two initialisations, so equal tables show that the
    // result does not depend on where the sequence stood.
    for (int i = 0; i < 1000; ++i) runtime_rand();
    auto b = new_state();
    EXPECT_TRUE(std::equal(a->noise_strong, a->noise_strong + 4096, b->noise_strong));
    EXPECT_TRUE(std::equal(a->noise_weak, a->noise_weak + 4096, b->noise_weak));
    for (int r = 0; r < POSTPROC_NOISE_ROWS; ++r)
        for (int j = 0; j < 6; ++j) {
            // The row pointers point into their own instance's tables, so addresses differ between
            // a and b and only offsets can be compared. Slots 0 to 2 belong to the strong table, 3
            // to 5 to the weak one.
            ASSERT_EQ(a->noise_rows[r][j] - (j < 3 ? a->noise_strong : a->noise_weak),
                      b->noise_rows[r][j] - (j < 3 ? b->noise_strong : b->noise_weak));
            // A start of at most 1023 plus the 3072 columns that get noise ends at index 4094,
            // inside the 4096 entries.
            ASSERT_LE(a->noise_rows[r][j] - (j < 3 ? a->noise_strong : a->noise_weak), 0x3FF);
        }
    auto [smin, smax] = std::minmax_element(a->noise_strong, a->noise_strong + 4096);
    auto [wmin, wmax] = std::minmax_element(a->noise_weak, a->noise_weak + 4096);
    // Three entries are added per sample, so a bound of 42 keeps the sum within 126 either way,
    // which still fits a signed byte.
    EXPECT_GE(*smin, -42);
    EXPECT_LE(*smax, 42);
    EXPECT_GE(*wmin, -42);
    EXPECT_LE(*wmax, 42);
    EXPECT_LT(*smin, *wmin); // the strong table spreads wider
    EXPECT_GT(*smax, *wmax);
}

// Sample 100 with noise 10 gives 107; 200 (signed -56) gives 195.
TEST(FilmNoise, NoiseScalesWithTheSignedSample) {
    auto state = new_state();
    // Each column adds up to 10 in the first half and -10 in the second, which gives the total
    // noise per sample without involving the random tables.
    int8_t three[3][8] = {{3, 3, 3, 3, -3, -3, -3, -3}, {3, 3, 3, 3, -3, -3, -3, -3}, {4, 4, 4, 4, -4, -4, -4, -4}};
    for (int j = 0; j < 3; ++j) state->noise_rows[0][j] = three[j];
    // The change is (signed sample * noise) >> 7, rounding down. 200 counts as -56, so -560 >> 7
    // is -5 and gives 195; 128 counts as -128, so 1280 >> 7 is 10 and gives 138.
    const uint8_t src[8] = {100, 200, 0, 255, 100, 200, 127, 128};
    uint8_t dst[8];
    postproc_add_film_noise(state.get(), dst, src, 8, 8, 1, 0, 5);
    EXPECT_EQ(std::vector<int>(dst, dst + 8), (std::vector<int>{107, 195, 0, 254, 92, 204, 117, 138}));
    EXPECT_GE(state->noise_rows[0][0], state->noise_strong); // slot 0 of the strong pointers refreshed
    EXPECT_LE(state->noise_rows[0][0], state->noise_strong + 0x3F8);
    // Only one of the three pointers is replaced per call, so slot 1 still names the local array.
    EXPECT_EQ(state->noise_rows[0][1], three[1]);
}

// The quantiser sits 4 bytes into a 16-byte record, so code reading it through quantiser_map has
// to step by the record size from one macroblock to the next.
struct Record {
    int32_t other;
    int32_t quantiser;
    int64_t padding;
};

TEST(PostProc, NothingButTheQuantiserWithoutFlags) {
    auto state = new_state();
    TestPicture pic(32, 32);
    pic.randomise(4);
    const auto before = pic.planes();
    Record mbs[4] = {{0, 7, 0}, {0, 9, 0}, {0, 9, 0}, {0, 9, 0}};
    // With the last argument at 1 last_quant keeps its initial 0. With 0 it takes the 7 of
    // macroblock 0, not the 9 of the others, and neither call may touch a sample.
    postproc_frame(state.get(), &pic.img, int(pic.pw), quantiser_map(mbs), 2, 2, 2, 0, 0, 0, 1);
    EXPECT_EQ(state->last_quant, 0);
    postproc_frame(state.get(), &pic.img, int(pic.pw), quantiser_map(mbs), 2, 2, 2, 0, 0, 0, 0);
    EXPECT_EQ(state->last_quant, 7);
    EXPECT_EQ(pic.planes(), before);
}

// A vertical step at column 8 lies on an edge of macroblock 0: its
// quantiser decides whether the step is blended.
TEST(PostProc, DeblockingTakesTheQuantiserOfTheMacroblock) {
    auto state = new_state();
    for (auto [quant, blended] : {std::pair{8, true}, {4, false}}) {
        TestPicture pic(32, 32);
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c) pic.y(r, c) = c < 8 ? 100 : 110;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) pic.u(r, c) = c < 8 ? 50 : 60;
        // Only the upper macroblock row gets the quantiser under test. The lower row has 1, for
        // which a step of 10 is too large, so its samples must stay as they are.
        Record mbs[4] = {{0, quant, 0}, {0, quant, 0}, {0, 1, 0}, {0, 1, 0}};
        postproc_frame(state.get(), &pic.img, int(pic.pw), quantiser_map(mbs), 2, 2, 2, DECODE_DEBLOCK_LUMA, 0, 0,
                       0);
        // These are columns 4 to 11, the same values as indices 1 to 8 of the "clean step blended"
        // case.
        const std::vector<int> want = blended ? std::vector<int>{101, 101, 103, 104, 106, 108, 109, 109}
                                              : std::vector<int>{100, 100, 100, 100, 110, 110, 110, 110};
        for (int r : {0, 15}) {
            std::vector<int> got;
            for (int c = 4; c < 12; ++c) got.push_back(pic.y(r, c));
            EXPECT_EQ(got, want) << "quant " << quant << " row " << r;
        }
        EXPECT_EQ(pic.y(16, 7), 100); // row 16 belongs to macroblock 2 (quantiser 1)
        EXPECT_EQ(pic.u(0, 7), 50);   // chroma not asked for
        postproc_frame(state.get(), &pic.img, int(pic.pw), quantiser_map(mbs), 2, 2, 2, DECODE_DEBLOCK_CHROMA, 0, 0,
                       0);
        // the chroma edge at column 8 belongs to macroblock 1
        EXPECT_EQ(pic.u(0, 7), blended ? 54 : 50);
        // The chroma step is the luma one shifted down by 50, so 104 and 106 become 54 and 56.
        EXPECT_EQ(pic.u(0, 8), blended ? 56 : 60);
    }
}

TEST(PostProc, FilmNoiseTableAndPointerByQuantiserAndFrame) {
    // Quantiser 4 selects the weak table, whose pointers start at slot 3, and 5 selects the strong
    // one at slot 0, so the pair marks the switch between them.
    for (auto [quant, first] : {std::pair{4, 3}, {5, 0}}) {
        auto state = new_state();
        TestPicture pic(16, 16);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) pic.y(r, c) = 100;
        int8_t *before[16][6];
        // The call reads through these pointers and then replaces some of them, so the expected
        // noise can only be worked out from a copy taken beforehand.
        for (int r = 0; r < 16; ++r) std::copy_n(state->noise_rows[r], 6, before[r]);
        Record mb{0, quant, 0};
        postproc_frame(state.get(), &pic.img, int(pic.pw), quantiser_map(&mb), 1, 1, 1, DECODE_FILM_NOISE, 0, 7, 0);
        const int8_t *table = first == 3 ? state->noise_weak : state->noise_strong;
        for (int r = 0; r < 16; ++r) {
            for (int c = 0; c < 16; ++c) {
                const int n = before[r][first][c] + before[r][first + 1][c] + before[r][first + 2][c];
                // With the sum limited to 126 either way, a sample of 100 lands between 1 and 198,
                // so no clamping enters the formula.
                ASSERT_EQ(pic.y(r, c), 100 + ((100 * n) >> 7)) << quant << " " << r << "," << c;
            }
            for (int j = 0; j < 6; ++j) {
                if (j == first + 1) { // frame 7: slot 1 of the chosen three
                    EXPECT_GE(state->noise_rows[r][j], table);
                    EXPECT_LE(state->noise_rows[r][j], table + 0x3F8);
                    // A refreshed pointer starts on a multiple of 8, from 0 up to 0x3F8.
                    EXPECT_EQ((state->noise_rows[r][j] - table) % 8, 0);
                } else {
                    EXPECT_EQ(state->noise_rows[r][j], before[r][j]) << r << " " << j;
                }
            }
        }
    }
}

// Beyond the 3072 rows and columns of the tables the picture is unchanged.
TEST(PostProc, FilmNoiseStopsAtTheTables) {
    auto state = new_state();
    Record mb{0, 10, 0};
    {
        TestPicture wide(3100, 16);
        for (int r = 0; r < 16; ++r) std::fill_n(&wide.y(r, 0), 3104, 100);
        // 194 macroblocks are 3104 samples, 32 more than the tables serve. One record stands for
        // all of them, so the call relies on film noise using the quantiser of the first
        // macroblock.
        postproc_frame(state.get(), &wide.img, int(wide.pw), quantiser_map(&mb), 194, 1, 0, DECODE_FILM_NOISE, 0, 0,
                       0);
        for (int r = 0; r < 16; ++r)
            for (int c = 3072; c < 3104 + 64; ++c) ASSERT_EQ(wide.y(r, c), c < 3104 ? 100 : 0) << r << "," << c;
        // Shows that noise was applied to the columns within reach; otherwise the checks above
        // would also pass on a call that did nothing.
        EXPECT_TRUE(std::any_of(&wide.y(3, 0), &wide.y(3, 3072), [](uint8_t p) { return p != 100; }));
    }
    TestPicture tall(16, 3100);
    for (int r = 0; r < 3104; ++r) std::fill_n(&tall.y(r, 0), 16, 100);
    postproc_frame(state.get(), &tall.img, int(tall.pw), quantiser_map(&mb), 1, 194, 0, DECODE_FILM_NOISE, 0, 0, 0);
    for (int r = 3072; r < 3104; ++r)
        for (int c = 0; c < 16; ++c) ASSERT_EQ(tall.y(r, c), 100);
    // The destination starts at 0, so finding 100 past column 3072 proves the remaining samples
    // are copied from the source, not skipped.
    std::vector<uint8_t> src(3100 * 2, 100), dst(3100 * 2, 0);
    postproc_add_film_noise(state.get(), dst.data(), src.data(), 3100, 3100, 2, 1, 2);
    EXPECT_TRUE(std::all_of(dst.begin() + 3072, dst.begin() + 3100, [](uint8_t p) { return p == 100; }));
}

TEST(PostProc, BrightnessIsTheLastStep) {
    auto state = new_state();
    TestPicture pic(16, 16);
    for (int r = 0; r < 16; ++r) std::fill_n(&pic.y(r, 0), 16, 200);
    Record mb{0, 10, 0};
    // An offset of 100 works without any flag. 200 + 100 is clamped to 255, and the sample just
    // right of the picture keeps its 0.
    postproc_frame(state.get(), &pic.img, int(pic.pw), quantiser_map(&mb), 1, 1, 1, 0, 100, 0, 0);
    EXPECT_EQ(pic.y(15, 15), 255);
    EXPECT_EQ(pic.y(0, 16), 0);
}

// The variable exists for the call in its initialiser, which runs before main starts the tests.
[[maybe_unused]] const bool kCompared = test::compare_slots({"adjust_brightness"});

TEST(Brightness, EveryVariantGivesThePlainResultForAnyOffset) {
    const int offsets[] = {INT_MIN, -300, -255, -129, -128, -20, -1, 0, 1, 100, 127, 128, 200, 255, 256, INT_MAX};
    test::for_each_setting([&](const test::Setting &s) {
        test::TestRandom rnd(2);
        for (int width : {1, 15, 16, 17, 31, 32, 33, 40}) {
            for (int offset : offsets) {
                alignas(16) uint8_t plane[3][64];
                rnd.fill(&plane[0][0], sizeof plane);
                uint8_t before[3][64];
                std::copy_n(&plane[0][0], sizeof plane, &before[0][0]);
                adjust_brightness(&plane[0][0], 64, width, 3, offset);
                clear_mmx_state();
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < width; ++c) {
                        // The sum is formed in 64 bits because a sample plus INT_MAX would
                        // overflow an int.
                        const int64_t want = std::clamp<int64_t>(int64_t(before[r][c]) + offset, 0, 255);
                        ASSERT_EQ(plane[r][c], want) << s.name << " offset " << offset << " width " << width;
                    }
                    // A variant may write past the width up to the next multiple of 32, so only
                    // columns from there on must be untouched. At width 17 that is column 32; at
                    // 33 nothing is left to check.
                    for (int c = (width + 31) & ~31; c < 64; ++c) ASSERT_EQ(plane[r][c], before[r][c]) << s.name;
                }
            }
        }
        alignas(16) uint8_t row[32] = {10, 250, 200};
        adjust_brightness(row, 32, 3, 1, -20);
        EXPECT_EQ(row[0], 0);
        EXPECT_EQ(row[1], 230);
        // A width of zero or a negative height must do nothing: sample 1 stays at 230, where a
        // brightened one would be 255.
        adjust_brightness(row, 32, 0, 1, 50);
        adjust_brightness(row, 32, 3, -1, 50);
        clear_mmx_state();
        EXPECT_EQ(row[1], 230);
    });
}

} // namespace
} // namespace qelt
