// Packed-YUV and RGB converters: worked values of the plain forms, and
// every slot under every setting against its plain form on random rows.
#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "picture/colour.h"
#include "qelt.h"
#include "support/compared_slots.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::GuardedBuffer;
using test::TestRandom;

// Internal planes with room for every row a unit may touch.
struct Planes {
    // The luma stride exceeds the largest tested width, 40, which leaves room for units that write
    // past the picture. Chroma rows are half as long.
    static constexpr int kStride = 64;
    // rows has to be declared before the buffers: members are initialised in declaration order,
    // and the buffer sizes are computed from it.
    int rows;
    GuardedBuffer y, u, v;
    // The height is rounded up to a multiple of 4, the row step of the interlaced forms. Height 5
    // gives 8 luma rows and 4 chroma rows of 32 bytes.
    explicit Planes(int height)
        : rows((height + 3) & ~3), y(kStride * rows), u(kStride / 2 * rows / 2), v(kStride / 2 * rows / 2) {}
    bool intact() const { return y.intact() && u.intact() && v.intact(); }
    // Whole buffers are compared, including columns and rows outside the picture. Untouched bytes
    // of fresh planes hold the same pattern on both sides, so two imports are equal only if they
    // also agree on what they write beyond the edges.
    bool operator==(const Planes &o) const {
        return std::equal(y.data(), y.data() + y.size(), o.y.data()) &&
               std::equal(u.data(), u.data() + u.size(), o.u.data()) &&
               std::equal(v.data(), v.data() + v.size(), o.v.data());
    }
};

void fill(GuardedBuffer &b, TestRandom &rnd) { rnd.fill(b.data(), b.size()); }

// Runs an export into an external buffer of exactly height rows of
// width * bpp bytes.
std::vector<uint8_t> run_export(ExportFn fn, int bpp, const Planes &p, int width, int height, uint32_t vflip,
                                bool *intact = nullptr) {
    // The rows have no padding, so a write past the width spoils the next row or, in the last one,
    // the guard.
    const int stride = width * bpp;
    GuardedBuffer ext(size_t(stride) * height);
    std::fill(ext.data(), ext.data() + ext.size(), 0x5A);
    fn(ext.data(), stride, p.y.data(), p.u.data(), p.v.data(), Planes::kStride, Planes::kStride / 2, width, height,
       vflip);
    // MMX registers share their storage with the x87 floating-point stack, so the state is cleared
    // before any other code runs.
    clear_mmx_state();
    // The guards disappear with ext on return, so this is the last point at which they can be
    // checked.
    if (intact) *intact = ext.intact();
    return {ext.data(), ext.data() + ext.size()};
}

// Runs an import from rows of the even width, in a heap block of exactly
// their size, into fresh planes.
void run_import(ImportFn fn, int bpp, const std::vector<uint8_t> &src, Planes &p, int width, int height,
                uint32_t vflip) {
    // Imports read whole pixel pairs, so an odd width still needs a full last pair in the source:
    // width 3 at 2 bytes per pixel makes rows of 8 bytes.
    const int stride = ((width + 1) & ~1) * bpp;
    fn(src.data(), stride, p.y.data(), p.u.data(), p.v.data(), Planes::kStride, Planes::kStride / 2, width, height,
       vflip);
    clear_mmx_state();
}

// slot points to the dispatch variable and not to the function in it. The table is built once,
// while each setting may store another function there, so the slot has to be read at the time of
// the call. plain stays the fixed reference.
struct ImportCase {
    const char *name;
    ImportFn *slot;
    ImportFn plain;
    int bpp;
};
// The export counterpart, with the same rule that slot is dereferenced only when a test calls it.
struct ExportCase {
    const char *name;
    ExportFn *slot;
    ExportFn plain;
    int bpp;
};

// Expands to two table entries, the progressive and the interlaced form. The names are pasted
// together, so a format needs a slot and a _c function for both.
#define IMPORTS(name, bpp)                                                                                    \
    ImportCase{#name, &import_##name, import_##name##_c, bpp},                                                \
        ImportCase{#name "_interlaced", &import_##name##_interlaced, import_##name##_interlaced_c, bpp}
#define EXPORTS(name, bpp)                                                                                    \
    ExportCase{#name, &export_##name, export_##name##_c, bpp},                                                \
        ExportCase{#name "_interlaced", &export_##name##_interlaced, export_##name##_interlaced_c, bpp}

// Nine formats in two row walks give 18 entries, in the same order as the export table.
const ImportCase kImports[] = {IMPORTS(yuyv, 2), IMPORTS(uyvy, 2),   IMPORTS(bgr, 3),    IMPORTS(bgra, 4),
                               IMPORTS(abgr, 4), IMPORTS(rgba, 4),   IMPORTS(argb, 4),   IMPORTS(rgb555, 2),
                               IMPORTS(rgb565, 2)};
const ExportCase kExports[] = {EXPORTS(yuyv, 2), EXPORTS(uyvy, 2),   EXPORTS(bgr, 3),    EXPORTS(bgra, 4),
                               EXPORTS(abgr, 4), EXPORTS(rgba, 4),   EXPORTS(argb, 4),   EXPORTS(rgb555, 2),
                               EXPORTS(rgb565, 2)};
// The variable exists for the sake of the calls, which run while globals are initialised and hand
// over the slots of both tables. The second call is made only if the first returns true.
[[maybe_unused]] const bool kCompared =
    test::compare_rows(kImports, &ImportCase::slot) && test::compare_rows(kExports, &ExportCase::slot);

// The widths lie on and around multiples of 8, so both full blocks and leftovers of various
// lengths occur. They must stay below Planes::kStride.
const int kWidths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 23, 24, 31, 33, 40};
// Eight consecutive heights cover every remainder for steps of two and of four rows, both for a
// first and for a later group.
const int kHeights[] = {1, 2, 3, 4, 5, 6, 7, 8};

// The 6-bit arithmetic of the MMX BGR and BGRA exports, one pixel.
void mmx_bgr_pixel(uint8_t y, uint8_t u, uint8_t v, uint8_t out[3]) {
    // The coefficients are scaled by 64, hence the shift by 6. The results are stored in the order
    // blue, green, red. Clamping comes last, as bright or saturated input leaves the byte range: Y
    // 255 with neutral chroma gives 74 * 239 >> 6 = 276, stored as 255.
    const int l = 74 * (y - 16), cu = u - 128, cv = v - 128;
    out[0] = uint8_t(std::clamp((l + 129 * cu) >> 6, 0, 255));
    out[1] = uint8_t(std::clamp((l - 25 * cu - 52 * cv) >> 6, 0, 255));
    out[2] = uint8_t(std::clamp((l + 102 * cv) >> 6, 0, 255));
}

// What an export must write: the plain form's bytes, or for the MMX BGR
// and BGRA forms the plain layout with the 6-bit colours.
std::vector<uint8_t> expected_export(const ExportCase &c, ExportFn chosen, const Planes &p, int width, int height,
                                     uint32_t vflip) {
    // Starting from the plain output supplies the layout and the fourth byte of BGRA, since the
    // loop below replaces just three bytes per pixel.
    std::vector<uint8_t> out = run_export(c.plain, c.bpp, p, width, height, vflip);
    // The choice depends on the function in the slot and not on the setting, so every other form
    // is held to the exact plain bytes.
    if (chosen != export_bgr_mmx && chosen != export_bgra_mmx) return out;
    for (int r = 0; r < height; ++r) {
        // r counts internal rows and er the external row it lands in: with height 4 and a flip,
        // row 0 goes to row 3. The chroma row r / 2 used below fits the progressive walk only.
        const int er = vflip ? height - 1 - r : r;
        for (int x = 0; x < width; ++x)
            mmx_bgr_pixel(p.y.data()[r * Planes::kStride + x], p.u.data()[r / 2 * Planes::kStride / 2 + x / 2],
                          p.v.data()[r / 2 * Planes::kStride / 2 + x / 2], &out[(er * width + x) * c.bpp]);
    }
    return out;
}

TEST(Converters, EverySlotMatchesItsPlainFormInEverySetting) {
    test::for_each_setting([](const test::Setting &s) {
        // Seeding inside the lambda gives every setting the same sequence of pictures, so a
        // failure can be compared between settings.
        TestRandom rnd(7);
        for (int width : kWidths) {
            for (int height : kHeights) {
                for (uint32_t vflip : {0u, PIXFMT_VFLIP}) {
                    Planes source(height);
                    fill(source.y, rnd);
                    fill(source.u, rnd);
                    fill(source.v, rnd);
                    for (const ExportCase &c : kExports) {
                        SCOPED_TRACE(testing::Message() << s.name << " export_" << c.name << " " << width << "x"
                                                        << height << (vflip ? " flipped" : ""));
                        bool intact = false;
                        const auto got = run_export(*c.slot, c.bpp, source, width, height, vflip, &intact);
                        EXPECT_TRUE(intact);
                        EXPECT_EQ(got, expected_export(c, *c.slot, source, width, height, vflip));
                    }
                    // The size allows for 4 bytes per pixel, the widest format. Narrower formats
                    // use only the front part.
                    std::vector<uint8_t> rows(size_t((width + 1) & ~1) * 4 * height);
                    rnd.fill(rows.data(), rows.size());
                    for (const ImportCase &c : kImports) {
                        SCOPED_TRACE(testing::Message() << s.name << " import_" << c.name << " " << width << "x"
                                                        << height << (vflip ? " flipped" : ""));
                        // The copy ends exactly with the last row of this format. Reading directly
                        // from rows would hide an overrun, because more valid bytes follow there.
                        const std::vector<uint8_t> src(rows.begin(),
                                                       rows.begin() + size_t((width + 1) & ~1) * c.bpp * height);
                        Planes got(height), want(height);
                        // Both forms import the same bytes into separate fresh planes, so
                        // leftovers of an earlier case cannot make them agree.
                        run_import(*c.slot, c.bpp, src, got, width, height, vflip);
                        run_import(c.plain, c.bpp, src, want, width, height, vflip);
                        EXPECT_TRUE(got.intact());
                        EXPECT_TRUE(got == want);
                    }
                }
            }
        }
    });
}

// One 2 x 2 picture of a single colour through every RGB import.
TEST(Converters, RgbImportOfPureColours) {
    struct Case {
        uint8_t r, g, b;
        uint8_t y, u, v;
    };
    // Each entry gives R, G, B and then the expected Y, U, V. For pure blue, Y is (25 * 255 >> 8)
    // + 16 = 24 + 16 = 40.
    const Case cases[] = {
        {255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128}, {0, 0, 255, 40, 239, 110}, {255, 0, 0, 81, 90, 239}};
    struct Format {
        ImportFn fn;
        int bpp;
        // Writes one pixel in the byte order of the format. The byte without colour is set to 77,
        // so an import that mixed it into a channel would miss the expected values.
        std::function<void(uint8_t *, const Case &)> write;
    };
    const Format formats[] = {
        {import_bgr_c, 3, [](uint8_t *p, const Case &c) { p[0] = c.b, p[1] = c.g, p[2] = c.r; }},
        {import_bgra_c, 4, [](uint8_t *p, const Case &c) { p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 77; }},
        {import_abgr_c, 4, [](uint8_t *p, const Case &c) { p[0] = 77, p[1] = c.b, p[2] = c.g, p[3] = c.r; }},
        {import_rgba_c, 4, [](uint8_t *p, const Case &c) { p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 77; }},
        {import_argb_c, 4, [](uint8_t *p, const Case &c) { p[0] = 77, p[1] = c.r, p[2] = c.g, p[3] = c.b; }},
        {import_rgb555_c, 2,
         [](uint8_t *p, const Case &c) {
             // Bit 15 belongs to no colour field and is set on purpose: black becomes 0x8000 and
             // must still import as Y 16.
             const int w = 0x8000 | (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3;
             p[0] = uint8_t(w), p[1] = uint8_t(w >> 8);
         }},
        {import_rgb565_c, 2,
         [](uint8_t *p, const Case &c) {
             // Green has six bits here, which moves red up to bit 11 and leaves no spare bit.
             const int w = (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3;
             p[0] = uint8_t(w), p[1] = uint8_t(w >> 8);
         }},
    };
    for (const Format &f : formats) {
        for (const Case &c : cases) {
            uint8_t ext[2 * 2 * 4];
            // The external stride is exactly two pixels, so the four pixels of the 2 x 2 picture
            // are contiguous.
            for (int i = 0; i < 4; ++i) f.write(ext + i * f.bpp, c);
            // 5- and 6-bit fields keep only the top bits of 255
            const bool lossy = f.bpp == 2 && c.r + c.g + c.b > 0;
            uint8_t y[2 * 2], u = 0, v = 0;
            f.fn(ext, 2 * f.bpp, y, &u, &v, 2, 1, 2, 2, 0);
            // The 16-bit formats still run for every colour, but only black survives the loss of
            // the low bits unchanged. Their full-scale values are worked out after the loop.
            if (lossy) continue;
            EXPECT_EQ(y[0], c.y);
            EXPECT_EQ(y[3], c.y);
            EXPECT_EQ(u, c.u);
            EXPECT_EQ(v, c.v);
        }
    }
    // the 16-bit reads: R 0xF8, G 0xFC (565) or 0xF8 (555), B 0xF8 for all ones
    uint8_t ext[4] = {0xFF, 0xFF, 0xFF, 0xFF}, y[4], u, v;
    // One row is imported, yet y has room for two, because an import fills the missing row of the
    // pair as well. The expected luma is (55076 >> 8) + 16 = 231.
    import_rgb565_c(ext, 4, y, &u, &v, 2, 1, 2, 1, 0);
    EXPECT_EQ(y[0], ((66 * 0xF8 + 129 * 0xFC + 25 * 0xF8) >> 8) + 16);
    import_rgb555_c(ext, 4, y, &u, &v, 2, 1, 2, 1, 0);
    // Green is 0xF8 here, one step lower than in the 565 read, so the sum is 220 * 248 = 54560 and
    // the luma 213 + 16 = 229.
    EXPECT_EQ(y[0], ((66 * 0xF8 + 129 * 0xF8 + 25 * 0xF8) >> 8) + 16);
}

// Grey pictures through the byte-per-component exports.
TEST(Converters, RgbExportOfGreys) {
    test::init_forced(0);
    struct Case {
        // The same grey has two expected channel values, one for the plain functions and one for
        // the MMX functions, which round differently.
        uint8_t y, plain, mmx;
    };
    const Case cases[] = {{16, 0, 0}, {235, 254, 253}, {255, 255, 255}, {128, 130, 129}};
    const ExportFn plain[] = {export_bgr_c, export_bgra_c, export_abgr_c, export_rgba_c, export_argb_c};
    const int bpp[] = {3, 4, 4, 4, 4};
    for (const Case &c : cases) {
        uint8_t y[16 * 2], u[8], v[8];
        std::fill(std::begin(y), std::end(y), c.y);
        std::fill(std::begin(u), std::end(u), 128);
        std::fill(std::begin(v), std::end(v), 128);
        for (int f = 0; f < 5; ++f) {
            uint8_t out[16 * 2 * 4];
            plain[f](out, 16 * bpp[f], y, u, v, 16, 8, 16, 2, 0);
            // The zero byte comes first in ABGR and ARGB and last in the other four-byte formats.
            // For BGR the index 3 is never reached, so all three bytes are compared with the grey.
            const int alpha = bpp[f] == 4 && (plain[f] == export_abgr_c || plain[f] == export_argb_c) ? 0 : 3;
            for (int i = 0; i < 32; ++i)
                for (int k = 0; k < bpp[f]; ++k)
                    EXPECT_EQ(out[i * bpp[f] + k], bpp[f] == 4 && k == alpha ? 0 : c.plain) << f << " Y " << int(c.y);
        }
        // These forms are called directly and not through the slots, so they are tested whatever
        // the current setting has chosen.
        for (ExportFn fn : {export_bgr_mmx, export_bgra_mmx}) {
            const int n = fn == export_bgr_mmx ? 3 : 4;
            uint8_t out[16 * 2 * 4];
            fn(out, 16 * n, y, u, v, 16, 8, 16, 2, 0);
            clear_mmx_state();
            for (int i = 0; i < 32; ++i)
                for (int k = 0; k < n; ++k) EXPECT_EQ(out[i * n + k], k == 3 ? 0 : c.mmx) << "Y " << int(c.y);
        }
    }
    // a saturated colour: the MMX form differs by its coarser coefficients
    uint8_t y[8] = {100, 100, 100, 100, 100, 100, 100, 100}, u[4] = {200, 200, 200, 200}, v[4] = {50, 50, 50, 50};
    uint8_t plain_out[24], mmx_out[24];
    export_bgr_c(plain_out, 24, y, u, v, 8, 4, 8, 1, 0);
    export_bgr_mmx(mmx_out, 24, y, u, v, 8, 4, 8, 1, 0);
    clear_mmx_state();
    // U is 72 above neutral and V is 78 below it, so blue is near the top of its range while red
    // falls below zero and is clamped.
    EXPECT_EQ(std::vector<int>(plain_out, plain_out + 3), (std::vector<int>{243, 133, 0}));
    // With luma term 74 * 84 = 6216, blue is (6216 + 129 * 72) >> 6 = 242, green is (6216 - 25 *
    // 72 + 52 * 78) >> 6 = 132, and red is negative and becomes 0.
    EXPECT_EQ(std::vector<int>(mmx_out, mmx_out + 3), (std::vector<int>{242, 132, 0}));
}

// Y 17 is 1 per channel before the carry: the carried values run 1..7 and
// reach 8 at the eighth pixel, then start again at 1. RGB565 green keeps
// two more bits, so its field counts the carried value over 4.
TEST(Converters, SixteenBitExportCarriesTheLowBits) {
    uint8_t y[18], u[9], v[9];
    std::fill(std::begin(y), std::end(y), 17);
    std::fill(std::begin(u), std::end(u), 128);
    std::fill(std::begin(v), std::end(v), 128);
    uint16_t w555[18], w565[18];
    // The output is read back as 16-bit words, which matches the low byte first order of the
    // formats on a little-endian machine. The stride of 36 bytes is 18 pixels.
    export_rgb555_c(reinterpret_cast<uint8_t *>(w555), 36, y, u, v, 18, 9, 18, 1, 0);
    export_rgb565_c(reinterpret_cast<uint8_t *>(w565), 36, y, u, v, 18, 9, 18, 1, 0);
    for (int i = 0; i < 18; ++i) {
        // c is the channel value including the carry. At pixel 3 it is 4, so only the 565 green
        // field is set, to 1. At pixel 7 it is 8 and the words are 0x421 and 0x841.
        const int c = i % 8 + 1;
        EXPECT_EQ(w555[i], (c >> 3) * 0x421) << i;
        EXPECT_EQ(w565[i], (c >> 3) << 11 | (c >> 2) << 5 | (c >> 3)) << i;
    }
    // the carry restarts on every row
    uint16_t two_rows[2 * 8];
    // Luma and chroma strides of 0 make both output rows read the same samples, so the input
    // cannot cause a difference between them.
    export_rgb555_c(reinterpret_cast<uint8_t *>(two_rows), 16, y, u, v, 0, 0, 8, 2, 0);
    EXPECT_EQ(two_rows[7], two_rows[15]);
    // Without this check, two rows of zeros would satisfy the equality above.
    EXPECT_NE(two_rows[7], 0);
}

TEST(Converters, PackedYuvWorkedValues) {
    // width 3: pixel 3 is read and chroma column 1 averages bytes 5 and 7
    const uint8_t rows[2][8] = {{1, 10, 2, 20, 3, 30, 4, 40}, {5, 11, 6, 21, 7, 33, 8, 44}};
    uint8_t y[2][4], u[2], v[2];
    import_yuyv_c(&rows[0][0], 8, &y[0][0], u, v, 4, 2, 3, 2, 0);
    EXPECT_EQ(std::vector<int>(&y[0][0], &y[0][0] + 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The averages round up at one half: (30 + 33 + 1) >> 1 = 32 for U, while V is (40 + 44) / 2 =
    // 42.
    EXPECT_EQ(u[1], 32);
    EXPECT_EQ(v[1], 42);
    // The same bytes are now read with luma at the odd positions: U is the mean of 1 and 5, V the
    // mean of 2 and 6.
    import_uyvy_c(&rows[0][0], 8, &y[0][0], u, v, 4, 2, 4, 2, 0);
    EXPECT_EQ(y[0][0], 10);
    EXPECT_EQ(u[0], 3);
    EXPECT_EQ(v[0], 4);

    // interlaced: chroma row 0 from rows 0 and 2, row 1 from rows 1 and 3
    const uint8_t field_u[4] = {10, 20, 30, 41};
    uint8_t ext[4][4], fy[4][2], fu[2], fv[2];
    for (int r = 0; r < 4; ++r) ext[r][0] = ext[r][2] = 100, ext[r][1] = field_u[r], ext[r][3] = 50;
    import_yuyv_interlaced_c(&ext[0][0], 4, &fy[0][0], fu, fv, 2, 1, 2, 4, 0);
    // Rows 0 and 2 give (10 + 30) / 2 = 20. Rows 1 and 3 give 30.5, which rounds up to 31. Pairing
    // adjacent rows instead would give 15 for the first.
    EXPECT_EQ(fu[0], 20);
    EXPECT_EQ(fu[1], 31);
    uint8_t back[4][4];
    export_yuyv_interlaced_c(&back[0][0], 4, &fy[0][0], fu, fv, 2, 1, 2, 4, 0);
    // The export spreads each chroma row over the two rows of its own field, so rows 0 and 2 share
    // one value and rows 1 and 3 the other.
    EXPECT_EQ(back[0][1], 20);
    EXPECT_EQ(back[2][1], 20);
    EXPECT_EQ(back[1][1], 31);
    EXPECT_EQ(back[3][1], 31);

    // flipped export of two rows: internal row 0 lands in external row 1
    const uint8_t ly[2][2] = {{1, 2}, {3, 4}}, lu = 9, lv = 8;
    uint8_t out[2][4];
    export_uyvy_c(&out[0][0], 4, &ly[0][0], &lu, &lv, 2, 1, 2, 2, PIXFMT_VFLIP);
    // The luma rows trade places, 3 and 4 before 1 and 2, while both output rows carry the one
    // chroma pair 9 and 8.
    EXPECT_EQ(std::vector<int>(&out[0][0], &out[0][0] + 8), (std::vector<int>{9, 3, 8, 4, 9, 1, 8, 2}));
}

// A height that is not a multiple of the row step: exports leave the row
// after the picture alone, imports take the last row in its place, flipped
// or not.
TEST(Converters, LastRowPairOfAnOddHeight) {
    uint8_t y[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 7}}, u[2] = {10, 20}, v[2] = {30, 40};
    for (uint32_t vflip : {0u, PIXFMT_VFLIP}) {
        uint8_t out[4][4];
        std::fill(&out[0][0], &out[0][0] + 16, 0xEE);
        // Three rows are exported from planes that hold four. The fourth luma row is 7 so that it
        // could be recognised if it reached the output.
        export_yuyv_c(&out[0][0], 4, &y[0][0], u, v, 2, 1, 2, 3, vflip);
        EXPECT_EQ(out[3][0], 0xEE);
        // The third luma row, 5, is the last external row, or the first one when flipped. It uses
        // chroma row 1, hence U 20.
        EXPECT_EQ(out[vflip ? 0 : 2][0], 5);
        EXPECT_EQ(out[vflip ? 0 : 2][1], 20);
    }
    uint8_t ext[3][4] = {{1, 10, 2, 30}, {3, 12, 4, 32}, {5, 20, 6, 40}};
    uint8_t iy[4][2], iu[2], iv[2];
    import_yuyv_c(&ext[0][0], 4, &iy[0][0], iu, iv, 2, 1, 2, 3, 0);
    // The last row stands in for its missing partner, so its U is averaged with itself and stays
    // 20, and its luma also fills internal row 3.
    EXPECT_EQ(iu[1], 20);
    EXPECT_EQ(iy[3][0], 5);
    uint8_t fy[4][2], fu[2], fv[2];
    // Starting at the last row with a negative stride reverses the picture once and the flip
    // reverses it back, so the result must equal the upright import. The chroma check shows that
    // the odd row is still the one that gets repeated.
    import_yuyv_c(&ext[2][0], -4, &fy[0][0], fu, fv, 2, 1, 2, 3, PIXFMT_VFLIP);
    // Six bytes are the three rows of the picture. The filled-in fourth row is left out of the
    // comparison.
    EXPECT_EQ(std::vector<int>(&fy[0][0], &fy[0][0] + 6), std::vector<int>(&iy[0][0], &iy[0][0] + 6));
    EXPECT_EQ(fu[1], iu[1]);
}

TEST(Converters, NothingHappensForEmptySizes) {
    test::for_each_setting([](const test::Setting &) {
        GuardedBuffer ext(64), y(64), u(64), v(64);
        // Each pair makes just one dimension zero or negative, so neither check can hide the
        // absence of the other.
        for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-2, 4}, {4, -2}}) {
            for (const ExportCase &c : kExports)
                (*c.slot)(ext.data(), 0, y.data(), u.data(), v.data(), 0, 0, w, h, 0);
            for (const ImportCase &c : kImports)
                (*c.slot)(ext.data(), 0, y.data(), u.data(), v.data(), 0, 0, w, h, 0);
        }
        clear_mmx_state();
        // Sources and targets are checked alike, since each buffer is an output for one of the two
        // directions.
        for (const GuardedBuffer *b : {&ext, &y, &u, &v})
            EXPECT_TRUE(std::all_of(b->data(), b->data() + 64, [](uint8_t x) { return x == GuardedBuffer::kPattern; }));
    });
}

} // namespace
} // namespace qelt
