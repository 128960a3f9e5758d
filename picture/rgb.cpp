// RGB rows to and from the 4:2:0 planes: BT.601 studio range in fixed
// point. 16-bit exports carry each channel's low three bits to the next
// pixel of the row.
#include <algorithm>
#include <cstring>

#include "picture/colour.h"
#include "picture/convert_walk.h"

namespace qelt {

// Fills the tables that chroma_terms and unclamped_rgb read, so it must run before any export
// through them. Factors are scaled by 8192: 9535 is about 1.164 and 13074 about 1.596. Y = 16
// gives 0, and Y = 235 gives 9535 * 219 >> 13 = 254.
void init_yuv_to_rgb_tables() {
    for (int i = 0; i < 256; ++i) {
        yuv_rgb_y_table[i] = 9535 * (i - 16);
        yuv_rgb_bu_table[i] = 16531 * (i - 128);
        yuv_rgb_gu_table[i] = 3203 * (i - 128);
        yuv_rgb_gv_table[i] = 6660 * (i - 128);
        yuv_rgb_rv_table[i] = 13074 * (i - 128);
    }
}

namespace {

struct Rgb {
    int r, g, b;
};

// Formats of one byte per component; A is the alpha byte or -1.
template <int Bpp, int R, int G, int B, int A> struct ByteFormat {
    static constexpr int bpp = Bpp;
    static constexpr bool carries = false;
    static Rgb read(const uint8_t *p) { return {p[R], p[G], p[B]}; }
    static void write(uint8_t *p, Rgb c) {
        p[R] = uint8_t(c.r);
        p[G] = uint8_t(c.g);
        p[B] = uint8_t(c.b);
        // Alpha is written as 0 and is not looked at on import.
        if constexpr (A >= 0) p[A] = 0;
    }
};
using Bgr = ByteFormat<3, 2, 1, 0, -1>;
using Bgra = ByteFormat<4, 2, 1, 0, 3>;
using Abgr = ByteFormat<4, 3, 2, 1, 0>;
using Rgba = ByteFormat<4, 0, 1, 2, 3>;
using Argb = ByteFormat<4, 1, 2, 3, 0>;

// Little-endian 16-bit words with fields of GBits green bits and five bits
// each of red and blue.
template <int GBits> struct WordFormat {
    static constexpr int bpp = 2;
    static constexpr bool carries = true;
    static Rgb read(const uint8_t *p) {
        const int w = p[0] | p[1] << 8;
        // Keeps the top GBits bits of a byte: 0xF8 for five, 0xFC for six. Low bits stay zero, so
        // the 565 word 0xFFFF reads as 248, 252, 248.
        constexpr int gmask = (0xFF << (8 - GBits)) & 0xFF;
        return {(w >> (GBits + 2)) & 0xF8, (w >> (GBits - 3)) & gmask, (w << 3) & 0xF8};
    }
    static void write(uint8_t *p, Rgb c) {
        // Needs channels already limited to 0..255; a larger or negative value would spill into
        // the neighbouring fields.
        const int w = (c.r >> 3) << (5 + GBits) | (c.g >> (8 - GBits)) << 5 | c.b >> 3;
        p[0] = uint8_t(w);
        p[1] = uint8_t(w >> 8);
    }
};
using Rgb555 = WordFormat<5>;
using Rgb565 = WordFormat<6>;

// The weights add up to 220, so white gives (220 * 255 >> 8) + 16 = 235 and black gives 16.
int luma_of(Rgb c) { return ((66 * c.r + 129 * c.g + 25 * c.b) >> 8) + 16; }

// Converts 2x2 blocks from two rows: four luma samples and one Cb, Cr pair. It reads and writes
// column j + 1 without a check, so an odd span touches one column past width; from should be even
// to keep blocks aligned with chroma.
template <class F> void import_unit(const ImportRows &r, int from, int width) {
    for (int j = from; j < width; j += 2) {
        const Rgb px[4] = {F::read(r.src_a + F::bpp * j), F::read(r.src_a + F::bpp * (j + 1)),
                           F::read(r.src_b + F::bpp * j), F::read(r.src_b + F::bpp * (j + 1))};
        r.y_a[j] = uint8_t(luma_of(px[0]));
        r.y_a[j + 1] = uint8_t(luma_of(px[1]));
        r.y_b[j] = uint8_t(luma_of(px[2]));
        r.y_b[j + 1] = uint8_t(luma_of(px[3]));
        Rgb s{0, 0, 0};
        for (const Rgb &p : px) s = {s.r + p.r, s.g + p.g, s.b + p.b};
        // The shift of 10 combines the 8-bit weight scale with the division by four pixels. Each
        // weight row sums to 0, so grey gives exactly 128. Four pure blue pixels give U = (112 *
        // 1020 >> 10) + 128 = 239.
        r.u[j / 2] = uint8_t(((-38 * s.r - 74 * s.g + 112 * s.b) >> 10) + 128);
        r.v[j / 2] = uint8_t(((112 * s.r - 94 * s.g - 18 * s.b) >> 10) + 128);
    }
}

// The 13-bit sums of one pixel, before the shift.
struct Chroma {
    int bu, guv, rv;
};
Chroma chroma_terms(uint8_t u, uint8_t v) {
    return {yuv_rgb_bu_table[u], yuv_rgb_gu_table[u] + yuv_rgb_gv_table[v], yuv_rgb_rv_table[v]};
}
// Results may fall outside 0..255, and export_row clamps them after adding the carry. Y, U, V =
// 81, 90, 240 gives 254, -1, -2; the right shift rounds downwards.
Rgb unclamped_rgb(uint8_t y, Chroma c) {
    const int t = yuv_rgb_y_table[y];
    return {(t + c.rv) >> 13, (t - c.guv) >> 13, (t + c.bu) >> 13};
}
int clamp_byte(int x) { return std::clamp(x, 0, 255); }

// One external row; the 16-bit formats carry per row from its first column.
template <class F> void export_row(uint8_t *dst, const uint8_t *y, const uint8_t *u, const uint8_t *v, int from,
                                   int width) {
    Rgb carry{0, 0, 0};
    for (int j = from; j < width; ++j) {
        Rgb c = unclamped_rgb(y[j], chroma_terms(u[j / 2], v[j / 2]));
        if constexpr (F::carries) {
            // The carry is what the five-bit fields drop. A steady 100 is written as 96 with 4
            // left over, then as 104 with nothing left, so the row averages 100. The mask yields
            // 0..7 for negative values too.
            c = {(carry.r & 7) + c.r, (carry.g & 7) + c.g, (carry.b & 7) + c.b};
            // Keeps the sum before clamping, so the next pixel takes its low bits from the
            // unclamped value.
            carry = c;
        }
        F::write(dst + F::bpp * j, {clamp_byte(c.r), clamp_byte(c.g), clamp_byte(c.b)});
    }
}

} // namespace

// These two lie outside the unnamed namespace and so have external linkage, unlike the import_unit
// instances used directly below.
void import_bgr_unit_c(const ImportRows &r, int from, int width) { import_unit<Bgr>(r, from, width); }
void import_bgra_unit_c(const ImportRows &r, int from, int width) { import_unit<Bgra>(r, from, width); }

QELT_DEFINE_PLAIN_CONVERTERS(bgr, import_bgr_unit_c, export_rows<export_row<Bgr>>)
QELT_DEFINE_PLAIN_CONVERTERS(bgra, import_bgra_unit_c, export_rows<export_row<Bgra>>)
QELT_DEFINE_PLAIN_CONVERTERS(abgr, import_unit<Abgr>, export_rows<export_row<Abgr>>)
QELT_DEFINE_PLAIN_CONVERTERS(rgba, import_unit<Rgba>, export_rows<export_row<Rgba>>)
QELT_DEFINE_PLAIN_CONVERTERS(argb, import_unit<Argb>, export_rows<export_row<Argb>>)
QELT_DEFINE_PLAIN_CONVERTERS(rgb555, import_unit<Rgb555>, export_rows<export_row<Rgb555>>)
QELT_DEFINE_PLAIN_CONVERTERS(rgb565, import_unit<Rgb565>, export_rows<export_row<Rgb565>>)

} // namespace qelt
