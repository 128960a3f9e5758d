/*
 * Checks the picture helpers that measure, fill, copy and dump planar images. Expected values are
 * worked out by hand or rebuilt sample by sample from the test picture, whose stride is wider than
 * the area measured in several cases. Error sums feed the decibel conversion, so the tests cover
 * both the raw sum and its conversion, including empty areas. The dump test writes a real file
 * into the test directory, reads it back as bytes and removes it at the end.
 */
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "picture/utilities.h"
#include "picture_fixture.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::TestPicture;

TEST(Utilities, SquaredErrorOfBlocksStripsAndRows) {
    test::for_each_setting([](const test::Setting &s) {
        // 12 x 10 differing by 1: one 8x8 block (64), a 4-column strip (32)
        // and two plain rows (24)
        std::vector<uint8_t> a(16 * 10, 7), b(16 * 10, 8);
        EXPECT_EQ(plane_squared_error(a.data(), b.data(), 16, 12, 10), 120) << s.name;
        // beyond 32 bits
        std::vector<uint8_t> black(256 * 136, 0), white(256 * 136, 255);
        // 256 * 136 * 65025 is 2263910400, above the signed 32-bit maximum of 2147483647. The cast
        // keeps the expected product itself in 64 bits.
        EXPECT_EQ(plane_squared_error(black.data(), white.data(), 256, 256, 136), int64_t(256) * 136 * 65025)
            << s.name;
        // MMX code shares registers with the x87 unit, so the state is cleared before later
        // floating-point work.
        clear_mmx_state();
    });
}

TEST(Utilities, Psnr) {
    TestPicture a(16, 16), b(16, 16);
    EXPECT_EQ(planar_image_luma_psnr(&a.img, &b.img, uint16_t(a.pw), 16, 16), PSNR_IDENTICAL_DB);
    // An empty area has no error and counts as identical, which also avoids a division by zero
    // samples.
    EXPECT_EQ(planar_image_luma_psnr(&a.img, &b.img, uint16_t(a.pw), 0, 16), PSNR_IDENTICAL_DB);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) a.y(r, c) = 1;
    // Each sample differs by 1, so the mean squared error is 1 and the result is the peak value.
    // The comparison is exact, so the order of the cast to float and the multiplication by 10
    // matters.
    EXPECT_EQ(planar_image_luma_psnr(&a.img, &b.img, uint16_t(a.pw), 16, 16), 10.0f * float(std::log10(65025.0)));
    EXPECT_EQ(psnr_from_squared_error(0, 100), PSNR_IDENTICAL_DB);
    EXPECT_EQ(psnr_from_squared_error(7, 0), PSNR_IDENTICAL_DB);
    EXPECT_EQ(psnr_from_squared_error(100, 100), PSNR_PEAK_DB);
    EXPECT_EQ(psnr_from_squared_error(3, 2), PSNR_PEAK_DB - 10.0f * float(std::log10(1.5)));
    // A mean error of 2^40 gives about -72.3 dB: large errors yield negative values, with no floor
    // at zero.
    EXPECT_FLOAT_EQ(psnr_from_squared_error(int64_t(1) << 40, 1), 48.131f - 10.0f * float(std::log10(0x1p40)));
}

TEST(Utilities, MeanAbsoluteDifference) {
    TestPicture a(4, 4), b(4, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a.y(r, c) = 2;
    // The two chroma differences have opposite signs, -4 in u and +4 in v, so a sum without
    // absolute values would cancel to zero.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) b.u(r, c) = 4, a.v(r, c) = 4;
    // Planes are weighted by their sample counts: 16 luma samples at 2 and 8 chroma samples at 4
    // give 64 / 24.
    EXPECT_DOUBLE_EQ(planar_image_mean_abs_diff(&a.img, &b.img, a.pw, 4, 4), (16 * 2 + 8 * 4) / 24.0);
    EXPECT_EQ(planar_image_mean_abs_diff(&a.img, &b.img, a.pw, 0, 4), 0.0);
}

TEST(Utilities, FillAndMacroblockRows) {
    TestPicture pic(40, 20);
    pic.randomise(3);
    pic.y(20, 0) = 77;
    // Three different fill values make a swap of the planes visible.
    planar_image_fill(&pic.img, 40, 20, int(pic.pw), 0, 128, 129);
    EXPECT_EQ(pic.y(19, 39), 0);
    EXPECT_EQ(pic.u(9, 19), 128);
    EXPECT_EQ(pic.v(9, 19), 129);
    EXPECT_EQ(pic.y(20, 0), 77); // row 20 is outside
    pic.randomise(8);

    // the last two macroblocks of a 40-wide row: 24 luma, 12 chroma columns
    for (int mb_y : {0, 1}) {
        std::vector<uint8_t> y(40 * 20, 0), u(20 * 10, 0), v(20 * 10, 0);
        ExternalPicture dst{PIXFMT_ROWS, {y.data(), u.data(), v.data()}, {40, 20, 20}};
        // Two macroblocks starting at number 1 would reach column 47, so the copy has to stop at
        // the width of 40.
        planar_image_output_mb_run(&pic.img, int(pic.pw), 40, 20, &dst, 1, mb_y, 2);
        const int rows = mb_y ? 4 : 16; // clipped at the height of 20
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 40; ++c) {
                const bool inside = r >= 16 * mb_y && r < 16 * mb_y + rows && c >= 16;
                ASSERT_EQ(y[r * 40 + c], inside ? pic.y(r, c) : 0) << mb_y << " " << r << "," << c;
            }
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 20; ++c) {
                // Chroma follows at half size: the lower macroblock row gives only 2 chroma rows,
                // starting at row 8.
                const bool inside = r >= 8 * mb_y && r < 8 * mb_y + rows / 2 && c >= 8;
                ASSERT_EQ(u[r * 20 + c], inside ? pic.u(r, c) : 0) << mb_y << " " << r << "," << c;
                ASSERT_EQ(v[r * 20 + c], inside ? pic.v(r, c) : 0) << mb_y << " " << r << "," << c;
            }
    }
}

// Binary mode keeps newline bytes unconverted, so sizes and offsets in the dump can be compared
// exactly. A file that cannot be opened reads as an empty string.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Utilities, PgmDump) {
    const std::string path = testing::TempDir() + "qelt_dump.pgm";
    TestPicture pic(17, 16);
    pic.randomise(6);
    ASSERT_EQ(planar_image_dump_pgm(&pic.img, pic.pw, 16, 16, path.c_str()), 0);
    std::string file = read_file(path);
    // The image is 24 rows high: 16 of luma, then 8 in which each line holds 8 samples of u
    // followed by 8 of v.
    const std::string header = "P5\n#qelt\n16 24\n255\n";
    ASSERT_EQ(file.size(), header.size() + 256 + 8 * 16);
    EXPECT_EQ(file.substr(0, header.size()), header);
    EXPECT_EQ(uint8_t(file[header.size() + 17]), pic.y(1, 1));
    EXPECT_EQ(uint8_t(file[header.size() + 256 + 16 + 3]), pic.u(1, 3));
    EXPECT_EQ(uint8_t(file[header.size() + 256 + 16 + 8 + 3]), pic.v(1, 3));

    // an odd width: every chroma line is padded to the header's width
    ASSERT_EQ(planar_image_dump_pgm(&pic.img, pic.pw, 5, 5, path.c_str()), 0);
    file = read_file(path);
    // At 5 x 5 each chroma plane is 2 x 2, so a chroma line is two u samples, two v samples and
    // one byte of padding, and the height is 5 + 2.
    const std::string odd = "P5\n#qelt\n5 7\n255\n";
    EXPECT_EQ(file.substr(0, odd.size()), odd);
    EXPECT_EQ(file.size(), odd.size() + 5 * 7);
    EXPECT_EQ(uint8_t(file[odd.size() + 25 + 2]), pic.v(0, 0));
    std::remove(path.c_str());

    EXPECT_EQ(planar_image_dump_pgm(&pic.img, pic.pw, 16, 16, "/nonexistent-dir/x.pgm"), -1);
    // On Linux this device opens normally but refuses the data, so the dump must also notice a
    // write that fails, possibly only when buffers are flushed. Systems without the device skip
    // the check.
    if (std::ifstream("/dev/full").good()) {
        EXPECT_EQ(planar_image_dump_pgm(&pic.img, pic.pw, 16, 16, "/dev/full"), -1);
    }
}

} // namespace
} // namespace qelt
