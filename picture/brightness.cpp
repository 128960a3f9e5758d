/*
 * Adds a signed offset to each pixel of a plane in place, limiting results to 0..255.
 */
#include <algorithm>

#include "picture/postproc.h"

namespace qelt {

void adjust_brightness_c(uint8_t *plane, int stride, int width, int height, int offset) {
    if (width <= 0 || height <= 0) return;
    // Beyond ±255 every pixel saturates anyway; clamping first keeps the sum from overflowing int.
    offset = std::clamp(offset, -255, 255);
    for (int r = 0; r < height; ++r) {
        uint8_t *row = plane_at(plane, stride, r, 0);
        for (int x = 0; x < width; ++x) row[x] = uint8_t(std::clamp(row[x] + offset, 0, 255));
    }
}

} // namespace qelt
