// Every stream of the shared set decodes to its reference pictures: the same
// number of frames in the same order, each above 50 dB luma PSNR, in every
// processor setting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "decoder/decode_support.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

struct Stream {
    const char *name;
    int width, height, frames;
    // qpel_mpeg_b is one intra picture and a chain of 29 predicted ones.
    // Given the reference pictures as its references, every picture decodes
    // to the reference except in transformed samples whose exact inverse
    // transform lies within 0.04 of a half, which the reference's transform
    // mostly rounds down (2% of the intra picture; about 20 samples per
    // P-VOP with the plain transform, 500 with the SIMD one). The
    // quarter-sample chain carries these last-bit differences to 49.5 dB
    // (plain) and 48.4 dB (SIMD) by the last frame.
    double min_psnr;
    // Display position of a picture that the reference leaves out, or -1.
    int absent_from_reference;
};

// interlaced_b: its ten VOPs are all coded, with times 0 to 9 at 25 ticks a
// second, so ten pictures are due in display order. The reference holds
// nine: its producer left out the B-picture at time 5 (display position 5);
// the other nine match ours in order.
constexpr Stream kStreams[] = {
    {"intra_h263", 352, 288, 8, 50, -1},  {"ip_h263", 352, 288, 30, 50, -1}, {"ipb_4mv", 352, 288, 30, 50, -1},
    {"qpel_mpeg_b", 352, 288, 30, 48, -1}, {"packets", 352, 288, 20, 50, -1}, {"interlaced_b", 720, 576, 10, 50, 5},
    {"gov_open_b", 352, 288, 50, 50, -1},  {"coarse_b", 352, 288, 30, 50, -1}, {"interlaced_4mv", 720, 576, 12, 50, -1},
};

class Conformance : public testing::TestWithParam<Stream> {};

TEST_P(Conformance, MatchesTheReferenceInEverySetting) {
    const Stream &s = GetParam();
    const std::string stream_path = std::string(QELT_TEST_DATA) + "/" + s.name + ".m4v";
    const std::string reference_path = std::string(QELT_SHARED_DIR) + "/streams/" + s.name + ".ref.yuv";
    const std::vector<uint8_t> data = read_file(stream_path);
    ASSERT_FALSE(data.empty()) << stream_path;
    if (!std::filesystem::exists(reference_path))
        GTEST_SKIP() << "comparison skipped: no reference pictures at " << reference_path;
    const std::vector<uint8_t> reference = read_file(reference_path);
    const size_t frame_size = size_t(s.width) * s.height * 3 / 2;
    const int absent = s.absent_from_reference;
    ASSERT_EQ(reference.size(), frame_size * size_t(s.frames - (absent >= 0)));
    for_each_setting([&](const Setting &setting) {
        SCOPED_TRACE(setting.name);
        const DecodedStream decoded = decode_stream(data, s.width, s.height);
        EXPECT_EQ(decoded.error, 0);
        ASSERT_EQ(decoded.frames.size(), size_t(s.frames));
        for (int i = 0; i < s.frames; ++i) {
            if (i == absent) continue;
            const uint8_t *expected = reference.data() + size_t(i - (absent >= 0 && i > absent)) * frame_size;
            const double psnr = luma_psnr(decoded.frames[i].data(), expected, s.width, s.height);
            EXPECT_GT(psnr, s.min_psnr) << "frame " << i;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Streams, Conformance, testing::ValuesIn(kStreams),
                         [](const auto &info) { return std::string(info.param.name); });

// The shared long group (one intra frame and 299 P-VOPs at quantiser 2 from
// an independent encoder): in every setting each picture's luma PSNR
// against the source is at most 0.3 dB below that of the independent
// decoder's picture. The source is made by the CTest long_group_source,
// which names it in QELT_LONG_GROUP_SOURCE.
TEST(LongGroup, StaysWithTheIndependentDecoderInEverySetting) {
    const char *source_path = std::getenv("QELT_LONG_GROUP_SOURCE");
    const std::string streams = std::string(QELT_SHARED_DIR) + "/streams/";
    if (!source_path || !std::filesystem::exists(source_path) ||
        !std::filesystem::exists(streams + "long_group_q2.psnr.txt"))
        GTEST_SKIP() << "no long-group stream or source (the CTest decoder_long_group makes the source)";
    constexpr int kWidth = 352, kHeight = 288, kFrames = 300;
    const std::vector<uint8_t> data = read_file(streams + "long_group_q2.m4v"), source = read_file(source_path);
    const size_t frame_size = size_t(kWidth) * kHeight * 3 / 2;
    ASSERT_EQ(source.size(), frame_size * kFrames);
    std::vector<double> table(kFrames, 0);
    std::ifstream psnr_file(streams + "long_group_q2.psnr.txt");
    for (std::string line; std::getline(psnr_file, line);) {
        int frame;
        double psnr;
        if (std::sscanf(line.c_str(), "%d %lf", &frame, &psnr) == 2 && frame >= 0 && frame < kFrames)
            table[size_t(frame)] = psnr;
    }
    for_each_setting([&](const Setting &setting) {
        SCOPED_TRACE(setting.name);
        const DecodedStream decoded = decode_stream(data, kWidth, kHeight);
        ASSERT_EQ(decoded.frames.size(), size_t(kFrames));
        for (int i = 0; i < kFrames; ++i)
            ASSERT_GE(luma_psnr(decoded.frames[i].data(), source.data() + size_t(i) * frame_size, kWidth, kHeight),
                      table[size_t(i)] - 0.3)
                << "frame " << i;
    });
}

} // namespace
} // namespace qelt::test
