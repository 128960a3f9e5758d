#include "recon/average16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernels/interp/interp.h"
#include "support/compared_slots.h"
#include "support/test_support.h"

namespace qelt {
namespace {

const bool kCompared = test::compare_slots({"average2_16x16", "average4_16x16"});

// Every variant of both averages gives, at an odd stride and unaligned
// sources, the plain 8x8 averages of the four quadrants and leaves the
// samples around the block as they were; extreme values (all 255, all 0
// with 1) show the rounding of each sum.
TEST(Average16, EveryVariantIsTheFourQuadrantsOfThe8x8Average) {
    constexpr int kStride = 37, kRows = 18;
    test::TestRandom rng(21);
    // Fills 3 on random: many sums of each parity in each pair.
    for (int fill = 1; fill < 40; ++fill) {
        std::vector<uint8_t> src[4];
        for (std::vector<uint8_t> &s : src) {
            s.resize(size_t(kStride) * kRows + 3);
            if (fill >= 3) rng.fill(s.data(), s.size());
            else std::memset(s.data(), fill == 1 ? 255 : 0, s.size());
        }
        if (fill == 2) std::memset(src[0].data(), 1, src[0].size());
        const uint8_t *p[4] = {src[0].data() + 1, src[1].data() + 2, src[2].data() + 3, src[3].data()};
        for (int rounding = 0; rounding <= 1; ++rounding) {
            std::vector<uint8_t> two(size_t(kStride) * kRows, 7), four(two);
            for (int q = 0; q < 4; ++q) {
                const ptrdiff_t o = 8 * (q & 1) + 8 * (q >> 1) * kStride;
                interp_avg2_c(two.data() + kStride + 1 + o, p[0] + o, p[1] + o, kStride, rounding, 8);
                interp_avg4_c(four.data() + kStride + 1 + o, p[0] + o, p[1] + o, p[2] + o, p[3] + o, kStride,
                              rounding);
            }
            const auto check = [&](const char *name) {
                std::vector<uint8_t> out2(two.size(), 7), out4(four.size(), 7);
                average2_16x16(out2.data() + kStride + 1, p[0], p[1], kStride, rounding);
                average4_16x16(out4.data() + kStride + 1, p[0], p[1], p[2], p[3], kStride, rounding);
                EXPECT_EQ(out2, two) << name << " fill " << fill << " rounding " << rounding;
                EXPECT_EQ(out4, four) << name << " fill " << fill << " rounding " << rounding;
            };
            test::init_forced(0);
            check("plain");
            test::for_each_variant_setting([&](const test::Setting &s) { check(s.name); });
        }
    }
}

} // namespace
} // namespace qelt
