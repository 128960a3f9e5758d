/*
 * Checks global motion compensation in two stages: setup turns warp points into a GmcWarp holding
 * origins, gradients and function pointers, and prediction then runs through those pointers or
 * through the direct entries. The setup tests pin the fixed-point values and the choice between
 * the translation and the general warp. The prediction tests read random planes with margins and
 * compare the output with the other entry, a bilinear model, or the plain form under each SIMD
 * setting. Setup has to come before prediction, except where a test fills the GmcWarp by hand. The
 * frame test also covers the stored vectors and the destination planes.
 */
#include "recon/gmc.h"

#include "bitstream/header_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/compared_slots.h"
#include "support/test_support.h"

namespace qelt {
namespace {

// A plane with a margin on every side, origin at its visible sample (0, 0).
struct Plane {
    // Members initialise in declaration order, so stride has to stay ahead of data, and data ahead
    // of origin. origin points into this object's own buffer, so data must not be resized
    // afterwards.
    Plane(int width, int height, int margin, uint32_t seed)
        : stride(width + 2 * margin), data(size_t(stride) * (height + 2 * margin)),
          origin(data.data() + margin * stride + margin) {
        test::TestRandom rng(seed);
        rng.fill(data.data(), data.size());
    }
    int stride;
    std::vector<uint8_t> data;
    uint8_t *origin;
    // There is no bounds check: row and column may be negative or past the visible size as long as
    // they stay within the margin.
    uint8_t at(int row, int column) const { return origin[row * stride + column]; }
};

// 11 by 9 macroblocks, with a width that is not a power of two, so the gradient division has a
// remainder to round.
constexpr int kW = 176, kH = 144;

// Pads the list with zero points up to MAX_SPRITE_POINTS, so a case names just the points it needs
// and gmc_setup gets a full array whatever n is.
GmcWarp setup(int n, int a, std::vector<WarpPoint> points) {
    points.resize(MAX_SPRITE_POINTS);
    GmcWarp w{};
    gmc_setup(n, a, points.data(), kW, kH, &w);
    return w;
}

// The expected values are the same for every a: the luma origin is 8 times the point (2 gives 16,
// -6 gives -48) and the chroma origin is half of that. The average vector is the point itself,
// doubled in quarter-sample units.
TEST(GmcSetup, OnePointOriginsAndVectorsAtEveryAccuracy) {
    for (int a = 0; a <= 3; ++a) {
        SCOPED_TRACE(a);
        GmcWarp w = setup(1, a, {{2, -6}});
        EXPECT_EQ(w.predict_luma, &gmc_predict_16x16_translate);
        EXPECT_EQ(w.luma_origin_u, 16);
        EXPECT_EQ(w.luma_origin_v, -48);
        EXPECT_EQ(w.chroma_origin_u, 8);
        EXPECT_EQ(w.chroma_origin_v, -24);
        MotionVector half, quarter;
        w.average_vector(&w, &half, 3, 2, 0);
        w.average_vector(&w, &quarter, 3, 2, 1);
        EXPECT_EQ(half.x, 2);
        EXPECT_EQ(half.y, -6);
        EXPECT_EQ(quarter.x, 4);
        EXPECT_EQ(quarter.y, -12);
    }
    // With a count of zero even the first point is ignored, although it is not zero here.
    GmcWarp none = setup(0, 3, {{2, -6}});
    EXPECT_EQ(none.luma_origin_u, 0);
    EXPECT_EQ(none.chroma_origin_v, 0);
}

// One non-zero component is enough to need the warp, as {0, 3} shows, but the first point never
// is, since it only translates.
TEST(GmcSetup, ChoosesTheWarpOnlyForNonZeroHigherPointsWithinTheCount) {
    struct Case {
        int n;
        std::vector<WarpPoint> points;
        bool warp;
    } cases[] = {
        {2, {{1, 1}, {0, 0}, {0, 0}}, false}, {3, {{1, 1}, {0, 0}, {0, 0}}, false},
        {2, {{1, 1}, {0, 0}, {4, 0}}, false}, // the third point is past the count
        {3, {{1, 1}, {0, 0}, {4, 0}}, true},  {2, {{0, 0}, {0, 3}}, true},
        {1, {{0, 0}, {5, 5}}, false},
    };
    for (const Case &c : cases) {
        GmcWarp w = setup(c.n, 3, c.points);
        EXPECT_EQ(w.predict_luma == &gmc_predict_16x16_warp, c.warp) << c.n;
        // Both function pointers have to switch together; otherwise the stored vectors would come
        // from a different motion than the pixels.
        EXPECT_EQ(w.average_vector == &gmc_average_mv_warp, c.warp) << c.n;
    }
    // No division by a zero size: an empty picture gets the translation.
    std::vector<WarpPoint> points = {{1, 1}, {2, 2}, {3, 3}, {0, 0}};
    GmcWarp w{};
    gmc_setup(3, 3, points.data(), 0, 0, &w);
    EXPECT_EQ(w.predict_luma, &gmc_predict_16x16_translate);
}

TEST(GmcSetup, GradientsByWidth) {
    // du_dx = (16 W' + rdiv(8 W' du, W)) << (a - alpha + 13)
    struct Case {
        // W' is the width rounded up to a power of two, 2^alpha. For 176 it is 256, so 8 * 256 * 5
        // / 176 = 58.2 rounds to 58 and the shift is 3 - 8 + 13 = 8. For 257 it is 512, so 79.7
        // rounds to 80 and the shift is 7. With du = 0 both widths give 1 << 20.
        int width, du, expected;
    } cases[] = {
        {176, 5, (4096 + 58) << 8}, {176, -5, (4096 - 58) << 8}, {256, 5, (4096 + 40) << 8},
        {257, 5, (8192 + 80) << 7}, {176, 0, 1 << 20},           {257, 0, 1 << 20},
    };
    for (const Case &c : cases) {
        std::vector<WarpPoint> points = {{0, 0}, {c.du, 0}, {0, 0}, {0, 0}};
        GmcWarp w{};
        // Called directly because gmc_setup would choose the translation for the cases with du =
        // 0.
        gmc_setup_warp(2, 3, points.data(), c.width, kH, &w);
        EXPECT_EQ(w.du_dx, c.expected) << c.width << " " << c.du;
        // Two points can describe only rotation with uniform scale, so the second row of the
        // matrix follows from the first.
        EXPECT_EQ(w.dv_dy, w.du_dx);
        EXPECT_EQ(w.du_dy, -w.dv_dx);
    }
}

// A one-point warp predicts the same through the general and the
// translation entries, at every accuracy and rounding.
TEST(GmcPredict, TranslationMatchesTheGeneralWarp) {
    Plane y(kW, kH, 64, 1), u(kW / 2, kH / 2, 32, 2), v(kW / 2, kH / 2, 32, 3);
    const std::vector<WarpPoint> offsets = {{3, -5}, {-7, 2}, {0, 9}, {-2, -4}, {6, 0}};
    for (int a = 0; a <= 3; ++a)
        for (const WarpPoint &p : offsets) {
            std::vector<WarpPoint> points = {p, {0, 0}, {0, 0}, {0, 0}};
            GmcWarp translate{}, warp{};
            // Both setups get the same single point; gmc_setup selects the translation entries,
            // while gmc_setup_warp fills the same motion in for the general ones.
            gmc_setup(1, a, points.data(), kW, kH, &translate);
            gmc_setup_warp(1, a, points.data(), kW, kH, &warp);
            for (int rounding = 0; rounding <= 1; ++rounding)
                for (int mb = 1; mb <= 3; ++mb) {
                    uint8_t luma[2][256], cu[2][64], cv[2][64];
                    const GmcWarp *forms[2] = {&translate, &warp};
                    for (int f = 0; f < 2; ++f) {
                        forms[f]->predict_luma(forms[f], luma[f], y.origin, 16, y.stride, mb, mb + 1, rounding);
                        forms[f]->predict_chroma(forms[f], cu[f], u.origin, cv[f], v.origin, 8, u.stride, mb, mb + 1,
                                                 rounding);
                    }
                    SCOPED_TRACE(testing::Message()
                                 << "a " << a << " point " << p.du << "," << p.dv << " r " << rounding << " mb " << mb);
                    EXPECT_EQ(0, memcmp(luma[0], luma[1], 256));
                    // Chroma agrees where the halved point is whole.
                    if (!(p.du & 1) && !(p.dv & 1)) {
                        EXPECT_EQ(0, memcmp(cu[0], cu[1], 64));
                        EXPECT_EQ(0, memcmp(cv[0], cv[1], 64));
                    }
                    MotionVector mv[2];
                    for (int qs = 0; qs <= 1; ++qs) {
                        for (int f = 0; f < 2; ++f)
                            forms[f]->average_vector(forms[f], &mv[f], mb, mb + 1, qs);
                        EXPECT_EQ(mv[0].x, mv[1].x);
                        EXPECT_EQ(mv[0].y, mv[1].y);
                        // Ties the shared result to the point itself, so two forms that are wrong
                        // in the same way still fail: du = -7 gives -7, then -14 in quarter
                        // samples.
                        EXPECT_EQ(mv[0].x, p.du << qs);
                    }
                }
        }
}

const bool kCompared = test::compare_slots({"gmc_warp_16x16_inside"});

// Random three-point warps: every SIMD variant predicts each macroblock as
// the plain form does, and the blocks whose sources all lie inside the
// picture as the bilinear weighting of the four samples around each source;
// so too at a stride beyond 16 bits.
TEST(GmcPredict, WarpInsideThePictureIsTheBilinearSampleInEveryVariant) {
    Plane y(kW, kH, 64, 11);
    test::TestRandom rng(12);
    int inside_blocks = 0;
    for (int trial = 0; trial < 12; ++trial) {
        // Trials 0 to 3 run the four accuracies with rounding 0 and trials 4 to 7 run them with
        // rounding 1.
        const int a = trial % 4, rounding = (trial / 4) & 1;
        std::vector<WarpPoint> points(MAX_SPRITE_POINTS);
        for (int i = 0; i < 3; ++i) points[size_t(i)] = {rng.range(-40, 40), rng.range(-40, 40)};
        GmcWarp w{};
        gmc_setup_warp(3, a, points.data(), kW, kH, &w);
        // The model always weights in 1/256, while accuracy a has coarser weights. One rounding
        // unit there is worth 2^(6 - 2a) here: 64 at half-sample accuracy (a = 0), 1 at a = 3.
        const uint32_t bias = uint32_t(rounding) << (6 - 2 * a);
        for (int mb_y = 0; mb_y < kH / 16; ++mb_y)
            for (int mb_x = 0; mb_x < kW / 16; ++mb_x) {
                // The model: each pixel's source in 1/16 samples.
                uint8_t model[256];
                bool inside = true;
                for (int j = 0; j < 16; ++j)
                    for (int i = 0; i < 16; ++i) {
                        const int64_t gx = 16 * mb_x + i, gy = 16 * mb_y + j;
                        // Summed in 64 bits and then cut to 32, so a large position wraps modulo
                        // 2^32 without signed overflow.
                        const uint32_t pu = uint32_t(w.luma_origin_u + gx * w.du_dx + gy * w.du_dy);
                        const uint32_t pv = uint32_t(w.luma_origin_v + gx * w.dv_dx + gy * w.dv_dy);
                        // The upper 16 bits count steps of 1/2^(a + 1) sample; the left shift
                        // brings each accuracy to 1/16 sample.
                        const int px = (int32_t(pu) >> 16) << (3 - a), py = (int32_t(pv) >> 16) << (3 - a);
                        // A single pixel outside rules out the whole macroblock, because the model
                        // does not clamp sources to the picture as the predictor does.
                        inside = inside && px > 0 && px <= w.width_16 && py > 0 && py <= w.height_16;
                        // Keeps at() within the margin of 64 when a source is far away. Such
                        // blocks are not compared with the model, so the altered position does not
                        // matter.
                        const int column = std::clamp(px >> 4, -8, kW + 8), row = std::clamp(py >> 4, -8, kH + 8);
                        const int fx = px & 15, fy = py & 15;
                        const int top = (16 - fx) * y.at(row, column) + fx * y.at(row, column + 1);
                        const int bottom = (16 - fx) * y.at(row + 1, column) + fx * y.at(row + 1, column + 1);
                        model[16 * j + i] = uint8_t(((16 - fy) * top + fy * bottom + 128 - int(bias)) >> 8);
                    }
                inside_blocks += inside;
                uint8_t plain[256];
                // Selected again for each macroblock, since the variant loop below changes the
                // setting.
                test::init_forced(0);
                gmc_predict_16x16_warp(&w, plain, y.origin, 16, y.stride, mb_x, mb_y, rounding);
                SCOPED_TRACE(testing::Message() << "trial " << trial << " mb " << mb_x << "," << mb_y);
                if (inside) {
                    EXPECT_EQ(0, memcmp(plain, model, 256));
                }
                // Blocks that leave the picture are compared here too, with the plain form as the
                // reference.
                test::for_each_variant_setting([&](const test::Setting &s) {
                    uint8_t simd[256];
                    gmc_predict_16x16_warp(&w, simd, y.origin, 16, y.stride, mb_x, mb_y, rounding);
                    EXPECT_EQ(0, memcmp(simd, plain, 256)) << s.name;
                });
            }
    }
    // Keeps the model comparison from passing by running on too few blocks; there are 12 * 99 =
    // 1188 in total.
    EXPECT_GT(inside_blocks, 500);

    // A stride beyond 16 bits.
    constexpr int kWide = 40000;
    std::vector<uint8_t> wide(size_t(kWide) * (kH + 4));
    rng.fill(wide.data(), wide.size());
    const uint8_t *origin = wide.data() + 2 * kWide + 2;
    std::vector<WarpPoint> points = {{3, -2}, {5, 4}, {-3, 6}, {0, 0}};
    GmcWarp w{};
    gmc_setup_warp(3, 3, points.data(), kW, kH, &w);
    // The diagonal leaves out the outermost macroblocks, as this buffer has only two spare rows
    // above and below the picture.
    for (int mb = 1; mb < kH / 16 - 1; ++mb) {
        uint8_t plain[256];
        test::init_forced(0);
        gmc_predict_16x16_warp(&w, plain, origin, 16, kWide, mb, mb, 1);
        test::for_each_variant_setting([&](const test::Setting &s) {
            uint8_t simd[256];
            gmc_predict_16x16_warp(&w, simd, origin, 16, kWide, mb, mb, 1);
            EXPECT_EQ(0, memcmp(simd, plain, 256)) << s.name << " mb " << mb;
        });
    }
}

// Every pixel of a warp without gradients reads one source position; the
// positions outside the picture read its edge sample at full weight.
TEST(GmcPredict, GeneralWarpClampsPositionsToThePicture) {
    Plane y(kW, kH, 64, 4);
    struct Case {
        int px, py; // 1/16 sample
        // The whole sample and the 1/16 fraction after clamping: 40 is row 2 with fraction 8, and
        // -5 becomes column 0 with fraction 0. The upper limit is column kW, one past the last
        // visible sample, so the planes need their margin.
        int column, row, fx, fy;
    } cases[] = {
        {0, 40, 0, 2, 0, 8},
        {-5, 40, 0, 2, 0, 8},
        {17, 16, 1, 1, 1, 0},
        {16 * kW, 0, kW, 0, 0, 0},
        {16 * kW + 1, 16 * kH + 9, kW, kH, 0, 0},
        {16 * kW - 1, 16 * kH, kW - 1, kH, 15, 0},
    };
    for (int rounding = 0; rounding <= 1; ++rounding)
        for (const Case &c : cases) {
            // The gradients stay zero, which gives all 256 pixels one source. At accuracy 3 a
            // position step is 1/16 sample, so px goes into the upper 16 bits unchanged.
            GmcWarp w{};
            w.warp_accuracy = 3;
            w.width_16 = 16 * kW;
            w.height_16 = 16 * kH;
            w.luma_origin_u = c.px << 16;
            w.luma_origin_v = c.py << 16;
            uint8_t dst[256];
            gmc_predict_16x16_warp(&w, dst, y.origin, 16, y.stride, 0, 0, rounding);
            const int top = (16 - c.fx) * y.at(c.row, c.column) + c.fx * y.at(c.row, c.column + 1);
            const int bottom = (16 - c.fx) * y.at(c.row + 1, c.column) + c.fx * y.at(c.row + 1, c.column + 1);
            const int expected = ((16 - c.fy) * top + c.fy * bottom + 128 - rounding) >> 8;
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(dst[i], expected) << c.px << "," << c.py << " pixel " << i;
        }
}

// Extreme trajectories wrap the fixed-point values without reading outside
// the margins of the reference (the sanitizer build checks the reads).
TEST(GmcPredict, ExtremePointsStayInsideTheMargins) {
    Plane y(kW, kH, 64, 5), u(kW / 2, kH / 2, 32, 6), v(kW / 2, kH / 2, 32, 7);
    const std::vector<WarpPoint> extremes[] = {
        {{16383, -16383}, {-16383, 16383}, {16383, 16383}, {0, 0}},
        {{-16383, 16383}, {0, 0}, {0, 0}, {0, 0}},
        {{16383, 16383}, {0, 1}, {0, 0}, {0, 0}},
    };
    for (const auto &points : extremes)
        for (int n = 1; n <= 3; ++n)
            for (int a = 0; a <= 3; ++a) {
                GmcWarp w{};
                gmc_setup(n, a, points.data(), kW, kH, &w);
                for (int mb_y = 0; mb_y < kH / 16; ++mb_y)
                    for (int mb_x = 0; mb_x < kW / 16; ++mb_x) {
                        uint8_t luma[256], cu[64], cv[64];
                        w.predict_luma(&w, luma, y.origin, 16, y.stride, mb_x, mb_y, 1);
                        w.predict_chroma(&w, cu, u.origin, cv, v.origin, 8, u.stride, mb_x, mb_y, 1);
                        // The warp can yield vectors far beyond what a macroblock can store, so
                        // the clamp has to hold for wrapped values as well.
                        const MotionVector mv = gmc_clamped_vector(&w, mb_x, mb_y, 2, 1);
                        ASSERT_GE(mv.x, -64);
                        ASSERT_LE(mv.y, 63);
                    }
            }
}

TEST(GmcPredict, FrameStoresClampedVectorsAndPrediction) {
    Plane y(kW, kH, 64, 8), u(kW / 2, kH / 2, 32, 9), v(kW / 2, kH / 2, 32, 10);
    // The destination starts with random samples of its own, so a block left unwritten would not
    // match the prediction.
    Plane dy(kW, kH, 64, 11), du(kW / 2, kH / 2, 32, 12), dv(kW / 2, kH / 2, 32, 13);
    std::vector<WarpPoint> points = {{200, -3}, {0, 0}, {0, 0}, {0, 0}};
    GmcWarp w{};
    gmc_setup(1, 3, points.data(), kW, kH, &w);
    PlanarImage ref{y.origin, u.origin, v.origin}, dst{dy.origin, du.origin, dv.origin};
    std::vector<Macroblock> mbs(size_t(kW / 16) * (kH / 16));
    // Set beforehand so that the check for 0 below shows that the frame call cleared it.
    for (Macroblock &mb : mbs)
        mb.mcsel = 1;
    gmc_predict_frame(&w, &ref, kW / 16, kH / 16, y.stride, u.stride, 1, 0, 0, mbs.data(), &dst);
    for (const Macroblock &mb : mbs) {
        // The horizontal 200 is cut to 31, while -3 is in range and stays.
        EXPECT_EQ(mb.gmc_vector.x, 31);
        EXPECT_EQ(mb.gmc_vector.y, -3);
        EXPECT_EQ(mb.mcsel, 0);
    }
    // Macroblock (2, 3) again, predicted on its own.
    uint8_t luma[256];
    // Uses the warp itself and not the stored vector, so the cut to 31 must not reach the pixels.
    w.predict_luma(&w, luma, y.origin, 16, y.stride, 2, 3, 0);
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(0, memcmp(luma + 16 * j, dy.origin + (48 + j) * dy.stride + 32, 16)) << j;
}

} // namespace
} // namespace qelt
