// The picture geometry an encoder instance codes at, which its frame
// coders, searches and tests share.
#pragma once

#include <cstdint>

#include "picture/planar_image.h"

namespace qelt {

struct FrameGeometry {
    int32_t width; // visible
    int32_t height;
    int32_t padded_width; // of the luma planes with their margins: the luma stride
    int32_t padded_height;
    int32_t mb_columns; // (size + 15) >> 4
    int32_t mb_rows;
};

// The geometry of a width x height picture (both even and > 0).
constexpr FrameGeometry frame_geometry(int32_t width, int32_t height) {
    return {width,
            height,
            int32_t(padded_dimension(uint32_t(width))),
            int32_t(padded_dimension(uint32_t(height))),
            (width + 15) >> 4,
            (height + 15) >> 4};
}

} // namespace qelt
