// Reconstruction of coded blocks: an inter block through the smallest
// sparse form that holds its coefficients.
#include "recon/reconstruct.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/test_support.h"

namespace qelt {
namespace {

// Blocks of every extent the inter readers report, each against the full
// transform and transfer_16to8add in every setting and with each of the
// decoder's transforms: the same prediction bytes, and the block left all
// zero for the next one.
TEST(SparseInterBlock, EveryExtentGivesTheFullResultAndLeavesTheBlockZero) {
    struct Case {
        const char *name;
        std::vector<int> positions; // coded raster positions
        bool mismatch;              // coefficient 63 set by mismatch control
    };
    const Case cases[] = {
        {"nothing", {}, false},           {"dc", {0}, false},
        {"dc, mismatch", {0}, true},      {"4x4", {0, 1, 9, 27}, false},
        {"4x4 row 0", {0, 3}, true},      {"4x4, mismatch", {2, 24, 27}, true},
        {"column 4", {0, 4}, false},      {"row 4", {32}, true},
        {"coded 63", {0, 63}, false},
    };
    constexpr int kStride = 20;
    test::TestRandom rng(5);
    const struct {
        const char *name;
        const IdctForms *const *forms;
    } transforms[] = {{"idct", &idct_forms}, {"accurate", &idct_accurate_forms}, {"precise", &idct_precise_forms}};
    test::for_each_variant_setting([&](const test::Setting &s) {
        for (const auto &t : transforms)
            for (const Case &c : cases)
                for (int trial = 0; trial < 20; ++trial) {
                    alignas(64) std::array<int16_t, 64> block{};
                    int extent = 0;
                    for (int p : c.positions) {
                        block[p] = int16_t(rng.range(-600, 600));
                        extent |= p;
                    }
                    if (c.mismatch) {
                        block[63] ^= 1;
                        extent |= 64;
                    }
                    std::vector<uint8_t> want(kStride * 9), got;
                    rng.fill(want.data(), want.size());
                    got = want;
                    alignas(64) std::array<int16_t, 64> full = block;
                    (*t.forms)->idct(full.data());
                    transfer_16to8add(want.data() + 1, full.data(), kStride);
                    add_sparse_inter_block(**t.forms, {got.data() + 1, kStride}, block.data(), extent);
                    ASSERT_EQ(want, got) << t.name << ", " << c.name << " in " << s.name;
                    ASSERT_EQ(block, (std::array<int16_t, 64>{})) << t.name << ", " << c.name << " in " << s.name;
                }
    });
}

} // namespace
} // namespace qelt
