// The planar copy through 16-byte registers, its source prefetched
// non-temporally ahead as in the MMX-extension form. The rows are stored
// through the caches: the caller reads a delivered picture soon.
#include <emmintrin.h>

#include <cstddef>

#include "picture/colour.h"
#include "picture/copy_planar.h"

namespace qelt {

namespace {

__m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
void store16(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// 64-byte blocks, then 16-byte blocks, then single bytes.
void copy_row(uint8_t *dst, const uint8_t *src, ptrdiff_t n) {
    ptrdiff_t i = 0;
    for (; i + 64 <= n; i += 64) {
        _mm_prefetch(reinterpret_cast<const char *>(src + i + 64), _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char *>(src + i + 96), _MM_HINT_NTA);
        const __m128i a = load16(src + i), b = load16(src + i + 16), c = load16(src + i + 32), d = load16(src + i + 48);
        store16(dst + i, a);
        store16(dst + i + 16, b);
        store16(dst + i + 32, c);
        store16(dst + i + 48, d);
    }
    for (; i + 16 <= n; i += 16) store16(dst + i, load16(src + i));
    for (; i < n; ++i) dst[i] = src[i];
}

} // namespace

void copy_planar_sse2(uint8_t *dst_y, uint8_t *dst_u, uint8_t *dst_v, int dst_y_stride, int dst_uv_stride,
                      const uint8_t *src_y, const uint8_t *src_u, const uint8_t *src_v, int src_y_stride,
                      int src_uv_stride, int width, int height, uint32_t vflip) {
    copy_planar_rows(dst_y, dst_u, dst_v, dst_y_stride, dst_uv_stride, src_y, src_u, src_v, src_y_stride,
                     src_uv_stride, width, height, vflip, copy_row);
}

} // namespace qelt
