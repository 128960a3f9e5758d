/*
 * Checks the one-direction quarter-sample filter passes in plain, MMX, SSE2 and matrix form
 * against worked numbers, a reference formula and one another. Two tables list the passes and the
 * forms, and the fixture tests loop over their product, calling each pass through a member pointer
 * into a named QpelOps table, so the forced CPU setting does not choose what runs there. The plain
 * tables are held to the reference formula, and the other forms byte for byte to the plain ones.
 * Separate tests cover the coefficient matrices, the tables chosen after init_forced and the
 * lowpass kernels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "kernels/qpel/qpel.h"
#include "qelt.h"
#include "support/compared_slots.h"
#include "support/qpel_reference.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::FencedBuffer;
using test::GuardedBuffer;
using test::init_forced;
using test::TestRandom;

using Kind = test::QpelKind;
using enum test::QpelKind;

// One pass. n counts the output samples of a line; the input line has n + 1, as the last output
// still needs sample n. For a vertical pass a line is a column.
struct Entry {
    const char *name;
    QpelPassFn QpelOps::*member;
    int n;
    bool vertical;
    Kind kind;
};

// QELT_QPEL_PASSES applies this macro to each pass in its list. The pass name becomes both the
// text shown in failures and the member pointer, so a pass added to that list is picked up by the
// loops below.
#define QPEL_TEST_ENTRY(entry, n, vertical, kind) {#entry, &QpelOps::entry, n, vertical, kind},
const Entry kEntries[] = {QELT_QPEL_PASSES(QPEL_TEST_ENTRY)};
#undef QPEL_TEST_ENTRY

struct Instance {
    const char *name;
    const QpelOps *ops;
    bool add;
};
// The first two rows must stay the plain put and add tables, because
// PlainPassesFollowTheFilterDefinition takes them by index. The flag must agree with the table: it
// selects the examples and decides whether the destination enters the expected value.
const Instance kInstances[] = {
    {"put_c", &qpel_put_table_c, false},
    {"add_c", &qpel_add_table_c, true},
    {"put_mmx", &qpel_put_table_mmx, false},
    {"add_mmx", &qpel_add_table_mmx, true},
    {"put_sse2", &qpel_put_table_sse2, false},
    {"add_sse2", &qpel_add_table_sse2, true},
    {"matrix_put", &qpel_matrix_put_table_c, false},
    {"matrix_add", &qpel_matrix_add_table_c, true},
};

// A form held to the plain table of the same put/add kind.
struct Twin {
    const char *name;
    const QpelOps *ops;
    const QpelOps *plain;
};
const Twin kTwins[] = {
    {"put_mmx", &qpel_put_table_mmx, &qpel_put_table_c},
    {"add_mmx", &qpel_add_table_mmx, &qpel_add_table_c},
    {"put_sse2", &qpel_put_table_sse2, &qpel_put_table_c},
    {"add_sse2", &qpel_add_table_sse2, &qpel_add_table_c},
    {"matrix_put", &qpel_matrix_put_table_c, &qpel_put_table_c},
    {"matrix_add", &qpel_matrix_add_table_c, &qpel_add_table_c},
};
// The value is not read; the variable exists so that its initialiser calls compare_slots during
// static initialisation.
[[maybe_unused]] const bool kCompared = test::compare_slots({"qpel_put_table", "qpel_add_table"});

// Sample i of line l of a pass's block.
size_t at(const Entry &e, int stride, int l, int i) {
    return e.vertical ? size_t(i) * stride + l : size_t(l) * stride + i;
}

// Source and destination blocks of one pass, with guards.
struct Blocks {
    // Large enough for 17 samples by 20 lines in either direction, the most a test asks of it,
    // with spare bytes around them where a stray write shows up in a comparison of the whole
    // block.
    static constexpr int kStride = 40, kRows = 40;
    GuardedBuffer src{kStride * kRows}, dst{kStride * kRows};
    // Zeroing makes two fresh Blocks equal, which the lowpass comparison relies on when it
    // compares whole destinations without filling them first.
    Blocks() {
        std::memset(src.data(), 0, src.size());
        std::memset(dst.data(), 0, dst.size());
    }
    void put_line(const Entry &e, int l, const std::vector<int> &line) {
        for (int i = 0; i < int(line.size()); ++i) src.data()[at(e, kStride, l, i)] = uint8_t(line[i]);
    }
    std::vector<int> output(const Entry &e, int l) const {
        std::vector<int> out(e.n);
        for (int x = 0; x < e.n; ++x) out[x] = dst.data()[at(e, kStride, l, x)];
        return out;
    }
    bool intact() const { return src.intact() && dst.intact(); }
};

class QpelPasses : public ::testing::Test {
protected:
    void SetUp() override { init_forced(CPUFLAG_MMX); }
    void TearDown() override {
        // MMX registers share storage with the x87 stack, so floating-point code run after an MMX
        // pass can go wrong until the state is cleared. This happens while the setting from SetUp
        // still holds; only then does the plain setting return for the next test.
        clear_mmx_state();
        init_forced(0);
    }
};

// Even samples are 0, odd ones 255. Away from the ends the weights on the odd samples add up to
// 16, and 16 * 255 = 4080 sits right at a rounding border: (4080 + 16) >> 5 = 128, but with
// rounding 1 it is (4080 + 15) >> 5 = 127.
std::vector<int> alternating(int n) {
    std::vector<int> s(n + 1);
    for (int j = 0; j <= n; ++j) s[j] = j & 1 ? 255 : 0;
    return s;
}
// One differing sample brings out single weights. With 255 at place 3 over 0, output 2 is (20 *
// 255 + 16) >> 5 = 159, output 0 is (3 * 255 + 16) >> 5 = 24, and output 1, with weight -6, is
// clamped to 0. j must lie in 0..n.
std::vector<int> with_sample(int n, int fill, int j, int value) {
    std::vector<int> s(n + 1, fill);
    s[j] = value;
    return s;
}
// For n = 16 the last sample is 160. From n = 26 on the values would pass 255 and wrap when
// put_line narrows them to bytes.
std::vector<int> ramp(int n) {
    std::vector<int> s(n + 1);
    for (int j = 0; j <= n; ++j) s[j] = 10 * j;
    return s;
}
// Inner outputs lie halfway between their neighbours, 10 * x + 5. Near the ends the filter folds
// back onto the line's own samples, which bends the slope: output 0 is (10 * (23 - 14 + 9 - 4) +
// 16) >> 5 = 4, and output 15 is (4980 + 16) >> 5 = 156. Neither changes with rounding 1.
std::vector<int> ramp_values() {
    std::vector<int> v = {4};
    for (int x = 1; x <= 14; ++x) v.push_back(10 * x + 5);
    v.push_back(156);
    return v;
}
// Three outputs at each end have folded weights, the ten between them are equal. Output 0 weighs
// the odd samples with 23 + 3 = 26, so it is (26 * 255 + 16) >> 5 = 207. Only the middle value
// depends on the rounding.
std::vector<int> alternating_half(int middle) {
    std::vector<int> v = {207, 96, 135};
    v.insert(v.end(), 10, middle);
    v.insert(v.end(), {135, 96, 207});
    return v;
}

struct Example {
    const char *name;
    int n;
    Kind kind;
    int rounding;
    std::vector<int> line;
    int dst; // add tables over this destination; -1 for the put tables
    std::vector<int> expected;
};

// Qlo averages the half value with sample x, Qhi with sample x + 1. On the alternating line,
// output 0 is (207 + 0 + 1) >> 1 = 104 for Qlo and (207 + 255 + 1) >> 1 = 231 for Qhi; rounding 1
// drops the added one, giving 207 >> 1 = 103 for Qlo. The average with the destination keeps its +
// 1 under either rounding: black over white is (255 + 0 + 1) >> 1 = 128.
std::vector<Example> examples() {
    std::vector<Example> ex = {
        {"alternating", 16, Half, 0, alternating(16), -1, alternating_half(128)},
        {"alternating", 16, Half, 1, alternating(16), -1, alternating_half(127)},
        {"impulse", 8, Half, 0, with_sample(8, 0, 3, 255), -1, {24, 0, 159, 159, 0, 24, 0, 0}},
        {"dip", 8, Half, 0, with_sample(8, 255, 4, 0), -1, {255, 231, 255, 96, 96, 255, 231, 255}},
        {"ramp", 16, Half, 0, ramp(16), -1, ramp_values()},
        {"ramp", 16, Half, 1, ramp(16), -1, ramp_values()},
        {"alternating", 8, Qlo, 0, alternating(8), -1, {104, 176, 68, 192, 64, 195, 48, 231}},
        {"alternating", 8, Qhi, 0, alternating(8), -1, {231, 48, 195, 64, 192, 68, 176, 104}},
        {"alternating", 8, Qlo, 1, alternating(8), -1, {103, 175, 67, 191, 63, 195, 48, 231}},
        {"white over black", 16, Half, 0, std::vector<int>(17, 255), 0, std::vector<int>(16, 128)},
        {"black over white", 8, Qhi, 1, std::vector<int>(9, 0), 255, std::vector<int>(8, 128)},
    };
    // The weights of each output add up to 32, so a flat line must come through unchanged, (77 *
    // 32 + 15) >> 5 = 77, and averaging it with a destination of 77 changes nothing either.
    for (int n : {16, 8})
        for (Kind kind : {Half, Qlo, Qhi})
            for (int r : {0, 1})
                for (int dst : {-1, 77})
                    ex.push_back({"constant", n, kind, r, std::vector<int>(n + 1, 77), dst, std::vector<int>(n, 77)});
    return ex;
}

TEST_F(QpelPasses, WorkedExamplesInEveryFormAndDirection) {
    for (const Example &ex : examples())
        for (const Instance &inst : kInstances)
            for (const Entry &e : kEntries) {
                // Direction is deliberately not compared: put_line lays the same numbers out as a
                // row or a column, so one example serves the h and the v pass.
                if (e.n != ex.n || e.kind != ex.kind || inst.add != (ex.dst >= 0)) continue;
                Blocks b;
                const int lines = 4;
                for (int l = 0; l < lines; ++l) b.put_line(e, l, ex.line);
                std::memset(b.dst.data(), std::max(ex.dst, 0), b.dst.size());
                (inst.ops->*e.member)(b.dst.data(), b.src.data(), lines, Blocks::kStride, ex.rounding);
                for (int l = 0; l < lines; ++l)
                    EXPECT_EQ(b.output(e, l), ex.expected)
                        << ex.name << " r" << ex.rounding << " " << inst.name << "." << e.name << " line " << l;
                EXPECT_TRUE(b.intact()) << inst.name << "." << e.name;
            }
}

// Lines of a binary de Bruijn sequence of order 8 (0 and 255): every
// output's eight-sample window takes all 256 patterns of the extremes.
std::vector<uint8_t> extreme_lines(int lines, int length) {
    // Builds the sequence from Lyndon words: t is the next place to fill, p the period of the
    // prefix so far. A word is emitted only when its period divides 8, which makes the sequence
    // exactly 256 long. a[0] stays 0 and seeds a[t - p] in the first call, where t and p are both
    // 1.
    std::vector<int> a(16, 0), seq;
    auto db = [&](auto &&self, int t, int p) -> void {
        if (t > 8) {
            if (8 % p == 0)
                for (int j = 1; j <= p; ++j) seq.push_back(a[j]);
            return;
        }
        a[t] = a[t - p];
        self(self, t + 1, p);
        for (int j = a[t - p] + 1; j < 2; ++j) {
            a[t] = j;
            self(self, t + 1, t);
        }
    };
    db(db, 1, 1);
    std::vector<uint8_t> out(size_t(lines) * length);
    // Line l starts at place l of the cycle, so over 256 lines a window at a fixed position slides
    // across the whole cycle, and % 256 closes it. Fewer lines would leave patterns out.
    for (int l = 0; l < lines; ++l)
        for (int j = 0; j < length; ++j) out[size_t(l) * length + j] = seq[(l + j) % 256] ? 255 : 0;
    return out;
}

// 256 lines in one call: rows of a wide block for h passes, columns for v.
TEST_F(QpelPasses, SimdAndMatrixFormsEqualPlainOnExtremeAndRandomLines) {
    constexpr int kLines = 256, kStride = 272, kRows = 272;
    TestRandom rng(5);
    for (int set = 0; set < 2; ++set) {
        const std::vector<uint8_t> ext = extreme_lines(kLines, 17);
        std::vector<uint8_t> src(kStride * kRows), dst0(kStride * kRows);
        rng.fill(dst0.data(), dst0.size());
        for (const Entry &e : kEntries) {
            rng.fill(src.data(), src.size());
            // Only the samples of the lines themselves become extreme; the bytes around them stay
            // random. Rows of ext are 17 long for the 8-sample passes too, which take the first 9.
            if (set == 0)
                for (int l = 0; l < kLines; ++l)
                    for (int i = 0; i <= e.n; ++i) src[at(e, kStride, l, i)] = ext[size_t(l) * 17 + i];
            for (const Twin &t : kTwins)
                for (int r : {0, 1}) {
                    // Both copies must start from the same bytes, because an add pass reads its
                    // destination.
                    std::vector<uint8_t> want = dst0, got = dst0;
                    (t.plain->*e.member)(want.data(), src.data(), kLines, kStride, r);
                    (t.ops->*e.member)(got.data(), src.data(), kLines, kStride, r);
                    EXPECT_TRUE(want == got) << t.name << "." << e.name << " r" << r << (set ? " random" : " extreme");
                }
        }
    }
}

TEST_F(QpelPasses, PlainPassesFollowTheFilterDefinition) {
    TestRandom rng(9);
    for (const Instance &inst : {kInstances[0], kInstances[1]})
        for (const Entry &e : kEntries)
            for (int r : {0, 1}) {
                Blocks b;
                std::vector<std::vector<int>> lines(8, std::vector<int>(e.n + 1));
                for (int l = 0; l < 8; ++l) {
                    for (int &v : lines[l]) v = rng.range(0, 255);
                    b.put_line(e, l, lines[l]);
                }
                rng.fill(b.dst.data(), b.dst.size());
                // Saved before the call, since an add pass overwrites the very bytes its expected
                // average is made from.
                std::vector<uint8_t> before(b.dst.data(), b.dst.data() + b.dst.size());
                (inst.ops->*e.member)(b.dst.data(), b.src.data(), 8, Blocks::kStride, r);
                for (int l = 0; l < 8; ++l) {
                    std::vector<int> want(e.n);
                    for (int x = 0; x < e.n; ++x) {
                        want[x] = test::qpel_kind_value(lines[l], x, r, e.kind);
                        if (inst.add) want[x] = (before[at(e, Blocks::kStride, l, x)] + want[x] + 1) >> 1;
                    }
                    EXPECT_EQ(b.output(e, l), want) << inst.name << "." << e.name << " r" << r << " line " << l;
                }
            }
}

// Counts outside the callers' N, N + 1 (h) and N (v) too: the same bytes as
// the plain pass, nothing written past the lines, nothing for count <= 0.
TEST_F(QpelPasses, EveryCountWritesWhatThePlainPassWrites) {
    TestRandom rng(3);
    for (const Entry &e : kEntries)
        for (const Twin &t : kTwins)
            for (int count = -1; count <= e.n + 4; ++count) {
                Blocks b, want;
                rng.fill(b.src.data(), b.src.size());
                rng.fill(b.dst.data(), b.dst.size());
                std::memcpy(want.dst.data(), b.dst.data(), b.dst.size());
                const std::vector<uint8_t> orig(b.dst.data(), b.dst.data() + b.dst.size());
                // Tying the rounding to the parity of the count covers both values without another
                // loop; for count -1 it is 1.
                const int r = count & 1;
                (t.plain->*e.member)(want.dst.data(), b.src.data(), count, Blocks::kStride, r);
                (t.ops->*e.member)(b.dst.data(), b.src.data(), count, Blocks::kStride, r);
                EXPECT_EQ(std::memcmp(want.dst.data(), b.dst.data(), b.dst.size()), 0)
                    << t.name << "." << e.name << " count " << count;
                EXPECT_TRUE(b.intact() && want.intact()) << t.name << "." << e.name << " count " << count;
                if (count <= 0) {
                    EXPECT_TRUE(std::equal(orig.begin(), orig.end(), b.dst.data())) << t.name << "." << e.name;
                }
            }
}

TEST(QpelFilterMatrix, PrintedRowsAndColumnSums) {
    // Row i holds the weights of input sample i in each output, so there is one row more than
    // there are columns. The last row is the first one reversed: the filter treats both ends of a
    // line alike.
    const int32_t *m16_0 = QPEL_FILTER_MATRIX_16[0], *m16_1 = QPEL_FILTER_MATRIX_16[1];
    const int32_t *m16_16 = QPEL_FILTER_MATRIX_16[16];
    EXPECT_EQ(std::vector<int>(m16_0, m16_0 + 16),
              std::vector<int>({14, -3, 2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(m16_1, m16_1 + 16),
              std::vector<int>({23, 19, -6, 3, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(m16_16, m16_16 + 16),
              std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 2, -3, 14}));
    EXPECT_EQ(std::vector<int>(QPEL_FILTER_MATRIX_8[0], QPEL_FILTER_MATRIX_8[0] + 8),
              std::vector<int>({14, -3, 2, -1, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(QPEL_FILTER_MATRIX_8[8], QPEL_FILTER_MATRIX_8[8] + 8),
              std::vector<int>({0, 0, 0, 0, -1, 2, -3, 14}));
    // The passes shift the weighted sum right by 5, so each output's weights must add up to 32;
    // another sum would brighten or darken flat areas.
    for (int x = 0; x < 16; ++x) {
        int sum = 0;
        for (int i = 0; i <= 16; ++i) sum += QPEL_FILTER_MATRIX_16[i][x];
        EXPECT_EQ(sum, 32) << "column " << x;
    }
    for (int x = 0; x < 8; ++x) {
        int sum = 0;
        for (int i = 0; i <= 8; ++i) sum += QPEL_FILTER_MATRIX_8[i][x];
        EXPECT_EQ(sum, 32) << "column " << x;
    }
}

TEST(QpelDispatch, TablesFollowMmxAndSse2AndLowpassStaysPlain) {
    struct Case {
        uint32_t word;
        const QpelOps *put, *add;
    };
    // In these words bit 0x08 selects the SSE2 tables with or without 0x01, bit 0x01 without 0x08
    // selects the MMX ones, and words with neither, such as 0x36, select the plain ones.
    const Case cases[] = {
        {0x00, &qpel_put_table_c, &qpel_add_table_c},       {0x01, &qpel_put_table_mmx, &qpel_add_table_mmx},
        {0x36, &qpel_put_table_c, &qpel_add_table_c},       {0x37, &qpel_put_table_mmx, &qpel_add_table_mmx},
        {0x3F, &qpel_put_table_sse2, &qpel_add_table_sse2}, {0x08, &qpel_put_table_sse2, &qpel_add_table_sse2},
        {0x09, &qpel_put_table_sse2, &qpel_add_table_sse2}, {0x10, &qpel_put_table_c, &qpel_add_table_c},
    };
    for (const Case &c : cases) {
        init_forced(c.word);
        EXPECT_EQ(qpel_put_table, c.put) << std::hex << c.word;
        EXPECT_EQ(qpel_add_table, c.add) << std::hex << c.word;
        EXPECT_EQ(qpel_lowpass_h16, qpel_lowpass_h16_c);
        EXPECT_EQ(qpel_lowpass_h8, qpel_lowpass_h8_c);
        EXPECT_EQ(qpel_lowpass_v16, qpel_lowpass_v16_c);
        EXPECT_EQ(qpel_lowpass_v8, qpel_lowpass_v8_c);
        EXPECT_EQ(qpel_lowpass_hv16, qpel_lowpass_hv16_c);
        EXPECT_EQ(qpel_lowpass_hv8, qpel_lowpass_hv8_c);
    }
    // This suite has no fixture to put the setting back, so without this line the next test would
    // start from the last word tried.
    init_forced(0);
}

// The single-direction kernels are their half pass over 17 (9) lines.
TEST(QpelLowpass, SingleDirectionKernelsAreTheHalfPassOverAllLines) {
    struct Case {
        const char *name;
        QpelLowpassFn kernel;
        QpelPassFn pass;
        int lines;
    };
    const Case cases[] = {
        {"h16", qpel_lowpass_h16_c, qpel_h16_half_c, 17},
        {"h8", qpel_lowpass_h8_c, qpel_h8_half_c, 9},
        {"v16", qpel_lowpass_v16_c, qpel_v16_half_c, 17},
        {"v8", qpel_lowpass_v8_c, qpel_v8_half_c, 9},
    };
    TestRandom rng(17);
    for (const Case &c : cases)
        for (int r : {0, 1}) {
            Blocks b, want;
            rng.fill(b.src.data(), b.src.size());
            // A kernel takes no line count, so the pass is given n + 1 lines to match it.
            // Comparing whole blocks also shows a kernel that writes more or fewer lines than
            // that.
            c.pass(want.dst.data(), b.src.data(), c.lines, Blocks::kStride, r);
            c.kernel(b.dst.data(), b.src.data(), Blocks::kStride, r);
            EXPECT_EQ(std::memcmp(want.dst.data(), b.dst.data(), b.dst.size()), 0) << c.name << " r" << r;
            EXPECT_TRUE(b.intact()) << c.name;
        }
}

TEST(QpelLowpass, TwoDirectionKernelsWriteExactlyTheirBlock) {
    struct Case {
        const char *name;
        QpelLowpassHvFn kernel;
        int n;
    };
    for (const Case &c : {Case{"hv16", qpel_lowpass_hv16_c, 16}, Case{"hv8", qpel_lowpass_hv8_c, 8}}) {
        Blocks b;
        // The scratch block has n + 1 rows, since the vertical step needs that many to make n; its
        // guards show whether the horizontal step writes more.
        GuardedBuffer tmp(Blocks::kStride * (c.n + 1));
        // Flat 90 survives both steps, so each destination byte tells whether it was written: 90
        // inside the n by n block, the earlier 1 elsewhere.
        std::memset(b.src.data(), 90, b.src.size());
        std::memset(b.dst.data(), 1, b.dst.size());
        c.kernel(b.dst.data(), tmp.data(), b.src.data(), Blocks::kStride, 1);
        for (int y = 0; y < Blocks::kRows; ++y)
            for (int x = 0; x < Blocks::kStride; ++x)
                EXPECT_EQ(b.dst.data()[y * Blocks::kStride + x], y < c.n && x < c.n ? 90 : 1)
                    << c.name << " at " << x << "," << y;
        EXPECT_TRUE(b.intact() && tmp.intact()) << c.name;
    }
    Blocks b;
    GuardedBuffer tmp(Blocks::kStride * 17);
    // All rows are alike, so the vertical step sees flat columns and the one-direction ramp result
    // must come out in each row. The drop to 0 after column 16 would disturb the last outputs if a
    // sample past the line were used.
    for (int y = 0; y < Blocks::kRows; ++y)
        for (int x = 0; x < Blocks::kStride; ++x) b.src.data()[y * Blocks::kStride + x] = uint8_t(x <= 16 ? 10 * x : 0);
    qpel_lowpass_hv16_c(b.dst.data(), tmp.data(), b.src.data(), Blocks::kStride, 0);
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(std::vector<int>(b.dst.data() + y * Blocks::kStride, b.dst.data() + y * Blocks::kStride + 16),
                  ramp_values())
            << "row " << y;
}

// Lines laid tight (stride = line count for v passes, N + 1 for h passes)
// against the end of the accessible pages: a load past the last sample of
// a line faults. The same at the front for loads before the first.
TEST_F(QpelPasses, NoPassReadsOrWritesPastItsLines) {
    TestRandom rng(21);
    for (const Instance &inst : kInstances)
        for (const Entry &e : kEntries)
            for (int count : {4, e.n, e.n + 1})
                for (bool at_back : {false, true}) {
                    // N + 1 is 17 or 9, so v passes run here with 4 and N columns only, while h
                    // passes run with all three counts.
                    if (e.vertical && count % 4) continue;
                    const int stride = e.vertical ? count : e.n + 1;
                    // Along the pass the source has one sample more than the destination; across
                    // it both have count lines. For h16 with count 4 that is 17 by 4 samples in
                    // and 16 by 4 out, both at stride 17.
                    const int src_rows = e.vertical ? e.n + 1 : count, dst_rows = e.vertical ? e.n : count;
                    const int src_cols = e.vertical ? count : e.n + 1, dst_cols = e.vertical ? count : e.n;
                    FencedBuffer src(size_t(stride) * src_rows), dst(size_t(stride) * dst_rows);
                    rng.fill(src.front(), src.size());
                    rng.fill(dst.front(), dst.size());
                    (inst.ops->*e.member)(dst.block(at_back, stride, dst_rows, dst_cols),
                                          src.block(at_back, stride, src_rows, src_cols), count, stride, 1);
                }
}

} // namespace
} // namespace qelt
