// The global entry's conversion of a YV12 buffer into every export format.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "picture/colour.h"
#include "qelt.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::GuardedBuffer;
using test::TestRandom;

// A YV12 buffer of exactly s*h + 2*(s/2)*(h/2) bytes in a heap block of
// its own, so that a sanitizer sees any read outside it.
struct Yv12 {
    // w and h are the picture size in pixels and s is the luma stride in bytes. The tests change s
    // after construction to describe a stride that the buffer was not sized for.
    int w, h, s;
    std::vector<uint8_t> buffer;
    // Both chroma halves round down, so an odd stride or height leaves less chroma than the
    // picture covers: 3 x 3 with stride 3 takes 9 + 2 * 1 * 1 = 11 bytes, and a height of 1 has no
    // chroma at all.
    Yv12(int width, int height, int stride)
        : w(width), h(height), s(stride), buffer(size_t(stride) * height + 2 * size_t(stride / 2) * (height / 2)) {}
    uint8_t *y() { return buffer.data(); }
    // V lies before U. For 16 x 4 with stride 16, V starts at byte 64, U at byte 80 and the buffer
    // ends at 96.
    uint8_t *v() { return y() + size_t(s) * h; }
    uint8_t *u() { return v() + size_t(s / 2) * (h / 2); }
    // The arguments come in the order Y, U, V while memory holds Y, V, U. Each run ends where the
    // next plane starts, so the padding of every row is filled too.
    void fill(uint8_t yv, uint8_t uv, uint8_t vv) {
        std::fill(y(), v(), yv);
        std::fill(v(), u(), vv);
        std::fill(u(), buffer.data() + buffer.size(), uv);
    }
};

// Passes one record to codec_global without a codec handle and returns its result. Size and stride
// are read from src at the time of the call, and the source gets plane 0 only, so the chroma has
// to be located from that pointer, the stride and the height.
int convert(Yv12 &src, uint32_t target_format, void *dst, int dst_stride, int interlaced = 0,
            uint32_t source_format = PIXFMT_YV12, void *planes12[2] = nullptr, int32_t strides12[2] = nullptr) {
    // Zero initialisation leaves every plane and stride that is not set below null or 0.
    GlobalConvertParams p{};
    p.version = API_VERSION;
    p.source.format = source_format;
    p.source.planes[0] = src.y();
    p.source.strides[0] = src.s;
    p.target.format = target_format;
    p.target.planes[0] = dst;
    p.target.strides[0] = dst_stride;
    // planes12 and strides12 belong together: strides12 is read without a check of its own once
    // planes12 is given. They fill target planes 1 and 2, since dst is plane 0.
    if (planes12) {
        p.target.planes[1] = planes12[0], p.target.planes[2] = planes12[1];
        p.target.strides[1] = strides12[0], p.target.strides[2] = strides12[1];
    }
    p.width = src.w;
    p.height = src.h;
    p.interlaced = interlaced;
    const int result = codec_global(nullptr, GLOBAL_OP_CONVERT, &p, nullptr);
    // For PIXFMT_INTERNAL the array is also an output. The indices shift: it receives target
    // planes 0 and 1 here, though it supplied planes 1 and 2 above.
    if (target_format == PIXFMT_INTERNAL && planes12) {
        planes12[0] = p.target.planes[0];
        planes12[1] = p.target.planes[1];
    }
    return result;
}

struct Target {
    uint32_t format;
    int bpp;
};
// Each entry pairs a one-plane format with its bytes per pixel, from which the tests work out
// strides and buffer sizes.
const Target kPackedTargets[] = {{PIXFMT_YUYV, 2},   {PIXFMT_UYVY, 2},   {PIXFMT_YVYU, 2}, {PIXFMT_BGRA, 4},
                                 {PIXFMT_ABGR, 4},   {PIXFMT_RGBA, 4},   {PIXFMT_BGR, 3},  {PIXFMT_RGB555, 2},
                                 {PIXFMT_RGB565, 2}, {PIXFMT_ARGB, 4}};

// The first pixel of a grey picture (Y, U = V = 128) whose channels are c.
std::vector<int> grey_pixel(uint32_t format, int c) {
    // The result lists the bytes in memory order. In the four-byte formats the byte that carries
    // no colour is expected to be 0.
    switch (format) {
    case PIXFMT_BGR: return {c, c, c};
    case PIXFMT_BGRA:
    case PIXFMT_RGBA: return {c, c, c, 0};
    case PIXFMT_ABGR:
    case PIXFMT_ARGB: return {0, c, c, c};
    // 0x421 repeats the five-bit value at bits 0, 5 and 10. The low byte needs only 0x21, because
    // the copy at bit 10 lies above it. With c = 130 the field is 16, the word 0x4210 and the
    // bytes 0x10, 0x42.
    case PIXFMT_RGB555: return {(c >> 3) * 0x21 & 0xFF, (c >> 3) * 0x421 >> 8};
    case PIXFMT_RGB565: {
        // Green keeps six bits, so it shifts by 2 where the others shift by 3. With c = 130 the
        // fields are 16, 32 and 16, which gives 0x8410.
        const int w = (c >> 3) << 11 | (c >> 2) << 5 | c >> 3;
        return {w & 0xFF, w >> 8};
    }
    }
    // A format without a case yields an empty list, which cannot equal the bytes of a pixel, so
    // the comparison in the test fails instead of passing unnoticed.
    return {};
}

TEST(Convert, GreyPicturesInEveryRgbFormat) {
    test::for_each_setting([](const test::Setting &s) {
        const bool mmx = s.flags & CPUFLAG_MMX;
        // Each tuple holds the luma, the channel value of the plain arithmetic and that of the
        // coarser MMX arithmetic. For luma 128 the latter is 74 * (128 - 16) >> 6 = 129, against
        // 130 in the plain form.
        for (auto [luma, plain, coarse] : {std::tuple{128, 130, 129}, {235, 254, 253}, {16, 0, 0}}) {
            Yv12 src(16, 4, 16);
            src.fill(uint8_t(luma), 128, 128);
            for (const Target &t : kPackedTargets) {
                // The formats are tested as flag bits, so one mask skips the YUV entries of the
                // table. They have no grey channel value to compare and get their own test below.
                if (t.format & (PIXFMT_YUYV | PIXFMT_UYVY | PIXFMT_YVYU)) continue;
                for (uint32_t flip : {0u, PIXFMT_VFLIP}) {
                    // None of the expected pixels contains 0xEE, so a row start that was never
                    // written shows up as a mismatch.
                    std::vector<uint8_t> out(size_t(16) * 4 * t.bpp, 0xEE);
                    ASSERT_EQ(convert(src, t.format | flip, out.data(), 16 * t.bpp), 0);
                    // Only the BGR and BGRA exports have the coarser values, and only when the
                    // setting includes MMX. The other formats must give the plain value under
                    // every setting.
                    const bool coarser = mmx && (t.format == PIXFMT_BGR || t.format == PIXFMT_BGRA);
                    const std::vector<int> want = grey_pixel(t.format, coarser ? coarse : plain);
                    for (int i = 0; i < 64; i += 16) // row starts: before any 16-bit carry
                        EXPECT_EQ(std::vector<int>(out.begin() + i * t.bpp, out.begin() + (i + 1) * t.bpp), want)
                            << s.name << " format " << t.format << " Y " << luma << " pixel " << i;
                }
            }
        }
    });
}

TEST(Convert, PackedYuvAndPlanarTargets) {
    test::for_each_setting([](const test::Setting &s) {
        // A stride of 20 for 16 pixels makes the chroma stride 10, so code that took the width for
        // the stride would look for the chroma in the wrong place.
        Yv12 src(16, 4, 20);
        src.fill(128, 100, 200);
        // One marked sample in the top left corner tells the top row from the others, which the
        // flipped exports below rely on.
        src.y()[0] = 1;
        const struct {
            uint32_t format;
            std::vector<int> first;
        } packed[] = {{PIXFMT_YUYV, {1, 100, 128, 200}}, {PIXFMT_UYVY, {100, 1, 200, 128}},
                      {PIXFMT_YVYU, {1, 200, 128, 100}}};
        for (const auto &p : packed) {
            std::vector<uint8_t> out(16 * 2 * 4);
            ASSERT_EQ(convert(src, p.format, out.data(), 32), 0);
            EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 4), p.first) << s.name;
            // Flipped, the marked top row must land in the last of the four rows, 3 * 32 = 96
            // bytes into the output.
            ASSERT_EQ(convert(src, p.format | PIXFMT_VFLIP, out.data(), 32), 0);
            EXPECT_EQ(std::vector<int>(out.begin() + 3 * 32, out.begin() + 3 * 32 + 4), p.first) << s.name;
        }
        // I420 swaps the chroma planes; YV12 reproduces the buffer
        for (uint32_t format : {PIXFMT_I420, PIXFMT_YV12}) {
            // The output is tightly packed: 64 luma bytes, then two chroma planes of 8 x 2 bytes,
            // at offsets 64 and 80.
            std::vector<uint8_t> out(16 * 4 + 2 * 8 * 2);
            ASSERT_EQ(convert(src, format, out.data(), 16), 0);
            EXPECT_EQ(out[0], 1);
            EXPECT_EQ(out[64], format == PIXFMT_I420 ? 100 : 200);
            EXPECT_EQ(out[64 + 16], format == PIXFMT_I420 ? 200 : 100);
        }
        std::vector<uint8_t> y(64), u(16), v(16);
        void *planes[2] = {u.data(), v.data()};
        // The second chroma stride is deliberately unusable: v holds 16 bytes, and a second row at
        // 123 would lie outside. Finding 200 in v[15] shows that the V rows are laid out with the
        // first chroma stride, 8.
        int32_t strides[2] = {8, 123};
        ASSERT_EQ(convert(src, PIXFMT_PLANAR, y.data(), 16, 0, PIXFMT_YV12, planes, strides), 0);
        EXPECT_EQ(y[0], 1);
        EXPECT_EQ(u[15], 100);
        EXPECT_EQ(v[15], 200);
        // the internal planes are the caller's own
        ASSERT_EQ(convert(src, PIXFMT_INTERNAL, y.data(), 16, 0, PIXFMT_YV12, planes, strides), 0);
        EXPECT_EQ(planes[0], src.y());
        EXPECT_EQ(planes[1], src.u());
    });
}

TEST(Convert, RefusedRecords) {
    Yv12 src(16, 4, 16);
    std::vector<uint8_t> out(16 * 4 * 4);
    EXPECT_EQ(convert(src, PIXFMT_BGRA, out.data(), 64, 0, PIXFMT_I420), RESULT_BAD_FORMAT);
    // A flip flag on the source format is no reason for refusal, unlike the different plane order
    // of I420 above.
    EXPECT_EQ(convert(src, PIXFMT_BGRA, out.data(), 64, 0, PIXFMT_YV12 | PIXFMT_VFLIP), 0);
    // An unknown target format has a result of its own, distinct from the one for a record that is
    // malformed.
    EXPECT_EQ(convert(src, 0x20000, out.data(), 64), RESULT_FAIL);
    // Only the described stride changes. The buffer keeps its size and y() does not depend on s,
    // so the same memory is passed with a stride that must be refused.
    src.s = -16;
    EXPECT_EQ(convert(src, PIXFMT_BGRA, out.data(), 64), RESULT_BAD_FORMAT);
    src.s = 15; // shorter than the width
    EXPECT_EQ(convert(src, PIXFMT_I420, out.data(), 16), RESULT_BAD_FORMAT);
    Yv12 row(16, 1, 16); // no chroma row for a packed target
    EXPECT_EQ(convert(row, PIXFMT_BGRA, out.data(), 64), RESULT_BAD_FORMAT);
    // A planar copy of one row succeeds, because 1 / 2 = 0 chroma rows have to be copied and none
    // is needed to compute a pixel.
    EXPECT_EQ(convert(row, PIXFMT_I420, out.data(), 16), 0);
    // The buffer has no bytes, so its data pointer may be null. A picture without pixels must
    // still succeed.
    Yv12 empty(0, 0, 0);
    EXPECT_EQ(convert(empty, PIXFMT_BGRA, out.data(), 64), 0);
}

// A null plane that the conversion would read or write through is refused
// before anything is written; an empty picture, PIXFMT_INTERNAL and
// PIXFMT_NONE use no target plane.
TEST(Convert, NullPlanesAreRefused) {
    Yv12 src(16, 4, 16);
    src.fill(50, 60, 70);
    struct Case {
        uint32_t format;
        int null_plane; // of the target; -1: the source's
        int result;
    } cases[] = {{PIXFMT_I420, 0, RESULT_BAD_FORMAT},   {PIXFMT_YV12 | PIXFMT_VFLIP, 0, RESULT_BAD_FORMAT},
                 {PIXFMT_PLANAR, 0, RESULT_BAD_FORMAT}, {PIXFMT_PLANAR, 1, RESULT_BAD_FORMAT},
                 {PIXFMT_PLANAR, 2, RESULT_BAD_FORMAT}, {PIXFMT_YUYV, 0, RESULT_BAD_FORMAT},
                 {PIXFMT_BGR, 0, RESULT_BAD_FORMAT},    {PIXFMT_I420, -1, RESULT_BAD_FORMAT},
                 {PIXFMT_BGRA, -1, RESULT_BAD_FORMAT},  {PIXFMT_NONE, 0, 0},
                 {PIXFMT_INTERNAL, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " plane " << c.null_plane);
        std::vector<uint8_t> planes[3];
        GlobalConvertParams p{};
        p.version = API_VERSION;
        p.source = {PIXFMT_YV12, {c.null_plane < 0 ? nullptr : src.y()}, {src.s}};
        // A row stride of 64 fits 16 pixels in the widest format here, four bytes each. The planar
        // chroma rows take 8 bytes.
        p.target = {c.format, {}, {64, 8, 8}};
        for (int i = 0; i < 3; ++i) {
            // 512 bytes are twice what four rows of 64 need, so a stray write still lands in
            // memory that the check below inspects.
            planes[i].assign(64 * 4 * 2, 0xEE);
            // With null_plane -1 no index matches, so all target planes are present and only the
            // source is at fault.
            p.target.planes[i] = i == c.null_plane ? nullptr : planes[i].data();
        }
        p.width = src.w;
        p.height = src.h;
        EXPECT_EQ(codec_global(nullptr, GLOBAL_OP_CONVERT, &p, nullptr), c.result);
        if (c.format == PIXFMT_INTERNAL) continue;
        for (const std::vector<uint8_t> &plane : planes)
            EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint8_t b) { return b == 0xEE; }));
    }
    Yv12 empty(0, 0, 0);
    EXPECT_EQ(convert(empty, PIXFMT_I420, nullptr, 0), 0);
}

// The chroma that a conversion reads for picture row r and column x: rows
// and a last column past the buffer repeat the last one it holds (of the
// same field in interlaced conversions).
int chroma_row(int r, int h, bool interlaced) {
    // Interlaced, each group of four rows shares two chroma rows, one for each field: rows 0 and 2
    // use 0, rows 1 and 3 use 1, rows 4 and 6 use 2. The loop then steps back by 2 to stay in the
    // same field, so row 5 of 7 goes from 3 to 1.
    int c = interlaced ? (r / 4) * 2 + (r & 1) : r / 2;
    while (c >= h / 2) c -= interlaced ? 2 : 1;
    // A field may have no chroma row at all. With h = 2, interlaced row 1 goes from 1 to -1 and
    // ends up on row 0.
    return std::max(c, 0);
}

// Odd sizes, short source and target strides, flips and both row walks:
// nothing outside either buffer is touched, and every pixel is the export
// of the replicated picture.
TEST(Convert, EdgesStayInsideTheCallersBuffers) {
    test::for_each_setting([](const test::Setting &s) {
        TestRandom rnd(11);
        for (int w : {1, 2, 3, 5, 8, 15, 16, 17, 31, 33}) {
            // Heights start at 2, since a single row has no chroma and packed targets refuse it.
            for (int h : {2, 3, 4, 5, 6, 7, 9}) {
                for (int extra : {0, 1, 16}) {
                    // The minimum of 2 guarantees one chroma column, because the chroma stride is
                    // stride / 2.
                    const int stride = std::max(w + extra, 2);
                    Yv12 src(w, h, stride);
                    rnd.fill(src.buffer.data(), src.buffer.size());
                    for (int interlaced : {0, 1}) {
                        // the replicated picture, exported through the same slots
                        Yv12 ref(w, h, (w + 1 + 15) & ~15);
                        // Only the luma of ref is used. The replicated chroma goes into ru and rv,
                        // which have room for rows and columns that a YV12 buffer of this size
                        // lacks.
                        for (int r = 0; r < h; ++r) std::copy_n(src.y() + r * stride, w, ref.y() + r * ref.s);
                        std::vector<uint8_t> ru(size_t(ref.s / 2) * (h + 3)), rv(ru.size());
                        for (int r = 0; r < h; ++r) {
                            const int c = chroma_row(r, h, interlaced);
                            // c is the clamped row to read from the source, and ref_row is the
                            // unclamped row where the export will look. For progressive h = 5, row
                            // 4 copies source chroma row 1 into reference row 2.
                            const int ref_row = interlaced ? (r / 4) * 2 + (r & 1) : r / 2;
                            for (int x = 0; x < (w + 1) / 2; ++x) {
                                // With w = 5 and stride 5 the picture covers three chroma columns
                                // but the source stores two, so column 2 repeats column 1.
                                const int cx = std::min(x, stride / 2 - 1);
                                ru[ref_row * (ref.s / 2) + x] = src.u()[c * (stride / 2) + cx];
                                rv[ref_row * (ref.s / 2) + x] = src.v()[c * (stride / 2) + cx];
                            }
                        }
                        for (const Target &t : kPackedTargets) {
                            for (uint32_t flip : {0u, PIXFMT_VFLIP}) {
                                // The strides are the tight one and one padded to a multiple of 16
                                // pixels. They coincide when w is such a multiple.
                                for (int target_stride : {w * t.bpp, ((w + 15) & ~15) * t.bpp}) {
                                    SCOPED_TRACE(testing::Message()
                                                 << s.name << " " << w << "x" << h << " stride " << stride
                                                 << " target " << t.format << " stride " << target_stride
                                                 << (interlaced ? " interlaced" : "") << (flip ? " flipped" : ""));
                                    // The last row ends at its last pixel even when the stride is
                                    // padded, so a write past the width there hits the guard.
                                    GuardedBuffer out(size_t(target_stride) * (h - 1) + size_t(w) * t.bpp);
                                    ASSERT_EQ(convert(src, t.format | flip, out.data(), target_stride, interlaced),
                                              0);
                                    clear_mmx_state();
                                    ASSERT_TRUE(out.intact());
                                    std::vector<uint8_t> want(out.size());
                                    // Both sides run the same slots, so this comparison is about
                                    // edge handling. The colour arithmetic is checked by the
                                    // converter tests.
                                    ASSERT_EQ(export_packed(want.data(), target_stride, ref.y(), ru.data(),
                                                            rv.data(), ref.s, ref.s / 2, w, h, t.format | flip,
                                                            interlaced),
                                              0);
                                    clear_mmx_state();
                                    // the 16-bit carry starts again in a replicated last column
                                    const bool restarts = (w + 1) / 2 > stride / 2 &&
                                                          (t.format & (PIXFMT_RGB555 | PIXFMT_RGB565));
                                    // This happens only for an odd width with a stride equal to
                                    // it, where the replicated column covers a single pixel. For w
                                    // = 3 and stride 3, two pixels of 2 bytes are compared.
                                    const int compared = (restarts ? w - 1 : w) * t.bpp;
                                    // Comparison goes row by row because the padding between rows
                                    // is not part of the picture and differs between the buffers.
                                    for (int r = 0; r < h; ++r)
                                        ASSERT_TRUE(std::equal(out.data() + r * target_stride,
                                                               out.data() + r * target_stride + compared,
                                                               want.data() + r * target_stride))
                                            << "row " << r;
                                }
                            }
                        }
                    }
                }
            }
        }
    });
}

} // namespace
} // namespace qelt
