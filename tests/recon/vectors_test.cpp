// Direct-mode scaling of co-located vectors, and the chroma vectors.
#include "recon/vectors.h"

#include <gtest/gtest.h>

namespace qelt {
namespace {

TEST(DirectComponents, ScaleByTheDistancesTowardZero) {
    struct Case {
        int64_t trb, trd;
        int32_t m, delta, forward, backward;
    };
    const Case cases[] = {
        {1, 2, 4, 0, 2, -2},   {1, 2, -6, 0, -3, 3},  {1, 3, 5, 0, 1, -3}, // 5 / 3 and -10 / 3 truncate
        {2, 3, -5, 0, -3, 1}, {1, 2, 4, 3, 5, 1},    // with a delta the backward is forward - m
        {1, 2, -6, -1, -4, 2}, {2, 2, 7, 0, 7, 0},  {0, 2, 7, 0, 0, -7},
    };
    for (const Case &c : cases) {
        const DirectComponents d = direct_components(c.trb, c.trd, c.m, c.delta);
        EXPECT_EQ(d.forward, c.forward) << c.trb << "/" << c.trd << " m " << c.m << " delta " << c.delta;
        EXPECT_EQ(d.backward, c.backward) << c.trb << "/" << c.trd << " m " << c.m << " delta " << c.delta;
    }
}

TEST(DirectComponents, ADeltaAppliedToTheZeroDeltaComponentsGivesTheSameVectors) {
    for (const int64_t trd : {1, 2, 5, 30000})
        for (int64_t trb = 0; trb <= trd; trb += trd > 5 ? 7001 : 1)
            for (const int32_t m : {-2048, -7, -1, 0, 1, 6, 2047})
                for (const int32_t delta : {-32, -1, 0, 1, 31}) {
                    const DirectComponents zero = direct_components(trb, trd, m, 0);
                    const DirectComponents want = direct_components(trb, trd, m, delta);
                    const DirectComponents got = direct_components_for_delta(zero, m, delta);
                    EXPECT_EQ(got.forward, want.forward) << trb << "/" << trd << " " << m << " " << delta;
                    EXPECT_EQ(got.backward, want.backward) << trb << "/" << trd << " " << m << " " << delta;
                }
}

// Macroblock prediction takes the one-vector rule for four equal vectors.
TEST(ChromaVectors, FourEqualVectorsGiveTheChromaVectorOfOne) {
    for (bool quarter : {false, true})
        for (ChromaHalving halving : {ChromaHalving::TRUNCATE, ChromaHalving::KEEP_ODD})
            for (int32_t c = -70; c <= 70; ++c) {
                const MotionVector v{c, -c};
                const MotionVector four[4] = {v, v, v, v};
                const MotionVector one = chroma_vector_1mv(v, quarter, halving);
                const MotionVector all = chroma_vector_4mv(four, quarter, halving);
                ASSERT_TRUE(one.x == all.x && one.y == all.y) << quarter << " " << int(halving) << " " << c;
            }
    // Unequal quarter-sample components 1, 1, 1, 3: halved by truncation they
    // sum to 1, which rounds to 0; halved keeping the odd bit they sum to 4,
    // which rounds to 1.
    const MotionVector four[4] = {{1, 0}, {1, 0}, {1, 0}, {3, 0}};
    EXPECT_EQ(chroma_vector_4mv(four, true, ChromaHalving::TRUNCATE).x, 0);
    EXPECT_EQ(chroma_vector_4mv(four, true, ChromaHalving::KEEP_ODD).x, 1);
}

} // namespace
} // namespace qelt
