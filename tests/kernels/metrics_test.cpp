/*
 * Runs each block-comparison kernel through its dispatch slot under a series of CPU settings and
 * checks the result against worked values or against the plain C form. The slots are function
 * pointers that for_each_variant_setting changes between calls of the lambda it is given, so a
 * test calls them by name inside that lambda and compares them with names such as sad16_c to learn
 * which form is in place. Other tests pin down what differs between forms, such as early stops and
 * 16-bit wrapping, and the last one checks which form a forced flag word selects.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "core/dispatch.h"
#include "kernels/metrics/metrics.h"
#include "qelt.h"
#include "support/compared_slots.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using namespace test;

using Block16 = std::array<uint8_t, 256>;

Block16 filled(uint8_t v) {
    Block16 b;
    b.fill(v);
    return b;
}

// Fills a 16x16 block from its raster index, so i / 16 is the row and i % 16 the column. The
// parameter is a plain function pointer, so a lambda passed here must not capture.
Block16 generated(uint8_t (*sample)(int i)) {
    Block16 b;
    for (int i = 0; i < 256; ++i) b[i] = sample(i);
    return b;
}

TEST(Metrics, WorkedValuesInEverySetting) {
    alignas(16) const Block16 u = generated([](int i) { return uint8_t((i / 5) ^ 5); });
    // The cast wraps: from i = 245 on, i + 11 passes 255 and the samples restart at 0, which puts
    // a sharp edge inside the last row.
    alignas(16) const Block16 v = generated([](int i) { return uint8_t(i + 11); });
    alignas(16) const Block16 w = generated([](int i) { return uint8_t(i ^ 0x76); });
    alignas(16) const Block16 zero = filled(0), one = filled(1), mid = filled(128), full = filled(255);
    alignas(16) const Block16 halves = generated([](int i) { return uint8_t(i < 128 ? 255 : 0); });
    alignas(16) const Block16 one_dark = generated([](int i) { return uint8_t(i == 77 ? 0 : 255); });
    alignas(16) int16_t high[64], low[64];
    std::fill_n(high, 64, int16_t(2047));
    std::fill_n(low, 64, int16_t(-2048));

    // The call is kept as a closure, not as a stored result or slot pointer, so each run reads the
    // slot as the current setting left it. The blocks are captured by reference and must outlive
    // the table.
    struct Case {
        const char *what;
        uint32_t expected;
        std::function<uint32_t()> run;
    };
    // The extremes follow from the block sizes: 256 * 255 = 65280 for 16x16 and 64 * 255 = 16320
    // for 8x8. The two-reference forms average with rounding up, (0 + 255 + 1) / 2 = 128, which
    // matches mid exactly, and (0 + 1 + 1) / 2 = 1 gives 256 over the block. For dev16 with one
    // dark sample the mean is 254, so 255 samples differ by 1 and one by 254, 509 in total. The
    // largest 16-bit case is 64 * 4095 * 4095 = 1073217600, which still fits in 32 bits.
    const Case cases[] = {
        {"sad8 u v", 3776, [&] { return sad8(u.data(), v.data(), 16); }},
        {"sad16 u v", 27214, [&] { return sad16(u.data(), v.data(), 16, 0xFFFFFFFFu); }},
        {"sad16bi u v w", 26274, [&] { return sad16bi(u.data(), v.data(), w.data(), 16); }},
        {"dev16 u", 3344, [&] { return dev16(u.data(), 16); }},
        {"sad16 identical", 0, [&] { return sad16(u.data(), u.data(), 16, 0xFFFFFFFFu); }},
        {"sad8 identical", 0, [&] { return sad8(v.data(), v.data(), 16); }},
        {"sad16 255 0", 65280, [&] { return sad16(full.data(), zero.data(), 16, 0xFFFFFFFFu); }},
        {"sad16 0 255", 65280, [&] { return sad16(zero.data(), full.data(), 16, 0xFFFFFFFFu); }},
        {"sad8 255 0", 16320, [&] { return sad8(full.data(), zero.data(), 16); }},
        {"sad8 0 255", 16320, [&] { return sad8(zero.data(), full.data(), 16); }},
        {"sad16bi mean rounds up", 0, [&] { return sad16bi(mid.data(), zero.data(), full.data(), 16); }},
        {"sad16bi mean of 0 and 1", 256, [&] { return sad16bi(zero.data(), zero.data(), one.data(), 16); }},
        {"sad8_bidir mean rounds up", 0, [&] { return sad8_bidir(mid.data(), zero.data(), full.data(), 16); }},
        {"sad8_bidir 255 against 0", 16320, [&] { return sad8_bidir(full.data(), zero.data(), zero.data(), 16); }},
        {"sad16_split 255 0", 65280,
         [&] {
             // The kernel needs room for four quarter sums, but this case checks the returned
             // total alone; the quarters have their own test below.
             int32_t out[4];
             return sad16_split(full.data(), zero.data(), 16, out);
         }},
        {"dev16 flat", 0, [&] { return dev16(mid.data(), 16); }},
        {"dev16 flat 255", 0, [&] { return dev16(full.data(), 16); }},
        {"dev16 halves", 32640, [&] { return dev16(halves.data(), 16); }},
        {"dev16 one dark sample", 509, [&] { return dev16(one_dark.data(), 16); }},
        {"sse8_8bit 255 0", 4161600, [&] { return sse8_8bit(full.data(), zero.data(), 16); }},
        {"sse8_8bit identical", 0, [&] { return sse8_8bit(u.data(), u.data(), 16); }},
        {"sse8_16bit 2047 -2048", 1073217600, [&] { return sse8_16bit(high, low, 16); }},
        {"sse8_16bit identical", 0, [&] { return sse8_16bit(low, low, 16); }},
    };
    for_each_variant_setting([&](const Setting &s) {
        for (const Case &c : cases) EXPECT_EQ(c.run(), c.expected) << c.what << " in " << s.name;
    });
}

// The plain form compares its running sum with the bound after each row and returns the partial
// sum once the bound is reached. The other forms ignore the bound and return the full sum, so a
// caller may rely on neither a partial nor a complete value when the result is not below the
// bound.
TEST(Metrics, Sad16BoundStopsOnlyThePlainForm) {
    alignas(16) Block16 cur, ref;
    TestRandom rng(3);
    rng.fill(cur.data(), 256);
    rng.fill(ref.data(), 256);
    const uint32_t full = sad16_c(cur.data(), ref.data(), 16, 0xFFFFFFFFu);
    uint32_t first_row = 0, two_rows = 0;
    for (int x = 0; x < 16; ++x) first_row += uint32_t(std::abs(cur[x] - ref[x]));
    for (int x = 16; x < 32; ++x) two_rows += uint32_t(std::abs(cur[x] - ref[x]));
    two_rows += first_row;

    EXPECT_EQ(sad16_c(cur.data(), ref.data(), 16, 0), first_row);
    // One row gives first_row, which is just below the bound, so the scan goes on and stops after
    // the second row. A bound of 0 is reached by any sum, which is why the call above ends after
    // one row.
    EXPECT_EQ(sad16_c(cur.data(), ref.data(), 16, first_row + 1), two_rows);
    EXPECT_EQ(sad16_c(cur.data(), ref.data(), 16, full), full);
    for_each_variant_setting([&](const Setting &s) {
        // This leaves the lambda for the current setting only; the remaining settings still run.
        // The plain form would return partial sums for the small bounds below.
        if (sad16 == sad16_c) return;
        for (uint32_t best : {0u, first_row + 1, full, full - 1})
            EXPECT_EQ(sad16(cur.data(), ref.data(), 16, best), full) << s.name << " best " << best;
    });
}

TEST(Metrics, SplitKernelsStoreQuartersInRasterOrder) {
    // Each quarter of cur differs from ref by its own amount.
    alignas(16) uint8_t cur[32 * 32], ref[32 * 32] = {};
    // The 4 * term alternates every 8 columns, so it separates left from right inside a 16x16
    // block, while the x >= 16 and y >= 16 terms separate the quarters of the 32x32 block. With
    // ref all zero, each difference equals the sample itself.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) cur[y * 32 + x] = uint8_t(1 + (x >= 16) + 2 * (y >= 16) + 4 * ((x & 8) != 0));
    for_each_variant_setting([&](const Setting &s) {
        int32_t out[4];
        // 16x16 at the top left: quarters of value 1, 5, 1, 5.
        EXPECT_EQ(sad16_split(cur, ref, 32, out), 64u * 12) << s.name;
        // Each 8x8 quarter has 64 samples: 64 * 1 = 64 on the left and 64 * 5 = 320 on the right.
        // A kernel that stored its quarters column by column would give 64, 64, 320, 320.
        EXPECT_EQ((std::array<int32_t, 4>{out[0], out[1], out[2], out[3]}),
                  (std::array<int32_t, 4>{64, 320, 64, 320}))
            << s.name;
        // 32x32: quarters of values 1 and 5, 2 and 6, 3 and 7, 4 and 8.
        EXPECT_EQ(sad32_split(cur, ref, 32, out), 4608u) << s.name;
        // A 16x16 quarter holds 128 samples of each of its two values, so the first is 128 * (1 +
        // 5) = 768 and the last 128 * (4 + 8) = 1536. The four add up to the returned 4608.
        EXPECT_EQ((std::array<int32_t, 4>{out[0], out[1], out[2], out[3]}),
                  (std::array<int32_t, 4>{768, 1024, 1280, 1536}))
            << s.name;
    });
}

TEST(Metrics, MeanRemovedSad) {
    alignas(16) Block16 ref, cur;
    TestRandom rng(5);
    // The range leaves room for the later offsets of -1 to +3, so no sample of cur wraps and the
    // differences are exactly the ones written.
    for (int i = 0; i < 256; ++i) ref[i] = uint8_t(rng.range(1, 250));

    for (int i = 0; i < 256; ++i) cur[i] = uint8_t(ref[i] + 3);
    EXPECT_EQ(sad16_mean_removed(cur.data(), ref.data(), 16, 0xFFFFFFFFu), 0u);

    cur = ref;
    cur[100] = uint8_t(ref[100] - 1); // the mean difference truncates to 0
    // The difference sum is -1, and -1 / 256 truncates to 0, whereas rounding down would give -1
    // and leave a residue at the 255 other samples. The one remaining difference of 1 comes back
    // as 8, so the result is scaled by 8.
    EXPECT_EQ(sad16_mean_removed(cur.data(), ref.data(), 16, 2), 8u);

    // The scan runs bottom-up and stops at the first sample that reaches best.
    cur = ref;
    // The differences sum to 5, so the mean is again 0. Starting from the bottom row, the 2 found
    // here ends the scan at bound 2 and gives 2 * 8 = 16; a scan from the top would meet the 3
    // first and give 24. Without a reachable bound the result is (2 + 3) * 8 = 40.
    cur[15 * 16] = uint8_t(ref[15 * 16] + 2);
    cur[0] = uint8_t(ref[0] + 3);
    EXPECT_EQ(sad16_mean_removed(cur.data(), ref.data(), 16, 2), 16u);
    EXPECT_EQ(sad16_mean_removed(cur.data(), ref.data(), 16, 0xFFFFFFFFu), 40u);
}

// The initializer is run for its call, and the value is not read. The names are the slots that the
// next two tests compare with their plain forms, so a slot added to or dropped from those tests
// belongs in this list as well.
[[maybe_unused]] const bool kCompared = compare_slots(
    {"sad16", "sad16bi", "dev16", "sad16_split", "sad8", "sad8_bidir", "sse8_8bit", "sse8_16bit"});

// Every slot against its plain form on blocks that touch inaccessible pages
// at either end, with random bytes between their rows; strides that are not
// a multiple of 16 misalign the rows (except for sad16_sse2, which needs them
// aligned).
TEST(Metrics, EveryVariantMatchesPlainInsideItsBlocks) {
    constexpr int kMaxStride = 48;
    // Sized for 16 rows at the largest stride, so every stride used below fits.
    FencedBuffer fenced[3] = {FencedBuffer(16 * kMaxStride), FencedBuffer(16 * kMaxStride),
                              FencedBuffer(16 * kMaxStride)};
    TestRandom rng(11);
    for (FencedBuffer &b : fenced) rng.fill(b.front(), b.size());
    for_each_variant_setting([&](const Setting &s) {
        for (int stride : {16, 32, 48, 17, 24})
            for (bool at_back : {false, true})
                for (const BlockContent &content : block_contents()) {
                    const uint8_t *b16[3], *b8[3];
                    for (int k = 0; k < 3; ++k) {
                        // Only the 16 samples of each row are rewritten. The gaps keep the random
                        // fill or samples of earlier blocks, so a kernel that reads past a row's
                        // end but inside the buffer is likely to give a different sum.
                        uint8_t *p = fenced[k].block(at_back, stride, 16, 16);
                        for (int y = 0; y < 16; ++y)
                            for (int x = 0; x < 16; ++x) p[y * stride + x] = content.sample(k, rng);
                        b16[k] = p;
                        // At the back, the 8x8 block is the bottom right quarter, whose last
                        // sample is also the last of the 16x16 block. At the front both start at
                        // the same sample.
                        b8[k] = at_back ? p + 8 * stride + 8 : p; // touches the same fence
                    }
                    const auto where = [&] {
                        return ::testing::Message() << s.name << ", stride " << stride << (at_back ? ", back" : ", front")
                                                    << ", " << content.name;
                    };
                    const uint8_t *c = b16[0], *r1 = b16[1], *r2 = b16[2];
                    if (stride % 16 == 0 || sad16 != sad16_sse2) {
                        EXPECT_EQ(sad16(c, r1, stride, 0xFFFFFFFFu), sad16_c(c, r1, stride, 0xFFFFFFFFu)) << where();
                    }
                    EXPECT_EQ(sad16bi(c, r1, r2, stride), sad16bi_c(c, r1, r2, stride)) << where();
                    EXPECT_EQ(dev16(c, stride), dev16_c(c, stride)) << where();
                    int32_t out[4], plain_out[4];
                    EXPECT_EQ(sad16_split(c, r1, stride, out), sad16_split_c(c, r1, stride, plain_out)) << where();
                    // Both arrays were filled by the calls in the line above, so this check must
                    // follow it. It catches quarters stored in the wrong order, which leave the
                    // total unchanged.
                    EXPECT_EQ(0, std::memcmp(out, plain_out, sizeof out)) << where();
                    for (const uint8_t *const *b : {b16, b8}) {
                        EXPECT_EQ(sad8(b[0], b[1], stride), sad8_c(b[0], b[1], stride)) << where();
                        EXPECT_EQ(sad8_bidir(b[0], b[1], b[2], stride), sad8_bidir_c(b[0], b[1], b[2], stride))
                            << where();
                        EXPECT_EQ(sse8_8bit(b[0], b[1], stride), sse8_8bit_c(b[0], b[1], stride)) << where();
                    }
                }
    });
}

// 16-bit blocks whose differences stay in the 16-bit range, the only ones
// for which the forms must agree, with stride 16 to 48 bytes.
TEST(Metrics, Sse16BitMatchesPlainInsideItsBlocks) {
    FencedBuffer fenced[2] = {FencedBuffer(8 * 48), FencedBuffer(8 * 48)};
    TestRandom rng(13);
    for (FencedBuffer &b : fenced) rng.fill(b.front(), b.size());
    struct Range {
        int lo, hi;
    };
    // One range per block, first and second. The fixed pairs reach the limits of a 16-bit
    // difference: 16383 - (-16384) = 32767, its negative, and -32768 - 0 = -32768. For these, 64
    // squares exceed 32 bits, so the forms must also agree in how the sum wraps.
    const std::array<Range, 2> ranges[] = {
        {{{-2048, 2047}, {-2048, 2047}}},       {{{-16384, 16383}, {-16384, 16383}}},
        {{{16383, 16383}, {-16384, -16384}}},   {{{-16384, -16384}, {16383, 16383}}},
        {{{-32768, -32768}, {0, 0}}},           {{{32767, 32767}, {0, 0}}},
    };
    for_each_variant_setting([&](const Setting &s) {
        for (int stride : {16, 32, 48})
            for (bool at_back : {false, true})
                for (const auto &range : ranges) {
                    const int16_t *blocks[2];
                    for (int k = 0; k < 2; ++k) {
                        // Stride and row width are in bytes here: 8 rows of 16 bytes, which is 8
                        // samples of 2 bytes each. That is why the write below steps by 2 * x.
                        uint8_t *p = fenced[k].block(at_back, stride, 8, 16);
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x) {
                                const auto v = int16_t(rng.range(range[k].lo, range[k].hi));
                                std::memcpy(p + y * stride + 2 * x, &v, 2);
                            }
                        blocks[k] = reinterpret_cast<const int16_t *>(p);
                    }
                    EXPECT_EQ(sse8_16bit(blocks[0], blocks[1], stride), sse8_16bit_c(blocks[0], blocks[1], stride))
                        << s.name << ", stride " << stride << ", " << range[0].lo << ".." << range[0].hi;
                }
    });
}

// Outside the 16-bit range the plain form squares the exact difference, the
// MMX and SSE2 forms the wrapped one (65535 wraps to -1); those two agree on
// every input.
TEST(Metrics, Sse16BitFormsDifferOnlyOutsideThe16BitRange) {
    init_forced(CPUFLAG_MMX); // a clear_mmx_state that ends the MMX calls
    alignas(16) int16_t a[64], b[64];
    std::fill_n(a, 64, int16_t(32767));
    std::fill_n(b, 64, int16_t(-32768));
    // Each difference is 65535. The cast keeps the low 32 bits of the total, as the plain form's
    // result does, while the wrapped forms below sum 64 squares of -1.
    EXPECT_EQ(sse8_16bit_c(a, b, 16), uint32_t(64ull * 65535 * 65535));
    EXPECT_EQ(sse8_16bit_mmx(a, b, 16), 64u);
    EXPECT_EQ(sse8_16bit_sse2(a, b, 16), 64u);

    TestRandom rng(17);
    for (int round = 0; round < 64; ++round) {
        for (int i = 0; i < 64; ++i) {
            a[i] = int16_t(rng.next());
            b[i] = int16_t(rng.next());
        }
        EXPECT_EQ(sse8_16bit_sse2(a, b, 16), sse8_16bit_mmx(a, b, 16)) << "round " << round;
    }
    // MMX instructions share registers with x87 floating point, so the state has to be cleared
    // before such code runs. This comes before init_forced(0), while the clear chosen for MMX is
    // still in place.
    clear_simd_state();
    init_forced(0);
}

// Each row gives a forced flag word, a slot name and the form expected there. The choice is made
// per slot: under 0x10 sad16bi takes its 3dnow form while sad16 stays plain. When a word allows
// several forms one takes precedence, as sad16bi shows with 3dnow under 0x10, mmxext under 0x13,
// 3dnowe under 0x33 and sse2 under 0x3F. A new form that changes this order needs its rows updated
// here.
TEST(Metrics, SlotsUnderForcedWords) {
    const SlotCase cases[] = {
        {0x3F, "sad16bi", erase(sad16bi_sse2)},           {0x3F, "sad8", erase(sad8_sse2)},
        {0x33, "sad16bi", erase(sad16bi_3dnowe)},         {0x33, "sad8", erase(sad8_3dnowe)},
        {0x3F, "sad16", erase(sad16_sse2)},               {0x3F, "dev16", erase(dev16_sse2)},
        {0x3F, "sad16_split", erase(sad16_split_sse2)},   {0x13, "sad16bi", erase(sad16bi_mmxext)},
        {0x03, "sad16_split", erase(sad16_split_mmxext)}, {0x08, "sad16_split", erase(sad16_split_sse2)},
        {0x13, "sad8_bidir", erase(sad8_bidir_mmxext)},   {0x10, "sad16bi", erase(sad16bi_3dnow)},
        {0x10, "sad16", erase(sad16_c)},                  {0x30, "sad8_bidir", erase(sad8_bidir_3dnow)},
        {0x09, "sad16", erase(sad16_sse2)},               {0x09, "sad8", erase(sad8_sse2)},
        {0x08, "sad8_bidir", erase(sad8_bidir_sse2)},     {0x3F, "sad8_bidir", erase(sad8_bidir_sse2)},
        {0x09, "sse8_16bit", erase(sse8_16bit_sse2)},     {0x07, "sse8_16bit", erase(sse8_16bit_mmx)},
        {0x0F, "sse8_8bit", erase(sse8_8bit_sse2)},       {0x04, "sse8_8bit", erase(sse8_8bit_c)},
    };
    expect_slots(cases);
}

} // namespace
} // namespace qelt
