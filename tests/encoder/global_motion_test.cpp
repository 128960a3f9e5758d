// Global motion through the encoder entry: in a global-motion layer, a zoom
// or a turn of the whole picture is coded as S-VOPs with the estimated warp
// and decodes with the project's decoder to the encoder's reconstruction; a
// pure pan has no warp and is coded as P-VOPs. The global-motion vectors of
// a strong warp keep within the S-VOP's fcode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "encoder/encoder.h"
#include "encoder/encoder_support.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

struct Motion {
    double zoom, turn, dx, dy; // per frame, about the centre: scale, radians, samples
};

// A smooth texture seen through frame n of the motion: each sample of the
// picture shows the texture at the inverse of the motion applied n times.
Picture moved_picture(int width, int height, const Motion &m, int n) {
    Picture p = flat_picture(width, height, 0, 0, 0);
    const double scale = std::pow(m.zoom, -n), angle = -m.turn * n, c = std::cos(angle), s = std::sin(angle);
    const double cx = width / 2.0, cy = height / 2.0;
    const auto texture = [&](double x, double y, double fx, double fy) {
        const double u = (x - cx) * c - (y - cy) * s, v = (x - cx) * s + (y - cy) * c;
        const double tx = u * scale + cx - m.dx * n, ty = v * scale + cy - m.dy * n;
        return int(
            std::lround(128 + 50 * std::sin(tx * fx) + 50 * std::cos(ty * fy) + 20 * std::sin((tx + ty) * 0.11)));
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.y()[size_t(y) * width + x] = uint8_t(texture(x, y, 0.21, 0.17));
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            p.u()[size_t(y) * (width / 2) + x] = uint8_t(texture(2 * x, 2 * y, 0.05, 0.07) / 2 + 64);
            p.v()[size_t(y) * (width / 2) + x] = uint8_t(192 - texture(2 * x, 2 * y, 0.06, 0.04) / 2);
        }
    return p;
}

// Codes frames pictures of a global-motion layer, the first intra and the
// others P- or S-VOPs, and decodes the stream: each picture and type is the
// encoder's. Returns the number of S-VOPs.
int code_global_motion(int width, int height, int frames, const std::function<Picture(int)> &picture,
                       uint32_t picture_flags, uint32_t search_flags) {
    PluginLog log;
    querying_log = &log;
    EncoderPlugin plugin{capture_plugin, &log};
    EncoderCreateParams p = create_params(width, height);
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    std::vector<uint8_t> stream;
    {
        EncoderRun run(p);
        EXPECT_EQ(run.create_result(), 0);
        for (int i = 0; i < frames; ++i) {
            Picture pic = picture(i);
            EncoderFrameParams f = frame_params(4);
            f.layer_flags = LAYER_FLAG_GMC;
            f.picture_flags = picture_flags;
            f.search_flags = search_flags;
            f.frame_type = i == 0 ? STATS_I : STATS_P;
            EXPECT_GE(run.encode(&pic, f), 0);
        }
        run.drain(frame_params());
        stream = run.stream();
    }
    querying_log = nullptr;
    const DecodeResult d = decode_all(stream, width, height);
    EXPECT_EQ(d.error, 0);
    EXPECT_EQ(d.pictures.size(), size_t(frames));
    int svops = 0;
    for (int i = 0; i < frames && i < int(d.pictures.size()); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const PluginLog::Frame &f = log.frames.at(i);
        EXPECT_EQ(d.pictures[i].type, f.type);
        EXPECT_EQ(first_difference(d.pictures[i].picture, f.picture), -1);
        svops += f.type == STATS_S;
    }
    return svops;
}

enum class SVops { All, Some, None };

// Every P-frame is an S-VOP with the refinement of the warp; without it
// only the stronger warps pay, the fitted points being coarser.
TEST(GlobalMotion, WarpsAreCodedAsSVopsThatDecodeExactlyAndPansAreNot) {
    struct Case {
        const char *name;
        Motion motion;
        uint32_t search_flags;
        SVops svops;
    };
    const Case cases[] = {
        {"zoom refined", {1.03, 0, 0, 0}, SEARCH_GME_REFINE, SVops::All},
        {"turn refined", {1, 0.02, 0, 0}, SEARCH_GME_REFINE, SVops::All},
        {"pan refined", {1, 0, 2, -1}, SEARCH_GME_REFINE, SVops::None},
        {"half-sample pan refined", {1, 0, 1.5, 0.5}, SEARCH_GME_REFINE, SVops::None},
        {"strong zoom", {1.06, 0, 0, 0}, 0, SVops::Some},
        {"strong turn", {1, 0.04, 0, 0}, 0, SVops::Some},
        {"pan", {1, 0, 2, -1}, 0, SVops::None},
    };
    constexpr int kWidth = 176, kHeight = 144, kFrames = 6;
    for (const Case &c : cases)
        for_each_setting([&](const Setting &setting) {
            SCOPED_TRACE(std::string(c.name) + " " + setting.name);
            const int svops = code_global_motion(
                kWidth, kHeight, kFrames, [&](int i) { return moved_picture(kWidth, kHeight, c.motion, i); },
                PICTURE_FLAG_HALF_PEL, c.search_flags);
            switch (c.svops) {
            case SVops::All:
                EXPECT_EQ(svops, kFrames - 1);
                break;
            case SVops::Some:
                EXPECT_GT(svops, 0);
                break;
            case SVops::None:
                EXPECT_EQ(svops, 0);
                break;
            }
        });
}

// A zoom strong enough that the average global-motion vectors of the
// picture's upper and lower thirds, which are flat and take global motion at
// once (flat content), leave the range of fcode 1, all that the vectors of
// the textured band between them need. The band's macroblocks predict their
// vectors from them, and a decoder clamps them with the header's fcode.
int strong_zoom(EncoderInstance *, EncoderFrame *, WarpPoint points[3]) {
    points[0] = {0, 0};
    points[1] = {80, 0};
    points[2] = {0, 80};
    return 1;
}

Picture band_picture(int size, int n) {
    Picture pic = moving_picture(size, size, n);
    for (int y = 0; y < size; ++y)
        if (y < size / 3 || y >= 2 * size / 3) {
            std::fill_n(pic.y() + y * size, size, uint8_t(128));
            std::fill_n(pic.u() + y / 2 * (size / 2), size / 2, uint8_t(128));
            std::fill_n(pic.v() + y / 2 * (size / 2), size / 2, uint8_t(128));
        }
    return pic;
}

TEST(GlobalMotion, StrongWarpsKeepTheirVectorsWithinTheFcode) {
    constexpr int kSize = 96, kFrames = 4;
    encoder_test_seams.warp_points = strong_zoom;
    for_each_setting([&](const Setting &setting) {
        SCOPED_TRACE(setting.name);
        const int svops = code_global_motion(
            kSize, kSize, kFrames, [&](int i) { return band_picture(kSize, i); },
            PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FLAT_CONTENT, SEARCH_HALF_REFINE_16);
        EXPECT_EQ(svops, kFrames - 1);
    });
    encoder_test_seams.warp_points = nullptr;
}

} // namespace
} // namespace qelt::test
