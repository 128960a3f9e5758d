// Our streams in a decoder whose inverse transform is as close to the exact
// transform as it can be: a double-precision transform stands in for it.
// Over a long group of predicted frames at a fine quantiser its pictures
// stay within 0.3 dB of ours with the precise transform, and drift further
// from the setting's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "encoder/encoder_support.h"
#include "kernels/dct/dct.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

constexpr int kWidth = 96, kHeight = 64, kFrames = 100;

// Frame n of a detailed scene panning by (1.3, 0.5) samples a frame.
Picture pan(int n) {
    Picture p = flat_picture(kWidth, kHeight, 0, 128, 128);
    TestRandom rng(uint32_t(n) + 1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double sx = x + 1.3 * n, sy = y + 0.5 * n;
            const double v = 128 + 50 * std::sin(sx / 3.1) * std::cos(sy / 4.3) + 30 * std::sin((sx + 2 * sy) / 7.7) +
                             20 * std::cos(sx * sy / 97.0);
            p.y()[size_t(y) * kWidth + x] = uint8_t(std::clamp(int(std::lround(v)) + int(rng.next() % 3) - 1, 0, 255));
        }
    return p;
}

double luma_psnr(const uint8_t *a, const uint8_t *b) {
    double e = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) e += double(a[i] - b[i]) * double(a[i] - b[i]);
    return e ? 10 * std::log10(255.0 * 255.0 * kWidth * kHeight / e) : 99.0;
}

// The largest fall of the stand-in's pictures below ours, in dB of luma
// PSNR against the source, over the frames of a stream of the kind given.
double largest_fall(uint32_t stream_flags) {
    EncoderCreateParams p = create_params(kWidth, kHeight);
    p.stream_flags = stream_flags;
    EncoderRun run(p);
    EXPECT_EQ(run.create_result(), 0);
    for (int i = 0; i < kFrames; ++i) {
        Picture pic = pan(i);
        EncoderFrameParams f = frame_params(2);
        f.picture_flags = PICTURE_FLAG_HALF_PEL;
        f.search_flags = SEARCH_HALF_REFINE_16 | SEARCH_EXTENDED_16;
        EXPECT_GE(run.encode(&pic, f), 0);
    }
    run.drain(frame_params());
    const DecodeResult ours = decode_all(run.stream(), kWidth, kHeight);
    const IdctFn slots[3] = {idct, idct_accurate, idct_precise};
    idct = idct_accurate = idct_precise = test::exact_idct;
    const DecodeResult exact = decode_all(run.stream(), kWidth, kHeight);
    idct = slots[0], idct_accurate = slots[1], idct_precise = slots[2];
    EXPECT_EQ(ours.pictures.size(), size_t(kFrames));
    EXPECT_EQ(exact.pictures.size(), size_t(kFrames));
    double fall = 0;
    for (size_t i = 0; i < std::min(ours.pictures.size(), exact.pictures.size()); ++i) {
        const Picture source = pan(int(i));
        fall = std::max(fall, luma_psnr(ours.pictures[i].picture.data(), source.data.data()) -
                                  luma_psnr(exact.pictures[i].picture.data(), source.data.data()));
    }
    return fall;
}

// In the plain setting and the processor's own.
TEST(ExactTransformDecoder, StaysCloseToOurDecodingOfThePreciseKind) {
    for (uint32_t features : {0u, probed_features()}) {
        init_forced(features);
        const double precise = largest_fall(0), setting = largest_fall(STREAM_FLAG_SETTING_IDCT);
        EXPECT_LT(precise, 0.3) << std::hex << features;
        EXPECT_GT(setting, 4 * precise) << std::hex << features;
        clear_simd_state();
    }
    init_forced(0);
}

} // namespace
} // namespace qelt::test
