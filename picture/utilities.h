// Whole-picture services: constant fill, macroblock-row output, squared
// error and PSNR, mean absolute difference and a PGM dump.
#pragma once

#include <cstdint>

#include "picture/planar_image.h"
#include "qelt.h"

namespace qelt {

inline constexpr float PSNR_IDENTICAL_DB = 99.99f;
inline constexpr float PSNR_PEAK_DB = 48.131f;

// width x height of luma and width/2 x height/2 of each chroma plane.
void planar_image_fill(PlanarImage *img, int width, int height, int stride, int y_value, int u_value, int v_value);

// Copies macroblocks mb_x .. mb_x + mb_count - 1 of macroblock row mb_y
// into the caller's planes (planes[0..2], strides[0..2]), clipped to the
// visible width x height (chroma width/2 x height/2).
void planar_image_output_mb_run(const PlanarImage *src, int src_stride, int width, int height,
                                const ExternalPicture *dst, int mb_x, int mb_y, int mb_count);

// Summed squared difference of two planes; whole 8x8 blocks go through the
// sse8_8bit slot.
int64_t plane_squared_error(const uint8_t *a, const uint8_t *b, uint16_t stride, uint16_t width, uint16_t height);

// Luma PSNR in dB of a against b; PSNR_IDENTICAL_DB when nothing differs
// or the area is empty.
float planar_image_luma_psnr(const PlanarImage *a, const PlanarImage *b, uint16_t stride, uint16_t width,
                             uint16_t height);

// PSNR_PEAK_DB less ten times the decimal logarithm of the mean squared
// error; PSNR_IDENTICAL_DB for a zero sum or no samples.
float psnr_from_squared_error(int64_t sum, int64_t samples);

// Mean absolute difference over luma and both chroma planes; 0 when empty.
double planar_image_mean_abs_diff(const PlanarImage *a, const PlanarImage *b, uint32_t stride, uint32_t width,
                                  uint32_t height);

// Writes a binary PGM: luma rows, then one line per chroma row pair (Cb row
// then Cr row, padded to the width). 0, or -1 when the file cannot be
// opened or written.
int planar_image_dump_pgm(const PlanarImage *img, uint32_t stride, uint32_t width, uint32_t height,
                          const char *path);

} // namespace qelt
