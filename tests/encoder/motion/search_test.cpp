/*
 * Checks how the search prices a motion vector in bits and picks the fcode that can hold it. The
 * length table is compared with the encoder's own code table, and the weights with their formulas.
 * The cost functions are then run on hand-computed cases, first with explicit arguments and then
 * through a search and its frame.
 */
#include "encoder/motion/search.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "bitstream/vlc_tables.h"
#include "support/test_support.h"

namespace qelt {
namespace {

TEST(SearchTables, VectorBitsAreTheMotionCodeLengthsWithoutSign) {
    // The code table is centred on 32, the entry for a zero difference, which has no sign bit. The
    // other lengths include one, hence the + 1 below.
    EXPECT_EQ(uint32_t(MV_CODE_BITS[0]), MV_VLC_ENCODE[32].length);
    for (int m = 1; m <= 32; ++m) {
        EXPECT_EQ(uint32_t(MV_CODE_BITS[m] + 1), MV_VLC_ENCODE[size_t(32 + m)].length) << m;
        EXPECT_EQ(uint32_t(MV_CODE_BITS[m] + 1), MV_VLC_ENCODE[size_t(32 - m)].length) << -m;
    }
    // Indices 33 to 63 have no code of their own and repeat the longest length.
    for (int m = 31; m < 64; ++m) EXPECT_EQ(MV_CODE_BITS[m], 12) << m;
}

TEST(SearchTables, VectorWeightsByQuantiser) {
    for (int q = 0; q < 32; ++q) {
        EXPECT_EQ(MV_WEIGHT_16X16[q], (3 * q + 2) / 5) << q;
        EXPECT_EQ(MV_WEIGHT_8X8[q], (3 * q + 1) / 2) << q;
    }
    EXPECT_EQ(MV_WEIGHT_16X16[31], 19);
    EXPECT_EQ(MV_WEIGHT_8X8[31], 47);
}

TEST(VectorCost, BitsOfCandidateAgainstPredictor) {
    struct Case {
        MotionVector v, p;
        int fcode, shift, bits;
    };
    // Bits are summed over x and y. A zero difference costs 1; any other costs the table length
    // plus fcode, that is a sign and fcode - 1 residual bits. In the last row the differences do
    // not fit an int, yet both components must cost 13.
    const Case cases[] = {
        {{0, 0}, {0, 0}, 1, 0, 1 + 1},
        {{3, 0}, {0, 0}, 1, 0, (4 + 1) + 1},
        {{-3, 2}, {1, 2}, 1, 0, (6 + 1) + 1}, // |d| = 4
        {{3, 0}, {0, 0}, 2, 0, (3 + 2) + 1},  // ceil(3 / 2) = 2
        {{-4, 0}, {0, 0}, 3, 0, (2 + 3) + 1}, // ceil(4 / 4) = 1
        {{1, -1}, {2, -2}, 1, 1, 1 + 1},      // doubled: no difference
        {{1, 0}, {0, 0}, 1, 1, (3 + 1) + 1},  // doubled: |d| = 2
        // Magnitudes past the table are charged the longest code.
        {{32, 0}, {-32, 0}, 1, 0, (12 + 1) + 1},
        {{127, 0}, {0, 0}, 2, 0, (12 + 2) + 1}, // ceil(127 / 2) = 64
        {{0x100000, 0}, {-0x100000, 0}, 1, 1, (12 + 1) + 1},
        {{INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}, 1, 1, 2 * (12 + 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vector_bits(c.v, c.p, c.fcode, c.shift), c.bits)
            << c.v.x << "," << c.v.y << " - " << c.p.x << "," << c.p.y << " f" << c.fcode << " s" << c.shift;
}

TEST(VectorCost, CandidateBitsDoubleHalfSampleCandidatesOfQuarterSampleLayers) {
    struct Case {
        int quarter_pel, search_in_quarter, x, bits;
    };
    const Case cases[] = {
        {0, 0, 1, (4 + 1) + 1}, // d = 1 - 4
        {1, 0, 2, 1 + 1},       // d = 2 * 2 - 4
        {1, 1, 1, (4 + 1) + 1}, // d = 1 - 4
    };
    for (const Case &k : cases) {
        SearchFrame f{};
        f.fcode_forward = 1;
        f.quarter_pel = k.quarter_pel;
        Search c{};
        c.frame = &f;
        c.predictor[0] = {4, 0};
        c.search_in_quarter = k.search_in_quarter;
        EXPECT_EQ(candidate_vector_bits(k.x, 0, &c), k.bits) << k.quarter_pel << k.search_in_quarter;
    }
}

TEST(FcodeForRange, SmallestFcodeWhoseRangeHoldsTheMagnitude) {
    // An fcode f holds magnitudes below 32 << (f - 1): 63 fits 2, 64 needs 3, and INT_MAX needs
    // 27, where the limit is 2^31.
    const std::pair<int, int> cases[] = {{0, 1},    {31, 1},   {32, 2}, {63, 2},      {64, 3},
                                         {1023, 6}, {1024, 7}, {-5, 1}, {INT_MAX, 27}};
    for (auto [v, f] : cases) EXPECT_EQ(fcode_for_range(v), f) << v;
}

} // namespace
} // namespace qelt
