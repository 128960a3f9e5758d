#include <xmmintrin.h>

#include "picture/colour.h"
#include "picture/copy_row_mmx.h"

namespace qelt {

// The source is prefetched non-temporally 64 and 96 bytes ahead. The rows
// are stored through the caches: the caller reads a delivered picture
// soon, and stores around the caches would send it to memory and back.
void copy_planar_mmxext(uint8_t *dst_y, uint8_t *dst_u, uint8_t *dst_v, int dst_y_stride, int dst_uv_stride,
                        const uint8_t *src_y, const uint8_t *src_u, const uint8_t *src_v, int src_y_stride,
                        int src_uv_stride, int width, int height, uint32_t vflip) {
    copy_planar_m64(
        dst_y, dst_u, dst_v, dst_y_stride, dst_uv_stride, src_y, src_u, src_v, src_y_stride, src_uv_stride, width,
        height, vflip, [](uint8_t *p, __m64 v) { mmx::store8(p, v); },
        [](const uint8_t *p) {
            _mm_prefetch(reinterpret_cast<const char *>(p + 64), _MM_HINT_NTA);
            _mm_prefetch(reinterpret_cast<const char *>(p + 96), _MM_HINT_NTA);
        });
}

} // namespace qelt
