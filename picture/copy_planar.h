// The planar copy's row walk, shared by its plain and SIMD forms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelt {

// Copies height rows of width bytes of luma and height/2 rows of width/2
// bytes of each chroma plane with copy_row(dst, src, n); with vflip the
// source is read bottom-up.
template <class CopyRow>
void copy_planar_rows(uint8_t *dst_y, uint8_t *dst_u, uint8_t *dst_v, int dst_y_stride, int dst_uv_stride,
                      const uint8_t *src_y, const uint8_t *src_u, const uint8_t *src_v, int src_y_stride,
                      int src_uv_stride, int width, int height, uint32_t vflip, CopyRow copy_row) {
    if (width <= 0 || height <= 0) return;
    auto copy_plane = [&](uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride,
                          ptrdiff_t rows, ptrdiff_t n) {
        if (vflip) {
            src += src_stride * (rows - 1);
            src_stride = -src_stride;
        }
        for (ptrdiff_t r = 0; r < rows; ++r) copy_row(dst + r * dst_stride, src + r * src_stride, n);
    };
    copy_plane(dst_y, dst_y_stride, src_y, src_y_stride, height, width);
    copy_plane(dst_u, dst_uv_stride, src_u, src_uv_stride, height / 2, width / 2);
    copy_plane(dst_v, dst_uv_stride, src_v, src_uv_stride, height / 2, width / 2);
}

} // namespace qelt
