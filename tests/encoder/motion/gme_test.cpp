// Global motion estimation: the pre-search, the warp fit on injected vector
// fields, the gain and the refinement of the points.
#include "encoder/motion/gme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "recon/gmc.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using Field = std::function<MotionVector(int x, int y)>;
using Picture = std::function<int(int x, int y)>;

// An instance with a current and a reference frame, the reference's
// half-sample planes and the current frame's macroblocks.
class Gme {
public:
    Gme(int width, int height, uint32_t features = 0) {
        test::init_forced(features);
        instance_.geometry = frame_geometry(width, height);
        for (PlanarImage *p : {&current_.picture, &reference_.picture, &reference_.halfpel_h, &reference_.halfpel_v,
                               &reference_.halfpel_hv})
            EXPECT_EQ(planar_image_alloc(p, pw(), uint32_t(instance_.geometry.padded_height)), 0);
        mbs_.assign(size_t(columns() * rows()), Macroblock{});
        states_.assign(mbs_.size(), EncoderMacroblock{});
        current_.macroblocks = mbs_.data();
        current_.mb_states = states_.data();
        current_.fcode_forward = 1;
        current_.vop_coding_type = CODING_TYPE_P;
        reference_.vop_coding_type = CODING_TYPE_P;
    }
    ~Gme() {
        for (PlanarImage *p : {&current_.picture, &reference_.picture, &reference_.halfpel_h, &reference_.halfpel_v,
                               &reference_.halfpel_hv})
            planar_image_free(p, pw());
    }

    // Every luma sample of the picture, margins included, from f.
    void paint(PlanarImage &picture, const Picture &f) {
        const int margin = PICTURE_LUMA_MARGIN, stride = int(pw());
        for (int y = -margin; y < instance_.geometry.padded_height - margin; ++y)
            for (int x = -margin; x < stride - margin; ++x) picture.y_plane[y * stride + x] = uint8_t(f(x, y));
    }
    // The reference from f with its half-sample planes.
    void paint_reference(const Picture &f, int rounding = 0) {
        paint(reference_.picture, f);
        instance_.vop_rounding_type = rounding;
        planar_image_build_halfpel(&reference_.picture, &reference_.halfpel_h, &reference_.halfpel_v,
                                   &reference_.halfpel_hv, pw(), uint32_t(instance_.geometry.padded_height), 0,
                                   rounding);
    }
    // The current picture as the reference moved by the half-sample vector.
    void paint_moved(MotionVector move) {
        const PlanarImage *planes[4] = {&reference_.picture, &reference_.halfpel_v, &reference_.halfpel_h,
                                        &reference_.halfpel_hv};
        const uint8_t *src = planes[((move.x & 1) << 1) | (move.y & 1)]->y_plane;
        const int stride = int(pw());
        paint(current_.picture, [&](int x, int y) {
            const int sx = std::clamp(x + (move.x >> 1), -32, stride - 97);
            const int sy = std::clamp(y + (move.y >> 1), -32, instance_.geometry.padded_height - 97);
            return src[sy * stride + sx];
        });
    }
    // The current picture as the global-motion prediction of the reference
    // by points.
    void paint_warped(const WarpPoints &points) {
        GmcWarp warp;
        gmc_setup(3, 3, points.data(), instance_.geometry.width, instance_.geometry.height, &warp);
        const int stride = int(pw());
        for (int y = 0; y < rows(); ++y)
            for (int x = 0; x < columns(); ++x)
                warp.predict_luma(&warp, current_.picture.y_plane + 16 * (y * stride + x), reference_.picture.y_plane,
                                  stride, stride, x, y, instance_.vop_rounding_type);
    }
    void inject(const Field &field) {
        for (int y = 0; y < rows(); ++y)
            for (int x = 0; x < columns(); ++x) {
                const MotionVector v = field(x, y);
                for (MotionVector &b : mb(x, y).vectors) b = v;
            }
    }
    void mark_all(int cost) {
        for (int y = 0; y < rows(); ++y)
            for (int x = 0; x < columns(); ++x) {
                mb(x, y).mcsel = 1;
                state(x, y).cost = cost;
            }
    }

    void search() { search_mb_for_gme(&instance_, &current_, &reference_); }
    WarpPoints fit() { return fit_warp_to_vectors(&instance_, &current_); }
    WarpPoints estimate() { return fit_global_motion(&instance_, &current_, &reference_); }
    int64_t gain(const WarpPoints &points) {
        std::vector<uint8_t> row(size_t(16) * pw());
        return measure_gmc_gain(points.data(), &instance_, &current_, &reference_.picture, row.data());
    }
    int64_t refine(WarpPoints &points) { return refine_warp_points(points.data(), &instance_, &current_, &reference_); }

    Macroblock &mb(int x, int y) { return mbs_[size_t(y * columns() + x)]; }
    EncoderMacroblock &state(int x, int y) { return states_[size_t(y * columns() + x)]; }
    std::set<std::pair<int, int>> marks() {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < rows(); ++y)
            for (int x = 0; x < columns(); ++x)
                if (mb(x, y).mcsel) s.insert({x, y});
        return s;
    }
    int columns() const { return instance_.geometry.mb_columns; }
    int rows() const { return instance_.geometry.mb_rows; }
    EncoderFrame &current() { return current_; }
    EncoderFrame &reference() { return reference_; }
    uint32_t pw() const { return uint32_t(instance_.geometry.padded_width); }

private:
    EncoderInstance instance_{};
    EncoderFrame current_{}, reference_{};
    std::vector<Macroblock> mbs_;
    std::vector<EncoderMacroblock> states_;
};

int noise(int x, int y) { return int((uint32_t(x * 7919 + y * 104729) * 2654435761u) >> 24); }

// Textured but smooth enough for a small diamond to follow.
int smooth(int x, int y) {
    return int(std::lround(128 + 50 * std::sin(x * 0.21) + 50 * std::cos(y * 0.17) + 20 * std::sin((x + y) * 0.11)));
}

// Broad slopes: the gain of a warp near the true one falls toward it.
int broad(int x, int y) { return int(std::lround(128 + 60 * std::sin(x * 0.07) + 60 * std::cos(y * 0.06))); }

void expect_points(const WarpPoints &got, const WarpPoints &want) {
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].du, want[i].du) << "point " << i;
        EXPECT_EQ(got[i].dv, want[i].dv) << "point " << i;
    }
}

// --- pre-search ---

TEST(SearchMbForGme, FindsHalfSampleMovesWithCostsAgainstThePredictor) {
    const MotionVector moves[] = {{6, -4}, {3, 2}, {-5, 1}, {0, 7}};
    for (int rounding = 0; rounding <= 1; ++rounding)
        for (const MotionVector &move : moves) {
            SCOPED_TRACE(testing::Message() << move.x << "," << move.y << " rounding " << rounding);
            Gme g(128, 96);
            g.paint_reference(smooth, rounding);
            g.paint_moved(move);
            g.search();
            for (int y = 1; y < g.rows() - 1; ++y)
                for (int x = 1; x < g.columns() - 1; ++x) {
                    const Macroblock &m = g.mb(x, y);
                    SCOPED_TRACE(testing::Message() << "mb " << x << "," << y);
                    EXPECT_EQ(m.mb_type, MB_TYPE_INTER);
                    for (const MotionVector &v : m.vectors) {
                        EXPECT_EQ(v.x, move.x);
                        EXPECT_EQ(v.y, move.y);
                    }
                    // SAD 0 plus 10 per bit: the neighbours predict the move.
                    EXPECT_EQ(g.state(x, y).cost, 20);
                }
        }
}

// The window reaches a macroblock beyond the picture whatever the fcode:
// at fcode 1, (80, 0) against the zero predictor is a code of magnitude 80,
// past the bit table, charged the longest code.
TEST(SearchMbForGme, FarVectorsAreFoundAndChargedTheLongestCode) {
    Gme g(128, 64);
    g.paint_reference([](int x, int) { return std::clamp(2 * x, 0, 255); });
    g.paint(g.current().picture, [](int x, int) { return std::clamp(2 * (x + 40), 0, 255); });
    g.search();
    const Macroblock &first = g.mb(0, 0);
    EXPECT_EQ(first.vectors[0].x, 80);
    EXPECT_EQ(first.vectors[0].y, 0);
    EXPECT_EQ(g.state(0, 0).cost, 10 * ((12 + 1) + 1));
    // The last column can look one macroblock past the right edge only.
    const Macroblock &last = g.mb(g.columns() - 1, 0);
    EXPECT_LE(last.vectors[0].x, 2 * 16);
}

// --- the fit ---

TEST(FitWarpToVectors, InjectedFieldsGiveTheirPointsAndACheckerboardOfMarks) {
    struct Case {
        const char *name;
        Field field;
        WarpPoints points;
    };
    // 320 x 240: centres 16 x + 8, so x = (cx - 8) / 16.
    const Case cases[] = {
        {"pan", [](int, int) { return MotionVector{4, 2}; }, {{{4, 2}, {0, 0}, {0, 0}}}},
        // (int)(-3 + 0.5) truncates toward zero.
        {"negative pan", [](int, int) { return MotionVector{-3, -1}; }, {{{-2, 0}, {0, 0}, {0, 0}}}},
        // w = 1/16, u = v = -0.5: 320 / 16 and 240 / 16.
        {"zoom in", [](int x, int y) { return MotionVector{x, y}; }, {{{0, 0}, {20, 0}, {0, 15}}}},
        // w = -1/8, u = v = 1.
        {"zoom out", [](int x, int y) { return MotionVector{-2 * x, -2 * y}; }, {{{1, 1}, {-39, 0}, {0, -29}}}},
        // r = 1/16, u = v = -0.5: (int)(0.5 - 20) and -(int)(0.5 - 15).
        {"rotation", [](int x, int y) { return MotionVector{y, -x - 1}; }, {{{0, 0}, {0, -19}, {14, 0}}}},
        // Kept within what a sprite trajectory can code.
        {"pan out of range", [](int, int) { return MotionVector{-20000, 30000}; }, {{{-16383, 16383}, {0, 0}, {0, 0}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Gme g(320, 240);
        g.paint(g.current().picture, noise);
        g.inject(c.field);
        expect_points(g.fit(), c.points);
        // Every macroblock off the border was marked: more than a quarter.
        for (int y = 0; y < g.rows(); ++y)
            for (int x = 0; x < g.columns(); ++x) {
                const bool interior = x >= 1 && y >= 1 && x <= g.columns() - 2 && y <= g.rows() - 2;
                EXPECT_EQ(g.mb(x, y).mcsel, interior && (x + y) % 2 == 0 ? 1 : 0) << x << "," << y;
            }
    }
}

// Textured rows 6..8, columns 1..18 of 20 x 15 macroblocks (54, not more
// than a quarter: no thinning) on the pan (4, 2), with outliers in the
// middle row. Mild ones, +1 at the left end and -1 at the right: the first
// fit leans, its mean x residual is below 0.25, so the threshold is 0.25
// and only the two go (a threshold at the mean itself would drop most of
// the rows too). Strong ones, +1 and +7 at the left, -1 and -7 at the
// right: the first fit gives (5, 3); a second drops what the first one's
// lean left beyond its threshold, and a third keeps the rest: the pan, with
// both end columns gone.
TEST(FitWarpToVectors, OutliersAreDroppedFitAfterFitAtThresholdsNoLowerThanAQuarter) {
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> outliers; // column, x offset in row 7
        int first_column, last_column;             // marked in rows 6..8 at the end
        std::vector<std::pair<int, int>> unmarked;
    };
    const Case cases[] = {
        {"mild", {{1, 1}, {18, -1}}, 1, 18, {{1, 7}, {18, 7}}},
        {"strong", {{1, 1}, {2, 7}, {17, -7}, {18, -1}}, 3, 16, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Gme g(320, 240);
        const auto textured = [](int x, int y) { return y >= 6 && y <= 8 && x >= 1 && x <= 18; };
        g.paint(g.current().picture, [&](int x, int y) { return textured(x / 16, y / 16) ? noise(x, y) : 128; });
        g.inject([&](int x, int y) {
            for (const auto &[column, offset] : c.outliers)
                if (y == 7 && x == column) return MotionVector{4 + offset, 2};
            return MotionVector{4, 2};
        });
        expect_points(g.fit(), {{{4, 2}, {0, 0}, {0, 0}}});
        std::set<std::pair<int, int>> want;
        for (int y = 6; y <= 8; ++y)
            for (int x = c.first_column; x <= c.last_column; ++x) want.insert({x, y});
        for (const auto &m : c.unmarked) want.erase(m);
        EXPECT_EQ(g.marks(), want);
    }
}

// Ten textured macroblocks in a row on the pan (-4, 2), the two ends at
// (-11, 2): the fit drops them and keeps 8, too few. The fallback needs
// SEARCH_GME_REFINE: the mean of all ten textured vectors, -54 / 10
// truncated to -5, with every one of them marked again.
TEST(FitWarpToVectors, TooFewReliableMacroblocksFallBackToTheMeanTranslation) {
    for (const bool refine : {false, true}) {
        SCOPED_TRACE(refine);
        Gme g(320, 240);
        const auto textured = [](int x, int y) { return y == 7 && x >= 5 && x <= 14; };
        g.paint(g.current().picture, [&](int x, int y) { return textured(x / 16, y / 16) ? noise(x, y) : 128; });
        g.inject([](int x, int y) { return MotionVector{y == 7 && (x == 5 || x == 14) ? -11 : -4, 2}; });
        g.current().search_flags = refine ? SEARCH_GME_REFINE : 0;
        std::set<std::pair<int, int>> row;
        for (int x = 5; x <= 14; ++x) row.insert({x, 7});
        if (refine) {
            expect_points(g.fit(), {{{-5, 2}, {0, 0}, {0, 0}}});
            EXPECT_EQ(g.marks(), row);
        } else {
            expect_points(g.fit(), {});
            row.erase({5, 7});
            row.erase({14, 7});
            EXPECT_EQ(g.marks(), row); // the fit's marks, not thinned
        }
    }
}

TEST(FitWarpToVectors, PicturesWithoutInteriorMacroblocksGiveZeroPoints) {
    const int sizes[][2] = {{32, 320}, {320, 32}, {48, 32}};
    for (const auto &s : sizes)
        for (const bool refine : {false, true}) {
            SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " refine " << refine);
            Gme g(s[0], s[1]);
            g.paint(g.current().picture, noise);
            g.inject([](int, int) { return MotionVector{6, 6}; });
            g.current().search_flags = refine ? SEARCH_GME_REFINE : 0;
            expect_points(g.fit(), {});
            EXPECT_TRUE(g.marks().empty());
        }
}

// --- gain and refinement ---

// Of a zoom with a turn: the current picture is the reference warped by it.
constexpr WarpPoints kWarp = {{{3, -2}, {9, 2}, {-2, 8}}};

TEST(MeasureGmcGain, SumsTheLossesOfTheMarkedMacroblocksOnly) {
    Gme g(160, 128);
    g.paint_reference(smooth);
    g.paint_warped(kWarp);
    // Exact prediction: each marked macroblock gains its whole cost, one
    // that costs nothing gains nothing, and the unmarked do not count.
    int64_t want = 0;
    for (int y = 0; y < g.rows(); ++y)
        for (int x = 0; x < g.columns(); ++x) {
            Macroblock &m = g.mb(x, y);
            m.mcsel = (x + 2 * y) % 3 != 0;
            int32_t &cost = g.state(x, y).cost;
            cost = (x * 37 + y * 11) % 5 == 0 ? 0 : 300 + 7 * x + y;
            if (m.mcsel) want -= cost;
        }
    EXPECT_EQ(g.gain(kWarp), want);
    // Elsewhere the losses shrink, never below zero per macroblock.
    const int64_t off = g.gain({{{3, -2}, {0, 0}, {0, 0}}});
    EXPECT_GT(off, want);
    EXPECT_LE(off, 0);
}

// 3072 macroblocks, each gaining the largest pre-search cost: beyond 32 bits.
TEST(MeasureGmcGain, SumsPastThirtyTwoBits) {
    Gme g(1024, 768);
    g.paint_reference(smooth);
    g.paint_warped(kWarp);
    g.mark_all(SEARCH_NO_COST + 10 * 26);
    EXPECT_EQ(g.gain(kWarp), -int64_t(64 * 48) * (SEARCH_NO_COST + 10 * 26));
}

// Unit steps climb back from one coordinate off; wherever they start they
// never lose.
TEST(RefineWarpPoints, NeverWorsensTheGainAndClimbsBackFromSingleSteps) {
    struct Case {
        WarpPoints start;
        bool back;
    };
    const Case cases[] = {
        {kWarp, true},
        {{{{4, -2}, {9, 2}, {-2, 8}}}, true},
        {{{{3, -2}, {9, 1}, {-2, 8}}}, true},
        // The first step that gains is an earlier coordinate's, toward a
        // local minimum of the unit steps.
        {{{{3, -2}, {8, 2}, {-2, 7}}}, false},
        {{{{3, -2}, {9, 2}, {-1, 8}}}, false},
        {{{{2, -1}, {8, 3}, {-1, 7}}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start[0].du << "," << c.start[0].dv << " " << c.start[1].du << ","
                                        << c.start[1].dv << " " << c.start[2].du << "," << c.start[2].dv);
        Gme g(160, 128);
        g.paint_reference(broad);
        g.paint_warped(kWarp);
        g.mark_all(60000);
        const int64_t before = g.gain(c.start);
        WarpPoints points = c.start;
        const int64_t after = g.refine(points);
        EXPECT_LE(after, before);
        EXPECT_EQ(after, g.gain(points));
        if (c.back) expect_points(points, kWarp);
    }
}

// A start where every step gains nothing stays put, unless the reference
// is an S-VOP whose own points do better.
TEST(RefineWarpPoints, TriesTheReferencePointsOfAnSVop) {
    for (const int type : {CODING_TYPE_P, CODING_TYPE_S}) {
        SCOPED_TRACE(type);
        Gme g(160, 128);
        g.paint_reference(broad);
        g.paint_warped(kWarp);
        g.mark_all(100);
        g.reference().vop_coding_type = type;
        std::copy(kWarp.begin(), kWarp.end(), g.reference().warp_points);
        const WarpPoints far = {{{-60, 50}, {0, 0}, {0, 0}}};
        ASSERT_EQ(g.gain(far), 0);
        WarpPoints points = far;
        const int64_t gain = g.refine(points);
        expect_points(points, type == CODING_TYPE_S ? kWarp : far);
        EXPECT_EQ(gain, type == CODING_TYPE_S ? g.gain(kWarp) : 0);
    }
}

struct CountingHeap {
    static inline int allocations = 0, releases = 0;
    static inline size_t size = 0;
    static inline void *last = nullptr;
    static inline bool fail = false;
    static void *allocate(size_t n) {
        ++allocations;
        size = n;
        last = fail ? nullptr : RUNTIME_SCRATCH_HEAP.allocate(n);
        return last;
    }
    static void release(void *p) {
        ++releases;
        EXPECT_EQ(p, last);
        RUNTIME_SCRATCH_HEAP.release(p);
    }
};

TEST(RefineWarpPoints, OneScratchRowFromTheHeapAndUnrefinedPointsWithoutIt) {
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        CountingHeap::allocations = CountingHeap::releases = 0;
        CountingHeap::fail = fail;
        gme_scratch_heap = {CountingHeap::allocate, CountingHeap::release};
        Gme g(160, 128);
        g.paint_reference(broad);
        g.paint_warped(kWarp);
        g.mark_all(60000);
        WarpPoints points = {{{4, -2}, {9, 2}, {-2, 8}}};
        const int64_t gain = g.refine(points);
        gme_scratch_heap = RUNTIME_SCRATCH_HEAP;
        EXPECT_EQ(CountingHeap::allocations, 1);
        EXPECT_EQ(CountingHeap::size, size_t(16) * g.pw());
        EXPECT_EQ(CountingHeap::releases, fail ? 0 : 1);
        expect_points(points, fail ? WarpPoints{{{4, -2}, {9, 2}, {-2, 8}}} : kWarp);
        EXPECT_EQ(gain, fail ? 0 : g.gain(kWarp));
    }
}

// --- the whole estimation ---

TEST(FitGlobalMotion, AWarpedPictureIsEstimatedAlikeInEverySetting) {
    bool first = true;
    WarpPoints fitted{}, refined{};
    int64_t gain = 0;
    for (const test::Setting &s : test::supported_settings()) {
        SCOPED_TRACE(s.name);
        Gme g(320, 240, s.flags);
        g.paint_reference(smooth);
        g.paint_warped(kWarp);
        g.current().search_flags = SEARCH_GME_REFINE;
        WarpPoints points = g.estimate();
        const WarpPoints estimate = points;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(points[i].du, kWarp[i].du, 1) << "point " << i;
            EXPECT_NEAR(points[i].dv, kWarp[i].dv, 1) << "point " << i;
        }
        const int64_t g0 = g.gain(points);
        const int64_t g1 = g.refine(points);
        EXPECT_LT(g1, 0);
        EXPECT_LE(g1, g0);
        if (first) {
            fitted = estimate;
            refined = points;
            gain = g1;
            first = false;
        } else {
            expect_points(estimate, fitted);
            expect_points(points, refined);
            EXPECT_EQ(g1, gain);
        }
    }
    test::init_forced(0);
}

} // namespace
} // namespace qelt
