#include "encoder/trellis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitstream/vlc_tables.h"
#include "kernels/quant/quant.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::TestRandom;

const uint16_t *zigzag() { return SCAN_ORDERS[0]; }

struct Flat {
    uint16_t w[64];
    Flat() {
        for (uint16_t &v : w) v = 16;
    }
};
const Flat kFlat;

class Trellis : public ::testing::Test {
protected:
    void SetUp() override { test::init_forced(0); }
};

TEST(TrellisLambda, IsTheTableOfFloor2032OverQSquared) {
    const int expected[31] = {2032, 508, 225, 127, 81, 56, 41, 31, 25, 20, 16, 14, 12, 10, 9, 7,
                              7,    6,   5,   5,   4,  4,  3,  3,  3,  3,  2,  2,  2,  2,  2};
    for (int q = 1; q <= 31; ++q) EXPECT_EQ(TRELLIS_LAMBDA[size_t(q)], expected[q - 1]) << q;
}

// A row of the bit-length tables as runs 0.. with the value that follows
// the listed ones up to run 63 (0: not checked).
struct Row {
    int last, level;
    std::vector<int> runs;
    int rest;
};

TEST_F(Trellis, BitTablesHoldTheTellingRows) {
    const Row rows[] = {
        {0, 1, {3, 4, 5, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 9, 9, 10}, 0},
        {0, 2, {5, 7, 9, 10, 10, 11, 11, 11, 11, 11, 13, 14, 16}, 0},
        {0, 3, {7, 9, 11, 11, 13, 13, 13, 15, 15, 15, 16, 22, 22, 22}, 30},
        {0, 13, {11}, 30},
        {0, 25, {}, 30},
        {0, 40, {}, 30},
        {1, 1, {5, 7, 7, 7, 7, 8, 8, 8, 8, 9}, 0},
        {1, 2, {10, 12, 15, 15, 15, 16}, 0},
        {1, 5, {18}, 30},
        {1, 6, {20}, 30},
        {1, 7, {}, 30},
    };
    const TrellisBitTables &t = TRELLIS_BIT_TABLES;
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "last " << r.last << " level " << r.level);
        for (size_t run = 0; run < r.runs.size(); ++run)
            EXPECT_EQ(trellis_bits(t, r.last, r.level, int(run)), r.runs[run]) << "run " << run;
        if (!r.rest) continue;
        for (int run = int(r.runs.size()); run < 64; ++run)
            EXPECT_EQ(trellis_bits(t, r.last, r.level, run), r.rest) << "run " << run;
    }
}

// The cost model of the requantiser for a whole block: lambda d^2 for
// coded coefficients (none above 25), lambda u^2 for the others, 2048 per
// bit of the events and 4096 when anything is coded.
int64_t block_cost(const int16_t levels[64], const int16_t coeff[64], int q, const uint16_t weights[64]) {
    const TrellisBitTables &t = TRELLIS_BIT_TABLES;
    const int64_t lambda = TRELLIS_LAMBDA[size_t(q)];
    int last = -1;
    for (int n = 0; n < 64; ++n)
        if (levels[zigzag()[n]]) last = n;
    int64_t cost = last >= 0 ? 4096 : 0;
    int run = 0;
    for (int n = 0; n < 64; ++n) {
        const int k = zigzag()[n];
        const int64_t u = coeff[k];
        const int level = levels[k];
        if (!level) {
            cost += lambda * u * u;
            ++run;
            continue;
        }
        const int a = std::abs(level);
        const int scaled = (q * weights[k]) >> 4;
        const int64_t rec = (level < 0 ? -1 : 1) * int64_t(a * 2 * scaled + ((scaled - 1) | 1));
        if (a <= 25) cost += lambda * (rec - u) * (rec - u);
        cost += 2048 * trellis_bits(t, n == last, a, run);
        run = 0;
    }
    return cost;
}

struct Block {
    alignas(16) int16_t coeff[64] = {};
    alignas(16) int16_t levels[64] = {};
    int sum = 0;
};

// Coefficients at the given scan positions, quantised at q.
Block quantised(int q, std::initializer_list<std::pair<int, int>> at) {
    Block b;
    for (auto [n, u] : at) b.coeff[zigzag()[n]] = int16_t(u);
    b.sum = quant_h263_inter_c(b.levels, b.coeff, uint32_t(q));
    return b;
}

int non_zero_after(const int16_t levels[64], int n) {
    int count = 0;
    for (int m = n + 1; m < 64; ++m) count += levels[zigzag()[m]] != 0;
    return count;
}

TEST_F(Trellis, LevelOfThirtyIsKeptWithTheFixedLengthEscape) {
    // Level 30 reconstructs to 30 * 8 + 3 = 243 at q 4, far from 300, and
    // its 30-bit code is the same as that of 29: it is not lowered.
    Block b = quantised(4, {{0, 300}});
    b.levels[0] = 30;
    const int sum = trellis_requant_block(b.levels, b.coeff, 4, zigzag(), kFlat.w, 63, 30);
    EXPECT_EQ(b.levels[0], 30);
    EXPECT_EQ(sum, 30);
    EXPECT_EQ(non_zero_after(b.levels, 0), 0);
}

TEST_F(Trellis, ALoneFirstCoefficientGivesAtMostOneEvent) {
    for (int u : {-900, -200, -40, -13, 13, 40, 200, 900})
        for (int q = 3; q <= 31; q += 4) {
            SCOPED_TRACE(testing::Message() << "u " << u << " q " << q);
            Block b = quantised(q, {{0, u}});
            if (!b.sum) continue;
            const int sum = trellis_requant_block(b.levels, b.coeff, q, zigzag(), kFlat.w, 63, b.sum);
            EXPECT_EQ(non_zero_after(b.levels, 0), 0);
            EXPECT_EQ(sum, std::abs(b.levels[0]));
        }
}

TEST_F(Trellis, ZeroCoefficientTakenAsPlusOne) {
    // At q 29 a level 1 on the zero coefficient at scan position 14 shortens
    // the run of the -4 after it enough to pay for its distortion.
    Block b = quantised(29, {{1, -21}, {4, -226}, {8, 87}, {15, -294}, {19, -41}});
    const int sum = trellis_requant_block(b.levels, b.coeff, 29, zigzag(), kFlat.w, 63, b.sum);
    EXPECT_EQ(b.levels[zigzag()[14]], 1);
    int total = 0;
    for (int16_t l : b.levels) total += std::abs(l);
    EXPECT_EQ(sum, total);
}

TEST_F(Trellis, QuantiserThirtyOneMovesLevelsTowardZero) {
    // A last level 3 after a run of 14 has no short code (30 bits); level 2
    // has one of 17 bits, which outweighs its distortion.
    Block lone = quantised(31, {{14, 232}});
    ASSERT_EQ(lone.levels[zigzag()[14]], 3);
    EXPECT_EQ(trellis_requant_block(lone.levels, lone.coeff, 31, zigzag(), kFlat.w, 63, lone.sum), 2);
    EXPECT_EQ(lone.levels[zigzag()[14]], 2);

    // Levels of 2 and more never grow, and some shrink.
    TestRandom rng(31);
    int lowered = 0;
    for (int i = 0; i < 200; ++i) {
        Block b;
        for (int n = 0; n < 24; ++n)
            if (rng.range(0, 2) == 0) b.coeff[zigzag()[n]] = int16_t(rng.range(-700, 700));
        b.sum = quant_h263_inter_c(b.levels, b.coeff, 31);
        if (!b.sum) continue;
        const Block in = b;
        trellis_requant_block(b.levels, b.coeff, 31, zigzag(), kFlat.w, 63, b.sum);
        for (int k = 0; k < 64; ++k) {
            if (std::abs(in.levels[k]) < 2) continue;
            EXPECT_LE(std::abs(b.levels[k]), std::abs(in.levels[k])) << k;
            lowered += std::abs(b.levels[k]) < std::abs(in.levels[k]);
        }
    }
    EXPECT_GT(lowered, 20);
}

TEST_F(Trellis, FullScaleBlocksAtQuantiserThree) {
    // Dense blocks of extreme coefficients: the cost of coding one of them as
    // zero alone is 225 * 2040^2, near 2^30.
    TestRandom rng(2040);
    for (int i = 0; i < 20; ++i) {
        Block b;
        for (int k = 0; k < 64; ++k) b.coeff[k] = int16_t(rng.range(0, 1) ? 2040 - rng.range(0, 40) : -2040);
        b.sum = quant_h263_inter_c(b.levels, b.coeff, 3);
        const Block in = b;
        trellis_requant_block(b.levels, b.coeff, 3, zigzag(), kFlat.w, 63, b.sum);
        EXPECT_LE(block_cost(b.levels, b.coeff, 3, kFlat.w), block_cost(in.levels, in.coeff, 3, kFlat.w));
        for (int k = 0; k < 64; ++k) EXPECT_LE(std::abs(b.levels[k]), std::abs(in.levels[k])) << k;
    }
}

// Small random blocks: the result is a choice the requantiser may make at
// every position, never after the last input level, and its cost is no
// worse than the input's; nearly always it is the cheapest of all choices.
TEST_F(Trellis, CostNoWorseThanTheInputAndMostlyTheBruteForceMinimum) {
    TestRandom rng(7);
    int blocks = 0, optimal = 0;
    for (int i = 0; i < 3000; ++i) {
        const int q = rng.range(3, 31);
        const bool mpeg = rng.range(0, 1);
        uint16_t weights[64];
        for (uint16_t &w : weights) w = mpeg ? uint16_t(rng.range(8, 40)) : 16;
        Block b;
        const int span = rng.range(1, 7);
        for (int n = 0; n < span; ++n)
            if (rng.range(0, 2)) b.coeff[zigzag()[n]] = int16_t(rng.range(-40, 40) * rng.range(1, q));
        for (int n = 0; n < span; ++n) {
            const int k = zigzag()[n];
            const int scaled = (q * weights[k]) >> 4;
            const int a = std::abs(b.coeff[k]) / (2 * std::max(scaled, 1));
            b.levels[k] = int16_t(b.coeff[k] < 0 ? -a : a);
            b.sum += a;
        }
        if (!b.sum) continue;
        ++blocks;
        const Block in = b;
        int last_in = 0;
        for (int n = 0; n < 64; ++n)
            if (in.levels[zigzag()[n]]) last_in = n;
        trellis_requant_block(b.levels, b.coeff, q, zigzag(), weights, 63, b.sum);
        ASSERT_EQ(non_zero_after(b.levels, last_in), 0);

        // Every choice of every position up to the last input level.
        std::vector<std::vector<int>> options(size_t(last_in + 1));
        for (int n = 0; n <= last_in; ++n) {
            const int k = zigzag()[n];
            const int l = in.levels[k], s = l < 0 ? -1 : 1;
            std::vector<int> &o = options[size_t(n)];
            o = {0};
            if (std::abs(l) <= 1) o.push_back(in.coeff[k] < 0 ? -1 : 1);
            else o.push_back(l);
            if (std::abs(l) >= 2 && std::abs(l) <= 25) o.push_back(l - s);
            const int chosen = b.levels[k];
            ASSERT_NE(std::find(o.begin(), o.end(), chosen), o.end()) << "position " << n << " level " << chosen;
        }
        int64_t best = INT64_MAX;
        std::vector<size_t> pick(options.size(), 0);
        for (;;) {
            alignas(16) int16_t trial[64] = {};
            for (size_t n = 0; n < pick.size(); ++n) trial[zigzag()[n]] = int16_t(options[n][pick[n]]);
            best = std::min(best, block_cost(trial, b.coeff, q, weights));
            size_t n = 0;
            while (n < pick.size() && ++pick[n] == options[n].size()) pick[n++] = 0;
            if (n == pick.size()) break;
        }
        const int64_t got = block_cost(b.levels, b.coeff, q, weights);
        EXPECT_LE(got, block_cost(in.levels, in.coeff, q, weights)) << "block " << i;
        optimal += got == best;
    }
    EXPECT_GT(blocks, 2000);
    EXPECT_GE(optimal * 100, blocks * 95) << optimal << " of " << blocks;
}

} // namespace
} // namespace qelt
