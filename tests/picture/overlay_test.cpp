#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "picture/overlay.h"
#include "picture_fixture.h"

namespace qelt {
namespace {

using test::TestPicture;

// Luma rows and columns set to 255, as text.
std::string luma_marks(TestPicture &p, int r0, int r1, int c0, int c1) {
    std::string out;
    for (int r = r0; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) out += p.y(r, c) == 255 ? '#' : '.';
        out += '\n';
    }
    return out;
}

// Glyph rows as cells, each scaled to 4 x 4 samples.
std::string scaled(std::initializer_list<const char *> rows) {
    std::string out;
    for (const char *row : rows)
        for (int k = 0; k < 4; ++k) {
            for (const char *c = row; *c; ++c) out += std::string(4, *c);
            out += '\n';
        }
    return out;
}

TEST(Overlay, TheDigitOne) {
    TestPicture p(64, 64);
    planar_image_draw_text(&p.img, int(p.pw), 64, 16, 16, "1");
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) {
            const bool drawn = r >= 16 && r < 40 && c >= 24 && c < 28;
            ASSERT_EQ(p.y(r, c), drawn ? 255 : 0) << r << "," << c;
        }
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            const bool drawn = r >= 8 && r < 20 && c >= 12 && c < 14;
            ASSERT_EQ(p.u(r, c), drawn ? 127 : 0) << r << "," << c;
            ASSERT_EQ(p.v(r, c), drawn ? 127 : 0) << r << "," << c;
        }
}

TEST(Overlay, GlyphsCaseAndSpacing) {
    TestPicture a(128, 32), b(128, 32);
    planar_image_draw_text(&a.img, int(a.pw), 32, 0, 0, "q Z");
    planar_image_draw_text(&b.img, int(b.pw), 32, 0, 0, "Q%cz", ' ');
    EXPECT_EQ(a.planes(), b.planes());
    // Q is 6 9 9 9 A 5, each cell four samples square
    EXPECT_EQ(luma_marks(a, 0, 24, 0, 16), scaled({".##.", "#..#", "#..#", "#..#", "#.#.", ".#.#"}));
    // the gap after Q and the space draw nothing; Z starts at pen 40 (F ...)
    std::string blank;
    for (int r = 0; r < 24; ++r) blank += std::string(24, '.') + '\n';
    EXPECT_EQ(luma_marks(a, 0, 24, 16, 40), blank);
    EXPECT_EQ(luma_marks(a, 0, 1, 40, 56), "################\n");
    TestPicture empty(32, 32);
    const auto before = empty.planes();
    planar_image_draw_text(&empty.img, int(empty.pw), 32, 0, 0, "%s", "");
    planar_image_draw_text(&empty.img, int(empty.pw), 32, 0, 0, "\t{|}~\x7f");
    EXPECT_EQ(empty.planes(), before);
}

TEST(Overlay, ClippedAtTheHeightAndTheStride) {
    TestPicture p(64, 40);
    planar_image_draw_text(&p.img, int(p.pw), 40, 0, 30, "8");
    EXPECT_EQ(p.y(30, 4), 255); // 8 is 6 9 6 9 9 6: rows 30..39 are its first 10
    EXPECT_EQ(p.y(34, 0), 255);
    EXPECT_EQ(p.y(39, 4), 255);
    EXPECT_EQ(p.y(39, 0), 0);
    EXPECT_EQ(p.y(40, 4), 0); // row 40 is past the height
    TestPicture q(64, 40);
    planar_image_draw_text(&q.img, int(q.pw), 40, 0, 40, "8888");
    EXPECT_EQ(q.planes(), TestPicture(64, 40).planes());

    // a pen at stride - 8 draws the glyph's first 8 columns; later
    // characters draw nothing but still advance
    TestPicture s(64, 32);
    const int stride = int(s.pw);
    planar_image_draw_text(&s.img, stride, 32, stride - 8, 0, "MMM");
    // row 4 is M's second cell row, F: columns stride-8 .. stride-1, which
    // are columns -8..-1 of row 5; the next M would start at column 12 of
    // row 5
    EXPECT_EQ(luma_marks(s, 4, 5, stride - 12, stride), "....########\n");
    EXPECT_EQ(luma_marks(s, 5, 6, -12, 64), "....########" + std::string(64, '.') + '\n');
}

TEST(Overlay, LongTextIsDrawnWhole) {
    TestPicture p(816, 24);
    planar_image_draw_text(&p.img, int(p.pw), 24, 0, 0, "%s", std::string(40, '-').c_str());
    for (int i = 0; i < 40; ++i) EXPECT_EQ(p.y(12, 20 * i + 15), 255) << i; // - is 0 0 0 F 0 0
    EXPECT_EQ(p.y(12, 800), 0);
}

} // namespace
} // namespace qelt
