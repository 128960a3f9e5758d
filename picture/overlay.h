// Debug text painted into an internal picture: a 4 x 6 cell font scaled by
// four, white luma on neutral chroma, 20 luma columns per character.
#pragma once

#include <array>
#include <cstdint>

#include "picture/planar_image.h"

namespace qelt {

// One byte per cell (0 or 1), six rows of four cells, 24 bytes per glyph.
using GlyphTable32 = std::array<uint8_t, 32 * 24>;
using GlyphTable26 = std::array<uint8_t, 26 * 24>;
using GlyphTable6 = std::array<uint8_t, 6 * 24>;
extern const GlyphTable32 OVERLAY_GLYPHS_DIGITS_PUNCT; // characters 33..64
extern const GlyphTable26 OVERLAY_GLYPHS_LETTERS;      // 65..90, also 97..122
extern const GlyphTable6 OVERLAY_GLYPHS_BRACKETS;      // 91..96

// Formats printf-style (at most 1023 characters) and paints the text with
// its top-left corner at (x, y), clipped at column stride and row height.
void planar_image_draw_text(PlanarImage *img, int stride, int height, int x, int y, const char *format, ...)
    __attribute__((format(printf, 6, 7)));

} // namespace qelt
