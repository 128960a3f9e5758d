// Global motion through the encoder entry: in a global-motion layer, a zoom
// or a turn of the whole picture is coded as S-VOPs with the estimated warp
// and decodes with the project's decoder to the encoder's reconstruction; a
// pure pan has no warp and is coded as P-VOPs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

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
            PluginLog log;
            querying_log = &log;
            EncoderPlugin plugin{capture_plugin, &log};
            EncoderCreateParams p = create_params(kWidth, kHeight);
            p.plugin_count = 1;
            p.plugin_list = &plugin;
            std::vector<uint8_t> stream;
            {
                EncoderRun run(p);
                ASSERT_EQ(run.create_result(), 0);
                for (int i = 0; i < kFrames; ++i) {
                    Picture pic = moved_picture(kWidth, kHeight, c.motion, i);
                    EncoderFrameParams f = frame_params(4);
                    f.layer_flags = LAYER_FLAG_GMC;
                    f.picture_flags = PICTURE_FLAG_HALF_PEL;
                    f.search_flags = c.search_flags;
                    f.frame_type = i == 0 ? STATS_I : STATS_P;
                    ASSERT_GE(run.encode(&pic, f), 0);
                }
                run.drain(frame_params());
                stream = run.stream();
            }
            querying_log = nullptr;
            const DecodeResult d = decode_all(stream, kWidth, kHeight);
            EXPECT_EQ(d.error, 0);
            ASSERT_EQ(d.pictures.size(), size_t(kFrames));
            int svops = 0;
            for (int i = 0; i < kFrames; ++i) {
                SCOPED_TRACE("frame " + std::to_string(i));
                const PluginLog::Frame &f = log.frames.at(i);
                EXPECT_EQ(d.pictures[i].type, f.type);
                EXPECT_EQ(first_difference(d.pictures[i].picture, f.picture), -1);
                svops += f.type == STATS_S;
            }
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

} // namespace
} // namespace qelt::test
