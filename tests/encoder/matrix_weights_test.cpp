// MPEG quantisation with flat matrices of small weights: every processor
// setting codes the pictures within a fraction of a decibel of the plain
// one, the rate-distortion decisions included, and the stream decodes to
// the encoder's reconstruction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "encoder/encoder_support.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

constexpr int kWidth = 48, kHeight = 32;
constexpr const char *kTypes = "IPBPBP";

// Mean PSNR of the pictures at POST_FRAME against the sources, all planes.
double encode_with_weight(int weight, int quantiser) {
    PluginLog log;
    querying_log = &log;
    EncoderPlugin plugin{capture_plugin, &log};
    EncoderCreateParams p = create_params(kWidth, kHeight);
    p.max_bvop_run = 1;
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    uint8_t matrix[64];
    std::memset(matrix, weight, sizeof matrix);
    const int n = int(std::strlen(kTypes));
    {
        EncoderRun run(p);
        EXPECT_EQ(run.create_result(), 0);
        for (int i = 0; i < n; ++i) {
            Picture pic = moving_picture(kWidth, kHeight, i);
            EncoderFrameParams f = frame_params(quantiser);
            f.layer_flags = LAYER_FLAG_MPEG_QUANT;
            f.picture_flags = PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_RD_DECISION | PICTURE_FLAG_RD_BVOP;
            f.search_flags = SEARCH_HALF_REFINE_16 | SEARCH_RD_HALF_REFINE_16;
            f.frame_type = kTypes[i] == 'I' ? STATS_I : kTypes[i] == 'P' ? STATS_P : STATS_B;
            f.intra_matrix = f.inter_matrix = matrix;
            EXPECT_GE(run.encode(&pic, f), 0);
        }
        run.drain(frame_params());
        expect_decodes_to_log(run.stream(), log, n, kWidth, kHeight);
    }
    querying_log = nullptr;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const Picture source = moving_picture(kWidth, kHeight, i);
        const std::vector<uint8_t> &coded = log.frames[i].picture;
        double sse = 0;
        for (size_t k = 0; k < coded.size(); ++k) sse += std::pow(double(source.data[k]) - coded[k], 2);
        sum += 10 * std::log10(255.0 * 255.0 * double(coded.size()) / std::max(sse, 1.0));
    }
    return sum / n;
}

TEST(MatrixWeights, SmallWeightsCodeAsThePlainSettingInEverySetting) {
    for (const int weight : {1, 2, 3}) {
        for (const int quantiser : {4, 12}) {
            SCOPED_TRACE("weight " + std::to_string(weight) + ", quantiser " + std::to_string(quantiser));
            init_forced(0);
            const double plain = encode_with_weight(weight, quantiser);
            // The SIMD transforms alone move it by up to 0.35 dB here.
            for_each_setting([&](const Setting &s) {
                EXPECT_NEAR(encode_with_weight(weight, quantiser), plain, 0.5) << s.name;
            });
        }
    }
}

} // namespace
} // namespace qelt::test
