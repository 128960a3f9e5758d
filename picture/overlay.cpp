/*
 * Expands a font written as hexadecimal digits into one-byte cells at compile time, then paints
 * formatted text with it directly into the three planes. Each character is looked up by code, and
 * its set cells become 4 x 4 luma squares with the chroma beneath them made neutral. The extern
 * declarations in the header give the constexpr tables external linkage.
 */
#include "picture/overlay.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace qelt {

namespace {

// Glyphs as six hexadecimal digits each, one per cell row from the top; the
// most significant bit of a digit is the leftmost cell.
template <size_t N> constexpr std::array<uint8_t, N * 24> glyph_cells(std::string_view hex) {
    std::array<uint8_t, N * 24> cells{};
    for (size_t g = 0; g < N; ++g) {
        for (size_t row = 0; row < 6; ++row) {
            // Seven characters per glyph: six digits and the space after them, which the last
            // glyph needs as well.
            const char c = hex[g * 7 + row];
            // Handles upper-case digits only. A 6 is binary 0110, which sets the two middle cells
            // of the row.
            const int bits = c <= '9' ? c - '0' : c - 'A' + 10;
            for (int col = 0; col < 4; ++col) cells[g * 24 + row * 4 + col] = (bits >> (3 - col)) & 1;
        }
    }
    return cells;
}

constexpr int kCellSize = 4;
// Four cells of four columns plus one empty cell between characters.
constexpr int kAdvance = 20;

} // namespace

// ! " # $ % & ' ( ) * + , - . / 0..9 : ; < = > ? @
constexpr GlyphTable32 OVERLAY_GLYPHS_DIGITS_PUNCT = glyph_cells<32>(
    "222202 550000 6F66F6 6BE7D6 D9249B 685AA5 220000 244442 422224 096F69 022722 000062 000F00 000066 112488 "
    "69BD96 222222 69248F 692196 26AF22 F8E196 78E996 E11222 696996 69971E 002020 020062 124421 0F00F0 421124 "
    "692202 69BB86 ");
// A..Z
constexpr GlyphTable26 OVERLAY_GLYPHS_LETTERS = glyph_cells<26>(
    "699F99 E9E99E 698896 CA99AC F8E88F F8E888 78B996 99F999 722227 7222A4 99E999 88888F 9FF999 9DDBB9 699996 "
    "E9E888 6999A5 E9E999 694296 722222 99999F 999666 999FF9 996999 994248 F1248F ");
// [ \ ] ^ _ `
constexpr GlyphTable6 OVERLAY_GLYPHS_BRACKETS = glyph_cells<6>("644446 884211 622226 500000 00000F 420000 ");

namespace {

// Lower-case letters share the upper-case shapes. A space, a control character or a code above 122
// gives null.
const uint8_t *glyph(unsigned char ch) {
    if (ch >= 33 && ch <= 64) return OVERLAY_GLYPHS_DIGITS_PUNCT.data() + (ch - 33) * 24;
    if (ch >= 65 && ch <= 90) return OVERLAY_GLYPHS_LETTERS.data() + (ch - 65) * 24;
    if (ch >= 91 && ch <= 96) return OVERLAY_GLYPHS_BRACKETS.data() + (ch - 91) * 24;
    if (ch >= 97 && ch <= 122) return OVERLAY_GLYPHS_LETTERS.data() + (ch - 97) * 24;
    return nullptr;
}

} // namespace

void planar_image_draw_text(PlanarImage *img, int stride, int height, int x, int y, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const ptrdiff_t s = stride;
    for (int i = 0; text[i]; ++i) {
        const uint8_t *cells = glyph(static_cast<unsigned char>(text[i]));
        const int px = x + kAdvance * i;
        // A character without a glyph still uses up its 20 columns, so a space leaves a gap.
        if (!cells || px >= stride) continue;
        for (int r = 0; r < 6 * kCellSize && y + r < height; ++r) {
            for (int j = 0; j < 4 * kCellSize && px + j < stride; ++j) {
                // Clear cells leave the picture showing through; the text has no background.
                if (!cells[(r / kCellSize) * 4 + j / kCellSize]) continue;
                *plane_at(img->y_plane, s, y + r, px + j) = 255;
                *plane_at(img->u_plane, s / 2, (y + r) / 2, (px + j) / 2) = 127;
                *plane_at(img->v_plane, s / 2, (y + r) / 2, (px + j) / 2) = 127;
            }
        }
    }
}

} // namespace qelt
