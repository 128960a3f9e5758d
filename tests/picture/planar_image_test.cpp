/*
 * Tests the padded three-plane picture, from allocation and copying to edge extension, chroma
 * cleaning and the half-sample planes. Coordinates count from the visible origin and go negative
 * into the margins, 64 samples for luma and 32 for chroma, around a size rounded up to 16. Several
 * tests fill a picture with values computed from row and column, run one operation and look at
 * samples on both sides of the border it must respect. The half-sample test uses random luma
 * instead and recomputes each sample under every setting.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "picture/planar_image.h"
#include "core/cpu.h"
#include "picture_fixture.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using Picture = test::TestPicture;

TEST(PlanarImage, AllocationZeroesAlignsAndFreesOnce) {
    // 33 by 17 rounds up to 48 by 32, and a margin of 64 on each side adds 128 to both.
    Picture p(33, 17);
    EXPECT_EQ(p.pw, 48u + 128);
    EXPECT_EQ(p.ph, 32u + 128);
    // 64-aligned blocks: the origins lie 64 and 32 samples into a row
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.img.y_plane) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.img.u_plane) % 64, 32u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.img.v_plane) % 64, 32u);
    EXPECT_EQ(p.y(-64, -64), 0);
    // Rows run from -64 to ph - 65 and columns from -64 to pw - 65, so this is the last luma
    // sample; the chroma check below does the same with half the size and a margin of 32.
    EXPECT_EQ(p.y(int(p.ph) - 65, int(p.pw) - 65), 0);
    EXPECT_EQ(p.v(int(p.ph / 2) - 33, int(p.pw / 2) - 33), 0);
    planar_image_free(&p.img, p.pw);
    EXPECT_EQ(p.img.y_plane, nullptr);
    planar_image_free(&p.img, p.pw); // and once more by the destructor
}

TEST(PlanarImage, FailedAllocationLeavesEveryPointerNull) {
    PlanarImage img{};
    // 0x10000 * 0x10000 is 2^32, which becomes 0 in 32-bit arithmetic. The call must report
    // failure, and the free after it must accept the null pointers.
    EXPECT_EQ(planar_image_alloc(&img, 0x10000, 0x10000), -1);
    EXPECT_EQ(img.y_plane, nullptr);
    EXPECT_EQ(img.u_plane, nullptr);
    EXPECT_EQ(img.v_plane, nullptr);
    planar_image_free(&img, 0x10000);
}

TEST(PlanarImage, LumaAloneIsAZeroedAlignedPlaneWithoutChroma) {
    const uint32_t pw = padded_dimension(33), ph = padded_dimension(17);
    // The chroma pointers start out as made-up non-null values, so finding them null afterwards
    // proves that the call itself cleared them.
    PlanarImage img{nullptr, reinterpret_cast<uint8_t *>(1), reinterpret_cast<uint8_t *>(2)};
    ASSERT_EQ(planar_image_alloc_luma(&img, pw, ph), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(img.y_plane) % 64, 0u);
    EXPECT_EQ(img.u_plane, nullptr);
    EXPECT_EQ(img.v_plane, nullptr);
    // The casts matter: pw is unsigned, and -64 * pw without them would wrap to a large positive
    // offset instead of reaching back into the margin.
    EXPECT_EQ(img.y_plane[-64 * ptrdiff_t(pw) - 64], 0);
    EXPECT_EQ(img.y_plane[(ptrdiff_t(ph) - 65) * ptrdiff_t(pw) + ptrdiff_t(pw) - 65], 0);
    planar_image_free(&img, pw);
    EXPECT_EQ(img.y_plane, nullptr);
    EXPECT_EQ(planar_image_alloc_luma(&img, 0x10000, 0x10000), -1);
    EXPECT_EQ(img.y_plane, nullptr);
}

TEST(PlanarImage, SwapExchangesThePlanes) {
    // Made-up addresses are enough here, as the swap only moves the pointers and nothing reads
    // through them.
    PlanarImage a{reinterpret_cast<uint8_t *>(1), reinterpret_cast<uint8_t *>(2), reinterpret_cast<uint8_t *>(3)};
    PlanarImage b{reinterpret_cast<uint8_t *>(4), reinterpret_cast<uint8_t *>(5), reinterpret_cast<uint8_t *>(6)};
    planar_image_swap(&a, &b);
    EXPECT_EQ(a.y_plane, reinterpret_cast<uint8_t *>(4));
    EXPECT_EQ(a.v_plane, reinterpret_cast<uint8_t *>(6));
    EXPECT_EQ(b.u_plane, reinterpret_cast<uint8_t *>(2));
}

TEST(PlanarImage, CopyCoversTheSixteenRoundedRows) {
    Picture src(20, 17), dst(20, 17);
    for (int r = -64; r < int(src.ph) - 64; ++r)
        for (int c = -64; c < int(src.pw) - 64; ++c) src.y(r, c) = uint8_t(r * 7 + c);
    for (int r = -32; r < int(src.ph / 2) - 32; ++r)
        for (int c = -32; c < int(src.pw / 2) - 32; ++c) src.u(r, c) = src.v(r, c) = uint8_t(r + c * 3);
    planar_image_copy(&dst.img, &src.img, src.pw, 0);
    EXPECT_EQ(dst.y(0, 0), 0);
    // Height 17 rounds up to 32 luma rows and 16 chroma rows, so rows 31 and 15 are the last ones
    // copied and rows 32 and 16 keep the zeros from allocation.
    planar_image_copy(&dst.img, &src.img, src.pw, 17);
    // rows 0..31 with their right margins; nothing above or after
    EXPECT_EQ(dst.y(31, 31), src.y(31, 31));
    EXPECT_EQ(dst.y(31, int(src.pw) - 65), src.y(31, int(src.pw) - 65));
    EXPECT_EQ(dst.y(32, 0), 0);
    EXPECT_EQ(dst.y(-1, 0), 0);
    EXPECT_EQ(dst.y(0, -64), 0);
    EXPECT_EQ(dst.u(15, 10), src.u(15, 10));
    EXPECT_EQ(dst.v(15, int(src.pw / 2) - 33), src.v(15, int(src.pw / 2) - 33));
    EXPECT_EQ(dst.u(16, 0), 0);
}

TEST(PlanarImage, EdgesOfARoundedOneByOnePicture) {
    Picture p(1, 1);
    // The values 16 * r + c run through 0..255 without repeating, so an edge sample taken from a
    // wrong row or column shows. The two chroma planes slope in opposite directions, which tells
    // them apart.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) p.y(r, c) = uint8_t(16 * r + c);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) p.u(r, c) = uint8_t(100 + 8 * r + c), p.v(r, c) = uint8_t(200 - 8 * r - c);
    planar_image_extend_edges(&p.img, p.pw, p.ph, 1, 1, 0);
    for (int r = -64; r < 80; ++r) {
        // Margin rows repeat the nearest picture row and margin columns the nearest column, so a
        // corner takes the corner sample: at (-64, 79) that is row 0, column 15, value 15.
        const int src_row = std::clamp(r, 0, 15);
        for (int c : {-64, -1})
            EXPECT_EQ(p.y(r, c), 16 * src_row) << r << "," << c;
        for (int c : {16, 79})
            EXPECT_EQ(p.y(r, c), 16 * src_row + 15) << r << "," << c;
        if (r < 0 || r >= 16) {
            EXPECT_EQ(p.y(r, 7), 16 * src_row + 7) << r;
        }
    }
    for (int r = -32; r < 40; ++r) {
        const int src_row = std::clamp(r, 0, 7);
        EXPECT_EQ(p.u(r, -32), 100 + 8 * src_row) << r;
        EXPECT_EQ(p.u(r, 39), 100 + 8 * src_row + 7) << r;
        EXPECT_EQ(p.v(r, 3), 200 - 8 * src_row - 3) << r;
    }
}

TEST(PlanarImage, OldBuildsExtendFromTheUnroundedSize) {
    Picture p(17, 20);
    for (int r = -64; r < int(p.ph) - 64; ++r)
        for (int c = -64; c < int(p.pw) - 64; ++c) p.y(r, c) = 1;
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 32; ++c) p.y(r, c) = uint8_t(r * 8 + c);
    // With 10 as the last argument the edge value comes from column 16, the last one of width 17,
    // yet the right margin still begins at the rounded column 32. Columns 17..31 therefore keep
    // what they held.
    planar_image_extend_edges(&p.img, p.pw, p.ph, 17, 20, 10);
    for (int r = 0; r < 20; ++r) {
        EXPECT_EQ(p.y(r, 20), r * 8 + 20) << r; // between width and the margin: kept
        EXPECT_EQ(p.y(r, 32), r * 8 + 16) << r;
        EXPECT_EQ(p.y(r, 95), r * 8 + 16) << r;
        EXPECT_EQ(p.y(r, -1), r * 8) << r;
    }
    EXPECT_EQ(p.y(-5, 20), 1); // margin rows: not written between width and the margin
    EXPECT_EQ(p.y(-5, 16), 16);
    EXPECT_EQ(p.y(83, 10), 19 * 8 + 10); // rows from the height on repeat row h-1
    // Row 19 is repeated for 64 rows, 20..83. The picture's memory goes on to row 95, so row 84
    // shows where the extension stops.
    EXPECT_EQ(p.y(84, 10), 1);            // beyond h+63: untouched
    // builds 0 and 18 round up
    planar_image_extend_edges(&p.img, p.pw, p.ph, 17, 20, 18);
    // Now the edge comes from column 31 of the rounded width, which the earlier call left alone: 5
    // * 8 + 31 = 71.
    EXPECT_EQ(p.y(5, 32), 5 * 8 + 31);
}

TEST(PlanarImage, CleanChromaSmoothsUnderExtremeLuma) {
    Picture p(8, 8);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) p.y(r, c) = 128;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) p.u(r, c) = uint8_t(10 * r + c), p.v(r, c) = uint8_t(50 + c);
    // chroma (1, 1) under dark and bright luma; (2, 2) under one mid sample
    p.y(2, 2) = 0, p.y(2, 3) = 255, p.y(3, 2) = 16, p.y(3, 3) = 235;
    p.y(4, 4) = 0, p.y(4, 5) = 0, p.y(5, 4) = 0, p.y(5, 5) = 17;
    planar_image_clean_chroma(&p.img, 8, 8, p.pw);
    // The filtered value is the sum of the left, upper, right and lower neighbours shifted right
    // by 2, without the sample itself: 44 >> 2 = 11.
    EXPECT_EQ(p.u(1, 1), (10 + 1 + 12 + 21) >> 2);
    EXPECT_EQ(p.v(1, 1), (50 + 51 + 52 + 51) >> 2);
    EXPECT_EQ(p.u(2, 2), 22);
    // in place, in raster order: (1, 2) reads the filtered (1, 1)
    p.u(1, 1) = 11;
    p.y(2, 4) = p.y(2, 5) = p.y(3, 4) = p.y(3, 5) = 250;
    planar_image_clean_chroma(&p.img, 8, 8, p.pw);
    // The left neighbour enters with its value after filtering, 44 >> 2 = 11, so the sum is 11 + 2
    // + 13 + 22 = 48 and the result 12.
    EXPECT_EQ(p.u(1, 2), (((10 + 1 + 12 + 21) >> 2) + 2 + 13 + 22) >> 2);
    const uint8_t before = p.u(1, 1);
    planar_image_clean_chroma(&p.img, 5, 8, p.pw);
    EXPECT_EQ(p.u(1, 1), before);
}

} // namespace
} // namespace qelt

namespace qelt {
namespace {

// The weights add up to 32, matching the shift by 5, and rounding 1 lowers the bias from 16 to 15.
// With 0 for a, b, c and 255 for d, e, f the sum is 16 * 255 = 4080, giving 128 or, with rounding
// 1, 127. The clamp is needed because the negative weights can push a result below 0 or above 255.
int six_tap(int a, int b, int c, int d, int e, int f, int rounding) {
    return std::clamp((a - 5 * b + 20 * c + 20 * d - 5 * e + f + 16 - rounding) >> 5, 0, 255);
}

// Every plane over rows and columns -32 .. 16-rounded size + 31, and
// nothing else, under every setting.
TEST(PlanarImage, HalfSamplePlanes) {
    test::for_each_setting([](const test::Setting &s) {
        for (int qpel : {0, 1}) {
            for (int rounding : {0, 1}) {
                Picture ref(20, 8), h(20, 8), v(20, 8), hv(20, 8);
                // The seed depends only on the two modes, so each setting filters the same
                // picture.
                test::TestRandom rnd(uint32_t(qpel * 2 + rounding + 1));
                const int rows = int(ref.ph), cols = int(ref.pw);
                // The output planes are filled with 3, margins included, so that a write outside
                // the covered area can be seen.
                for (int r = -64; r < rows - 64; ++r)
                    for (int c = -64; c < cols - 64; ++c)
                        ref.y(r, c) = uint8_t(rnd.next()), h.y(r, c) = v.y(r, c) = hv.y(r, c) = 3;
                planar_image_build_halfpel(&ref.img, &h.img, &v.img, &hv.img, ref.pw, ref.ph, qpel, rounding);
                // A variant may leave the MMX state in use, so it is cleared before the ordinary
                // code of the checks runs.
                clear_mmx_state();
                // For 20 by 8 the padded size is 160 by 144, which gives rows -32..47 and columns
                // -32..63, that is the rounded 32 by 16 plus 31 samples beyond its last row and
                // column.
                auto covered = [&](int r, int c) { return r >= -32 && r < rows - 96 && c >= -32 && c < cols - 96; };
                int mismatches = 0;
                auto check = [&](const char *plane, int got, int want, int r, int c) {
                    // Reports at most five differences for each pair of modes; the later ones are
                    // only counted, which keeps a broken plane from flooding the output.
                    if (got != want && mismatches++ < 5)
                        ADD_FAILURE() << s.name << " qpel " << qpel << " rounding " << rounding << " " << plane
                                      << " at " << r << "," << c << ": " << got << " for " << want;
                };
                for (int r = -64; r < rows - 64; ++r) {
                    for (int c = -64; c < cols - 64; ++c) {
                        if (!covered(r, c)) {
                            check("h", h.y(r, c), 3, r, c);
                            check("v", v.y(r, c), 3, r, c);
                            check("hv", hv.y(r, c), 3, r, c);
                            continue;
                        }
                        auto p = [&](int dr, int dc) { return int(ref.y(r + dr, c + dc)); };
                        if (qpel) {
                            check("h", h.y(r, c),
                                  six_tap(p(0, -2), p(0, -1), p(0, 0), p(0, 1), p(0, 2), p(0, 3), rounding), r, c);
                            check("v", v.y(r, c),
                                  six_tap(p(-2, 0), p(-1, 0), p(0, 0), p(1, 0), p(2, 0), p(3, 0), rounding), r, c);
                            // from h, whose rows outside the covered area keep their earlier 3
                            auto q = [&](int dr) { return int(h.y(r + dr, c)); };
                            // The centre plane filters the stored, already clamped bytes of h
                            // downwards. At row -32 it reads rows -34 and -33 of h, which still
                            // hold 3, so those expected values depend on the fill above.
                            check("hv", hv.y(r, c), six_tap(q(-2), q(-1), q(0), q(1), q(2), q(3), rounding), r, c);
                        } else {
                            // Without qpel the planes are plain averages of two or four
                            // neighbours, and rounding 1 takes one off the bias: samples 1 and 2
                            // give (1 + 2 + 1) >> 1 = 2, or 3 >> 1 = 1.
                            check("h", h.y(r, c), (p(0, 0) + p(0, 1) + 1 - rounding) >> 1, r, c);
                            check("v", v.y(r, c), (p(0, 0) + p(1, 0) + 1 - rounding) >> 1, r, c);
                            check("hv", hv.y(r, c), (p(0, 0) + p(0, 1) + p(1, 0) + p(1, 1) + 2 - rounding) >> 2, r,
                                  c);
                        }
                    }
                }
                // chroma is not touched
                EXPECT_EQ(h.u(0, 0), 0);
            }
        }
    });
}

} // namespace
} // namespace qelt
