// The import and export dispatchers: format codes, the column split for
// short caller rows, padding and the planar layouts.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "core/dispatch.h"
#include "picture/colour.h"
#include "qelt.h"
#include "picture_fixture.h"
#include "support/compared_slots.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::TestRandom;

using Picture = test::TestPicture;

// Widths the spies were called with since the last clear, in call order; a slot that is not called
// leaves it empty.
std::vector<int> spy_widths;
// Takes the place of a SIMD variant: it is a different function from import_yuyv_c, so the
// dispatcher splits short rows, and by forwarding to the plain form it keeps the samples right for
// the picture comparison.
void spy_import(const uint8_t *src, int ss, uint8_t *y, uint8_t *u, uint8_t *v, int ys, int uvs, int w, int h,
                uint32_t f) {
    spy_widths.push_back(w);
    import_yuyv_c(src, ss, y, u, v, ys, uvs, w, h, f);
}
void spy_export(uint8_t *dst, int ds, const uint8_t *y, const uint8_t *u, const uint8_t *v, int ys, int uvs, int w,
                int h, uint32_t f) {
    spy_widths.push_back(w);
    export_bgr_c(dst, ds, y, u, v, ys, uvs, w, h, f);
}

// With a SIMD variant in the slot, rows shorter than the 16-rounded width
// give the slot the 16-multiple of columns and the plain form the rest.
TEST(ImportExport, ColumnSplitForShortRows) {
    struct Case {
        int width, stride_pixels;
        std::vector<int> slot_widths;
    };
    // 17 rounds up to 32, so rows of 17 or 31 pixels are too short: the slot gets 16 columns and
    // the plain form the last one. A row of 32 pixels holds the rounded width, so the slot takes
    // all 17 in one call. For 10 in 10 the 16-multiple is 0 and the slot is not called, while 10
    // in 16 goes whole.
    const Case cases[] = {{17, 17, {16}}, {17, 32, {17}}, {17, 31, {16}}, {10, 10, {}}, {10, 16, {10}}, {32, 32, {32}}};
    test::init_forced(0);
    for (const Case &c : cases) {
        Picture pic(c.width, 4), reference(c.width, 4);
        std::vector<uint8_t> ext(size_t(c.stride_pixels) * 3 * 4);
        TestRandom(3).fill(ext.data(), ext.size());
        int32_t strides[4] = {c.stride_pixels * 2, 0, 0, 0};
        void *planes[4] = {ext.data(), nullptr, nullptr, nullptr};
        ASSERT_EQ(planar_image_import(&reference.img, c.width, 4, reference.pw, planes, strides, PIXFMT_YUYV, 0), 0);
        import_yuyv = spy_import;
        spy_widths.clear();
        ASSERT_EQ(planar_image_import(&pic.img, c.width, 4, pic.pw, planes, strides, PIXFMT_YUYV, 0), 0);
        EXPECT_EQ(spy_widths, c.slot_widths) << c.width << " in " << c.stride_pixels;
        EXPECT_EQ(pic.planes(), reference.planes());

        pic.randomise(9);
        std::vector<uint8_t> want(ext.size(), 0), got(ext.size(), 0);
        strides[0] = c.stride_pixels * 3;
        planes[0] = want.data();
        export_bgr = export_bgr_c;
        ASSERT_EQ(planar_image_export(&pic.img, c.width, 4, pic.pw, planes, strides, PIXFMT_BGR, 0), 0);
        export_bgr = spy_export;
        spy_widths.clear();
        planes[0] = got.data();
        ASSERT_EQ(planar_image_export(&pic.img, c.width, 4, pic.pw, planes, strides, PIXFMT_BGR, 0), 0);
        EXPECT_EQ(spy_widths, c.slot_widths) << c.width << " in " << c.stride_pixels;
        EXPECT_EQ(got, want);
    }
    // The slots outlive the test, so the spies must be taken out again before other tests run.
    test::init_forced(0);
}

// A 17 x 17 picture is padded to 32 x 32: luma rows and columns 17 to 31 repeat row and column 16.
// Chroma halves 17 downwards to 8, so its padding starts at index 8 and repeats index 7.
TEST(ImportExport, ImportPadsToTheSixteenRoundedPicture) {
    test::for_each_setting([](const test::Setting &s) {
        Picture pic(17, 17);
        std::vector<uint8_t> ext(34 * 18);
        TestRandom(5).fill(ext.data(), ext.size());
        void *planes[4] = {ext.data()};
        int32_t strides[4] = {34};
        ASSERT_EQ(planar_image_import(&pic.img, 17, 17, pic.pw, planes, strides, PIXFMT_YUYV, 0), 0);
        for (int r = 0; r < 32; ++r)
            for (int c = 17; c < 32; ++c) ASSERT_EQ(pic.y(r, c), pic.y(std::min(r, 16), 16)) << s.name;
        for (int r = 17; r < 32; ++r)
            for (int c = 0; c < 17; ++c) ASSERT_EQ(pic.y(r, c), pic.y(16, c)) << s.name;
        for (int r = 0; r < 15; ++r) {
            for (int c = 8; c < 15; ++c) {
                ASSERT_EQ(pic.u(r, c), pic.u(std::min(r, 7), 7)) << s.name << " " << r << "," << c;
                ASSERT_EQ(pic.v(r, c), pic.v(std::min(r, 7), 7)) << s.name;
            }
        }
        // Luma is every other byte of YUYV, so column 5 of row 3 is at 3 * 34 + 10 = 112.
        EXPECT_EQ(pic.y(3, 5), ext[3 * 34 + 10]);
    });
}

// Refusal is -1 with the picture unchanged, for 0x20000, for two formats at once and for none;
// import also refuses the flip flag alone. PIXFMT_ROWS and PIXFMT_INTERNAL are refused for import
// only, as export answers both with 0.
TEST(ImportExport, FormatCodesThatAreRefused) {
    Picture pic(16, 16);
    pic.randomise(1);
    const auto before = pic.planes();
    uint8_t buffer[16 * 16 * 4] = {};
    // The fourth pointer and stride are markers that must come through unchanged; 0x1234 is not an
    // address to read or write.
    void *planes[4] = {buffer, buffer, buffer, reinterpret_cast<void *>(0x1234)};
    int32_t strides[4] = {64, 32, 32, 77};
    for (uint32_t code : {PIXFMT_ROWS, PIXFMT_INTERNAL, 0x20000u, PIXFMT_YUYV | PIXFMT_BGR, 0u, PIXFMT_VFLIP})
        EXPECT_EQ(planar_image_import(&pic.img, 16, 16, pic.pw, planes, strides, code, 0), -1) << code;
    EXPECT_EQ(pic.planes(), before);
    for (uint32_t code : {0x20000u, PIXFMT_YUYV | PIXFMT_BGR, 0u})
        EXPECT_EQ(planar_image_export(&pic.img, 16, 16, pic.pw, planes, strides, code, 0), -1) << code;
    for (uint32_t code : {PIXFMT_ROWS, PIXFMT_NONE, PIXFMT_NONE | PIXFMT_VFLIP})
        EXPECT_EQ(planar_image_export(&pic.img, 16, 16, pic.pw, planes, strides, code, 0), 0) << code;
    // The picture holds random samples, so a copy into the buffer would show: PIXFMT_ROWS and
    // PIXFMT_NONE report success without writing.
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](uint8_t b) { return b == 0; }));

    // PIXFMT_INTERNAL copies no samples. It replaces the caller's first three pointers and strides
    // with the picture's own, here 144, 72 and 72, so the pointers last only as long as the planes
    // of pic.
    EXPECT_EQ(planar_image_export(&pic.img, 16, 16, pic.pw, planes, strides, PIXFMT_INTERNAL, 0), 0);
    EXPECT_EQ(planes[0], pic.img.y_plane);
    EXPECT_EQ(planes[1], pic.img.u_plane);
    EXPECT_EQ(planes[2], pic.img.v_plane);
    EXPECT_EQ(planes[3], reinterpret_cast<void *>(0x1234));
    EXPECT_EQ(strides[0], int(pic.pw));
    EXPECT_EQ(strides[1], int(pic.pw / 2));
    EXPECT_EQ(strides[2], int(pic.pw / 2));
    EXPECT_EQ(strides[3], 77);

    // no picture: only the padding
    Picture none(10, 10);
    // Column 9 is the last visible one; padding must carry its value to column 15 although the
    // null planes offer nothing to read.
    none.y(0, 9) = 42;
    void *no_planes[4] = {};
    int32_t no_strides[4] = {};
    EXPECT_EQ(planar_image_import(&none.img, 10, 10, none.pw, no_planes, no_strides, PIXFMT_NONE, 0), 0);
    EXPECT_EQ(none.y(0, 15), 42);
}

// The planar copy in every setting: the round trip gives the source back.
[[maybe_unused]] const bool kCompared = test::compare_slots({"copy_planar"});

// The planar layouts in both directions, flipped and not.
TEST(ImportExport, PlanarLayoutsRoundTrip) {
    test::for_each_setting([](const test::Setting &s) {
        for (auto [w, h] : {std::pair{16, 16}, {21, 13}, {70, 3}}) {
            Picture src(w, h), back(w, h);
            src.randomise(uint32_t(w * h));
            const int stride = w + 6;
            for (uint32_t code : {PIXFMT_I420, PIXFMT_YV12, PIXFMT_PLANAR}) {
                for (uint32_t flip : {0u, PIXFMT_VFLIP}) {
                    std::vector<uint8_t> buffer(size_t(stride) * h * 2, 0);
                    void *planes[4] = {buffer.data(), buffer.data() + stride * h,
                                       buffer.data() + stride * h + stride * h / 2};
                    // Both chroma planes step by strides[1]. If 999 were used, the second row of
                    // the third plane of a 16 x 16 picture would fall at 528 + 999, past the
                    // 704-byte buffer.
                    int32_t strides[4] = {stride, stride / 2, 999};
                    ASSERT_EQ(planar_image_export(&src.img, w, h, src.pw, planes, strides, code | flip, 1), 0);
                    ASSERT_EQ(planar_image_import(&back.img, w, h, back.pw, planes, strides, code | flip, 1), 0);
                    for (int r = 0; r < h; ++r)
                        for (int c = 0; c < w; ++c) ASSERT_EQ(back.y(r, c), src.y(r, c)) << s.name << code;
                    // Chroma is compared over halves rounded down, 10 x 6 samples for 21 x 13.
                    for (int r = 0; r < h / 2; ++r)
                        for (int c = 0; c < w / 2; ++c) {
                            ASSERT_EQ(back.u(r, c), src.u(r, c)) << s.name << code;
                            ASSERT_EQ(back.v(r, c), src.v(r, c)) << s.name << code;
                        }
                    // layouts: the plane after Y is U for I420, V for YV12
                    const int last = flip ? h - 1 : 0;
                    // A flipped layout stores rows bottom up, so picture row 0 lies in buffer row
                    // h - 1, and chroma row 0 in row h / 2 - 1 of its plane.
                    EXPECT_EQ(buffer[last * stride], src.y(0, 0));
                    if (code != PIXFMT_PLANAR && h >= 2) {
                        const uint8_t *second = buffer.data() + stride * h + (flip ? (h / 2 - 1) * (stride / 2) : 0);
                        EXPECT_EQ(*second, code == PIXFMT_I420 ? src.u(0, 0) : src.v(0, 0));
                    }
                }
            }
        }
    });
}

// Bit 0x08 alone is enough for the SSE2 form, and with all of 0x3F set it still wins over the MMX
// forms.
TEST(ImportExport, PlanarCopyVariantsByFeatureWord) {
    const test::SlotCase cases[] = {
        {0x00, "copy_planar", erase(copy_planar_c)},
        {0x01, "copy_planar", erase(copy_planar_mmx)},
        {0x03, "copy_planar", erase(copy_planar_mmxext)},
        {0x08, "copy_planar", erase(copy_planar_sse2)},
        {0x3F, "copy_planar", erase(copy_planar_sse2)},
    };
    test::expect_slots(cases);
}

// Bytes run Y V Y U, so 10 is V and 20 is U. Both rows carry the same chroma, so the expected
// values hold whether the rows are averaged or one is picked.
TEST(ImportExport, YvyuIsYuyvWithChromaExchanged) {
    const uint8_t ext[2][4] = {{1, 10, 2, 20}, {3, 10, 4, 20}};
    Picture pic(2, 2);
    void *planes[4] = {const_cast<uint8_t *>(&ext[0][0])};
    int32_t strides[4] = {4};
    ASSERT_EQ(planar_image_import(&pic.img, 2, 2, pic.pw, planes, strides, PIXFMT_YVYU, 0), 0);
    EXPECT_EQ(pic.v(0, 0), 10);
    EXPECT_EQ(pic.u(0, 0), 20);
    uint8_t out[2][4];
    planes[0] = out;
    ASSERT_EQ(planar_image_export(&pic.img, 2, 2, pic.pw, planes, strides, PIXFMT_YVYU, 0), 0);
    EXPECT_EQ(std::vector<int>(&out[0][0], &out[0][0] + 8), std::vector<int>(&ext[0][0], &ext[0][0] + 8));
}

} // namespace
} // namespace qelt
