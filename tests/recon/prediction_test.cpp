// Macroblock prediction: the chroma vector of a one-vector macroblock by the
// frame's halving rule, and half-sample luma from one and from four vectors.
#include "recon/prediction.h"

#include <gtest/gtest.h>

#include <array>

#include "picture/planar_image.h"
#include "support/test_support.h"

namespace qelt {
namespace {

// A 32x32 picture (2 x 2 macroblocks) and a reference with random samples
// around chroma sample (0, 0).
struct Pictures {
    static constexpr uint32_t kPadded = padded_dimension(32);
    PlanarImage current{}, reference{};
    Pictures() {
        planar_image_alloc(&current, kPadded, kPadded);
        planar_image_alloc(&reference, kPadded, kPadded);
        test::TestRandom rng(7);
        // Fills rows and columns -8 to 23, the 16x16 chroma picture with 8 samples around it.
        // Vectors in the tests must keep their sources inside this area.
        for (uint8_t *plane : {reference.u_plane, reference.v_plane})
            for (int row = -8; row < 24; ++row)
                rng.fill(plane_at(plane, kPadded / 2, row, -8), 32);
        // Luma gets rows and columns -16 to 47, likewise one macroblock beyond each side.
        for (int row = -16; row < 48; ++row)
            rng.fill(plane_at(reference.y_plane, kPadded, row, -16), 64);
    }
    // This object owns the planes. A ReconFrame from frame() only borrows them and must not
    // outlive it.
    ~Pictures() {
        planar_image_free(&current, kPadded);
        planar_image_free(&reference, kPadded);
    }
    ReconFrame frame(int quarter_sample, ChromaHalving halving) const {
        ReconFrame f{};
        f.current = current;
        f.forward = f.backward = reference;
        // The scratch shares the luma plane from row 16 on, so it is clear of macroblock row 0
        // only. The test that predicts macroblock (1, 1) passes quarter_sample 0.
        f.qpel_scratch = current.y_plane + 16 * kPadded; // rows below the macroblock predicted
        f.stride = kPadded;
        f.mb_columns = f.mb_rows = 2;
        f.quarter_sample = quarter_sample;
        f.chroma_halving = halving;
        return f;
    }
};

// Reads the chroma vector back from the predicted samples: each case has its own displacement into
// a random reference, so a wrong halving shows up as wrong pixels. For 9 with the odd bit kept,
// half is 4, which becomes 5; 5 luma half samples are 2.5 in chroma, and keeping the odd part
// again gives 3.
TEST(PredictMb, ChromaVectorOfOneVectorByTheHalvingRule) {
    test::init_forced(0);
    struct Case {
        const char *name;
        int quarter_sample;
        ChromaHalving halving;
        int32_t vx;
        int chroma_x; // the chroma vector's horizontal component, half samples
    };
    const Case cases[] = {
        {"half-sample 1", 0, ChromaHalving::TRUNCATE, 1, 1},
        {"quarter-sample 1, truncated", 1, ChromaHalving::TRUNCATE, 1, 0},
        {"quarter-sample 1, odd kept", 1, ChromaHalving::KEEP_ODD, 1, 1},
        {"quarter-sample -1, truncated", 1, ChromaHalving::TRUNCATE, -1, 0},
        {"quarter-sample -1, odd kept", 1, ChromaHalving::KEEP_ODD, -1, -1},
        {"quarter-sample 9, odd kept", 1, ChromaHalving::KEEP_ODD, 9, 3},
    };
    Pictures p;
    const ptrdiff_t stride = Pictures::kPadded / 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ReconFrame f = p.frame(c.quarter_sample, c.halving);
        // All four entries hold the same vector, with no vertical part, so only horizontal
        // interpolation takes place.
        const MotionVector v[4] = {{c.vx, 0}, {c.vx, 0}, {c.vx, 0}, {c.vx, 0}};
        predict_mb(f, f.forward, 0, 0, v, MbVectors::ONE, Blend::PUT);
        // The shift rounds down, so -1 becomes column -1 with half 1, the mean of columns -1 and
        // 0; 3 becomes column 1 with half 1.
        const int column = c.chroma_x >> 1, half = c.chroma_x & 1;
        using Pair = std::array<const uint8_t *, 2>; // predicted, reference
        for (const Pair &planes : {Pair{p.current.u_plane, p.reference.u_plane},
                                   Pair{p.current.v_plane, p.reference.v_plane}})
            for (int row = 0; row < 8; ++row)
                for (int i = 0; i < 8; ++i) {
                    const uint8_t *src = plane_at(planes[1], stride, row, i + column);
                    // The mean rounds up because frame() leaves rounding at 0: samples 10 and 13
                    // give 12.
                    const int expected = half ? (src[0] + src[1] + 1) >> 1 : src[0];
                    ASSERT_EQ(*plane_at(planes[0], stride, row, i), expected) << row << "," << i;
                }
    }
}

// The luma of a macroblock from one vector (one kernel call for the block)
// and from four, put and then averaged in, in every half-sample position
// and setting, against the half-sample values sample by sample.
TEST(PredictMb, HalfSampleLumaOfOneAndFourVectors) {
    Pictures p;
    const ptrdiff_t stride = Pictures::kPadded;
    test::TestRandom rng(11);
    // The model of one luma sample in macroblock (1, 1), hence the offset of 16. The shift rounds
    // down and the low bit adds the half: -3 is -2 samples plus one half.
    const auto half_sample = [&](int x, int y, MotionVector v, int rounding) {
        const uint8_t *s = plane_at(p.reference.y_plane, stride, 16 + y + (v.y >> 1), 16 + x + (v.x >> 1));
        const int dx = v.x & 1, dy = v.y & 1;
        if (dx && dy) return (s[0] + s[1] + s[stride] + s[stride + 1] + 2 - rounding) >> 2;
        // Covers three positions at once. With dx = dy = 0 it adds s[0] to itself, and (7 + 7 + 1)
        // >> 1 is still 7 for either rounding.
        return (s[0] + s[dx + dy * stride] + 1 - rounding) >> 1;
    };
    test::for_each_variant_setting([&](const test::Setting &setting) {
        for (int trial = 0; trial < 32; ++trial)
            for (MbVectors count : {MbVectors::ONE, MbVectors::FOUR}) {
                ReconFrame f = p.frame(0, ChromaHalving::TRUNCATE);
                f.rounding = trial & 1;
                MotionVector put[4], add[4];
                for (int k = 0; k < 4; ++k) {
                    // For one vector only k = 0 draws a value and the others copy it, so the model
                    // can index by block in both modes.
                    const bool own = count == MbVectors::FOUR || k == 0;
                    // 24 half samples are 12 samples, so the sources of rows and columns 16 to 31
                    // lie between 4 and 44, inside the random area.
                    put[k] = own ? MotionVector{rng.range(-24, 24), rng.range(-24, 24)} : put[0];
                    add[k] = own ? MotionVector{rng.range(-24, 24), rng.range(-24, 24)} : add[0];
                }
                predict_mb(f, f.forward, 1, 1, put, count, Blend::PUT);
                std::array<uint8_t, 256> first{};
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        // Blocks count left to right, then down: x = 9, y = 3 is block 1, and x =
                        // 0, y = 8 is block 2.
                        const int k = (y >> 3) * 2 + (x >> 3);
                        first[16 * y + x] = uint8_t(half_sample(x, y, put[k], f.rounding));
                        ASSERT_EQ(*plane_at(p.current.y_plane, stride, 16 + y, 16 + x), first[16 * y + x])
                            << setting.name << " put at " << x << "," << y;
                    }
                // Averages into the samples the PUT call left in the current picture, so it has to
                // follow on the same frame; first holds their expected values.
                predict_mb(f, f.backward, 1, 1, add, count, Blend::AVERAGE);
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        const int k = (y >> 3) * 2 + (x >> 3);
                        // The rounding flag acts only inside half_sample. Averaging the two
                        // predictions rounds up either way: 10 and 13 give 12.
                        const int expected = (first[16 * y + x] + half_sample(x, y, add[k], f.rounding) + 1) >> 1;
                        ASSERT_EQ(*plane_at(p.current.y_plane, stride, 16 + y, 16 + x), expected)
                            << setting.name << " average at " << x << "," << y;
                    }
            }
    });
}

} // namespace
} // namespace qelt
