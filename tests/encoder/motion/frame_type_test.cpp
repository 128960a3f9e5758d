// The frame-type decision on synthetic pictures.
#include "encoder/motion/frame_type.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "support/test_support.h"

namespace qelt {
namespace {

TEST(FrameTypeThresholds, ByFramesSinceIntraAndHeldBFrames) {
    struct Case {
        int period, m, n, sensitivity;
        int64_t intra, i, b;
    };
    const Case cases[] = {
        {300, 1, 0, 0, 3215, 206, 40},
        {300, 9, 0, 0, 2015, 174, 40},
        {300, 10, 0, 0, 2000, 170, 40},
        {300, 29, 0, 0, 2000, 94, 40},
        {300, 30, 0, 0, 2000, 90, 40},
        {40, 35, 0, 0, 2000, 90, 40},   // 3 (P - m) < P, but (3m - 2P) / P = 0
        {30, 45, 0, 0, -2000, -90, 40}, // past the period: k = 2
        // No periodic intra frames: nothing to divide by.
        {0, 30, 0, 0, 2000, 90, 40},
        {0, 100000, 0, 0, 2000, 90, 40},
        {-1, 50, 0, 0, 2000, 90, 40},
        // The B threshold loses 18 per held B-frame, down to 5.
        {300, 1, 1, 0, 3215, 206, 22},
        {300, 1, 2, 0, 3215, 206, 5},
        {300, 1, 0, -35, 3215, 206, 5},
        {300, 1, 0, -36, 3215, 206, 5},
        {300, 1, 0, 10, 3215, 206, 50},
        {300, 1, 0, INT_MAX, 3215, 206, int64_t(INT_MAX) + 40},
    };
    for (const Case &c : cases) {
        const FrameTypeThresholds t = frame_type_thresholds(c.period, c.m, c.n, c.sensitivity);
        EXPECT_EQ(t.intra, c.intra) << c.period << " " << c.m;
        EXPECT_EQ(t.i, c.i) << c.period << " " << c.m;
        EXPECT_EQ(t.b, c.b) << c.n << " " << c.sensitivity;
    }
}

// The findings of a macroblock the analysis does not write.
constexpr AnalysedMacroblock kUntouched{{1000, 1000}, -1, 7};

bool untouched(const AnalysedMacroblock &m) {
    return m.vector.x == kUntouched.vector.x && m.vector.y == kUntouched.vector.y && m.cost == kUntouched.cost &&
           m.intra == kUntouched.intra;
}

// An instance with a current and a reference picture and the current
// frame's analysis record, every entry untouched, and a held B-frame's
// record; the library initialised with the feature word given.
class Analysis {
public:
    Analysis(int width, int height, uint32_t features = 0) {
        test::init_forced(features);
        instance_.geometry = frame_geometry(width, height);
        instance_.intra_period = 300;
        const FrameGeometry &g = instance_.geometry;
        EXPECT_EQ(planar_image_alloc(&current_.picture, g.padded_width, g.padded_height), 0);
        EXPECT_EQ(planar_image_alloc(&reference_, g.padded_width, g.padded_height), 0);
        found_.assign(size_t(g.mb_columns * g.mb_rows), kUntouched);
        held_.assign(found_.size(), AnalysedMacroblock{});
        current_.analysis = found_.data();
        current_.fcode_forward = 1;
        previous_.analysis = held_.data();
        previous_.analysed = 1;
    }
    ~Analysis() {
        planar_image_free(&current_.picture, uint32_t(instance_.geometry.padded_width));
        planar_image_free(&reference_, uint32_t(instance_.geometry.padded_width));
    }

    // Sets every luma sample, margins included, to f(column, row).
    void paint(bool current, const std::function<int(int, int)> &f) {
        uint8_t *origin = (current ? current_.picture : reference_).y_plane;
        const int margin = PICTURE_LUMA_MARGIN, pw = instance_.geometry.padded_width;
        for (int y = -margin; y < instance_.geometry.padded_height - margin; ++y)
            for (int x = -margin; x < pw - margin; ++x) origin[y * pw + x] = uint8_t(f(x, y));
    }

    int decide(int frames_since_intra, int bvop_count = 0, int sensitivity = 0) {
        return decide_frame_type(&reference_, &current_, &instance_, instance_.intra_period, frames_since_intra,
                                 bvop_count, sensitivity, bvop_count ? &previous_ : nullptr);
    }

    const AnalysedMacroblock &mb(int x, int y) const { return found_[size_t(y * columns() + x)]; }
    AnalysedMacroblock &previous(int x, int y) { return held_[size_t(y * columns() + x)]; }
    EncoderFrame &previous_frame() { return previous_; }
    bool current_analysed() const { return current_.analysed != 0; }
    int columns() const { return instance_.geometry.mb_columns; }
    int rows() const { return instance_.geometry.mb_rows; }
    // Whether the group analysis writes the macroblock.
    bool analysed(int x, int y) const {
        return x >= 1 && y >= 1 && x < 1 + (columns() - 2 + 1) / 2 * 2 && y < 1 + (rows() - 2 + 1) / 2 * 2;
    }

private:
    EncoderInstance instance_{};
    EncoderFrame current_{}, previous_{};
    PlanarImage reference_{};
    std::vector<AnalysedMacroblock> found_, held_;
};

int noise(int x, int y) { return int((uint32_t(x * 7919 + y * 104729) * 2654435761u) >> 24); }

TEST(DecideFrameType, FewerThanThreeMacroblockRowsOrColumnsAnalyseNothing) {
    const int sizes[][2] = {{16, 16}, {32, 200}, {200, 32}, {30, 30}};
    for (const auto &s : sizes) {
        Analysis a(s[0], s[1]);
        a.paint(false, [](int, int) { return 0; });
        a.paint(true, [](int, int) { return 200; }); // a scene cut, were it analysed
        EXPECT_EQ(a.decide(1), CODING_TYPE_B) << s[0] << "x" << s[1];
        for (int y = 0; y < a.rows(); ++y)
            for (int x = 0; x < a.columns(); ++x) EXPECT_TRUE(untouched(a.mb(x, y)));
    }
}

TEST(DecideFrameType, StaticSceneIsBidirectionalWithZeroVectorsAndCosts) {
    Analysis a(96, 80); // 6 x 5 macroblocks: column 5 and row 0 are not analysed
    a.paint(false, noise);
    a.paint(true, noise);
    EXPECT_EQ(a.decide(1), CODING_TYPE_B);
    for (int y = 0; y < a.rows(); ++y)
        for (int x = 0; x < a.columns(); ++x) {
            const AnalysedMacroblock &m = a.mb(x, y);
            SCOPED_TRACE(testing::Message() << x << "," << y);
            if (!a.analysed(x, y)) {
                EXPECT_TRUE(untouched(m));
                continue;
            }
            EXPECT_EQ(m.intra, 0);
            EXPECT_EQ(m.cost, 0);
            EXPECT_EQ(m.vector.x, 0);
            EXPECT_EQ(m.vector.y, 0);
        }
}

// Flat pictures D apart: every candidate costs 256 D per macroblock and
// 0 texture, so on 80x80 (four groups, at most 4 intra macroblocks) the
// ratio is 16 * 256 D / (4800 / 128 + 4 * 50).
TEST(DecideFrameType, FlatDifferenceAgainstTheThresholds) {
    struct Case {
        int m, d, n, sensitivity, type;
        bool early; // returned at the fifth intra macroblock
    };
    const Case cases[] = {
        {1, 11, 0, 0, CODING_TYPE_P, false},  // ratio 190 <= 206
        {1, 12, 0, 0, CODING_TYPE_I, false},  // ratio 207 > 206, 3072 within 3215
        {1, 13, 0, 0, CODING_TYPE_I, true},   // 3328 above 3215
        {9, 12, 0, 0, CODING_TYPE_I, true},   // above 2015
        {10, 8, 0, 0, CODING_TYPE_I, true},   // 2048 above 2000
        {10, 7, 0, 0, CODING_TYPE_P, false},  // ratio 120 <= 170
        {1, 2, 0, 0, CODING_TYPE_B, false},   // ratio 34 <= 40
        {1, 2, 0, -10, CODING_TYPE_P, false}, // B threshold 30
        {1, 2, 1, 0, CODING_TYPE_P, false},   // B threshold 22
        {1, 1, 2, 0, CODING_TYPE_P, false},   // ratio 17 above the floor 5
        {1, 0, 2, 0, CODING_TYPE_B, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "m " << c.m << " D " << c.d << " n " << c.n);
        Analysis a(80, 80);
        a.paint(false, [](int, int) { return 100; });
        a.paint(true, [&](int, int) { return 100 + c.d; });
        EXPECT_EQ(a.decide(c.m, c.n, c.sensitivity), c.type);
        int intra = 0;
        for (int y = 1; y < 5; ++y)
            for (int x = 1; x < 5; ++x) intra += a.mb(x, y).intra == 1;
        EXPECT_EQ(intra, c.early ? 5 : 0);
        // The scan stops in the second group: the third is not reached.
        EXPECT_EQ(untouched(a.mb(1, 3)), c.early);
        if (!c.early) {
            EXPECT_EQ(a.mb(4, 4).cost, 256 * c.d);
        }
    }
}

// A smooth texture moved by a whole number of samples.
int smooth(int x, int y) {
    return int(std::lround(128 + 50 * std::sin(x * 0.21) + 50 * std::cos(y * 0.17) + 20 * std::sin((x + y) * 0.11)));
}

TEST(DecideFrameType, PanIsFoundOnEveryAnalysedMacroblockInEverySetting) {
    const MotionVector pans[] = {{4, -2}, {5, 3}, {-7, 6}, {1, 0}};
    for (const test::Setting &s : test::supported_settings())
        for (const MotionVector &pan : pans) {
            SCOPED_TRACE(testing::Message() << s.name << " " << pan.x << "," << pan.y);
            Analysis a(128, 96, s.flags);
            a.paint(false, smooth);
            a.paint(true, [&](int x, int y) { return smooth(x + pan.x, y + pan.y); });
            EXPECT_EQ(a.decide(5), CODING_TYPE_B);
            for (int y = 1; y < a.rows() - 1; ++y)
                for (int x = 1; x < a.columns() - 1; ++x) {
                    EXPECT_EQ(a.mb(x, y).vector.x, pan.x) << x << "," << y;
                    EXPECT_EQ(a.mb(x, y).vector.y, pan.y) << x << "," << y;
                    EXPECT_EQ(a.mb(x, y).cost, 0);
                }
        }
    test::init_forced(0);
}

// Ripples of period 10 on a slope: a search from (0, 0) stops in a nearer
// trough than the true vector (12, -2).
int ripple(int x, int y) {
    return int(std::lround(128 + 60 * std::sin(x * 2 * std::numbers::pi / 10) + 40 * std::cos(y * 0.13) + 0.8 * x));
}

// A held B-frame that was never analysed (its type forced) gives no start
// vectors.
TEST(DecideFrameType, HeldBFramesStartFromTheirVectorsScaledToThisFrame) {
    struct Case {
        int n;
        MotionVector held; // ((n + 1) / n) times it, truncated: near (12, -2)
        bool analysed, found;
    };
    const Case cases[] = {{0, {0, 0}, true, false},
                          {1, {6, -1}, true, true},
                          {2, {8, -1}, true, true},
                          {3, {9, -2}, true, true},
                          {2, {8, -1}, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.analysed);
        Analysis a(128, 96);
        a.paint(false, ripple);
        a.paint(true, [](int x, int y) { return ripple(x + 12, y - 2); });
        for (int y = 0; y < a.rows(); ++y)
            for (int x = 0; x < a.columns(); ++x) a.previous(x, y).vector = c.held;
        a.previous_frame().analysed = c.analysed;
        a.decide(5, c.n);
        EXPECT_TRUE(a.current_analysed());
        int found = 0, analysed = 0;
        for (int y = 1; y < a.rows() - 1; ++y)
            for (int x = 1; x < a.columns() - 1; ++x) {
                ++analysed;
                found += a.mb(x, y).vector.x == 12 && a.mb(x, y).vector.y == -2;
            }
        if (c.found)
            EXPECT_EQ(found, analysed);
        else
            EXPECT_LT(found, analysed);
    }
}

} // namespace
} // namespace qelt
