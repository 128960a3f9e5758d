/*
 * Runs the shared MMX planar copy with ordinary 8-byte stores and an empty prefetch step, because
 * the prefetch instructions are not part of the base MMX set.
 */
#include "picture/colour.h"
#include "picture/copy_row_mmx.h"

namespace qelt {

void copy_planar_mmx(uint8_t *dst_y, uint8_t *dst_u, uint8_t *dst_v, int dst_y_stride, int dst_uv_stride,
                     const uint8_t *src_y, const uint8_t *src_u, const uint8_t *src_v, int src_y_stride,
                     int src_uv_stride, int width, int height, uint32_t vflip) {
    copy_planar_m64(dst_y, dst_u, dst_v, dst_y_stride, dst_uv_stride, src_y, src_u, src_v, src_y_stride,
                    src_uv_stride, width, height, vflip, [](uint8_t *p, __m64 v) { mmx::store8(p, v); },
                    [](const uint8_t *) {});
}

} // namespace qelt
