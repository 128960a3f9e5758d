/*
 * Imports YUYV and UYVY through the shared MMX unit, averaging chroma with Pavgb. Luma bypasses
 * the cache while chroma uses ordinary stores.
 */
#include "kernels/simd/m64_ext.h"
#include "picture/colour.h"
#include "picture/packed_yuv_mmx.h"

namespace qelt {

namespace {

using namespace packed_m64;

// Has the signature that import_unit expects of its StoreLuma parameter.
void stream8(void *p, __m64 v) { _mm_stream_pi(static_cast<__m64 *>(p), v); }

constexpr auto import_yuyv_unit = import_unit<true, ByteMean<Pavgb>, stream8, import_yuyv_unit_c>;
constexpr auto import_uyvy_unit = import_unit<false, ByteMean<Pavgb>, stream8, import_uyvy_unit_c>;

} // namespace

// Luma goes out with non-temporal stores, fenced before returning.
void import_yuyv_mmxext(const uint8_t *src, int src_stride, uint8_t *y, uint8_t *u, uint8_t *v, int y_stride,
                        int uv_stride, int width, int height, uint32_t vflip) {
    import_walk<false, import_yuyv_unit>(src, src_stride, y, u, v, y_stride, uv_stride, width, height, vflip);
    // Non-temporal stores are weakly ordered: without the fence, another thread told that the
    // picture is ready could still read old luma.
    _mm_sfence();
}

void import_uyvy_mmxext(const uint8_t *src, int src_stride, uint8_t *y, uint8_t *u, uint8_t *v, int y_stride,
                        int uv_stride, int width, int height, uint32_t vflip) {
    import_walk<false, import_uyvy_unit>(src, src_stride, y, u, v, y_stride, uv_stride, width, height, vflip);
    _mm_sfence();
}

} // namespace qelt
