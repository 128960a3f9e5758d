// One row copy through MMX registers: 64-byte blocks, then 16-byte blocks,
// then single bytes. Store writes one 8-byte lane; Prefetch runs ahead of
// every 64-byte block. For the _mmx and _mmxext files only.
#pragma once

#include <mmintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/simd/m64.h"
#include "picture/copy_planar.h"

namespace qelt {
namespace {

template <class Store, class Prefetch>
void copy_row_m64(uint8_t *dst, const uint8_t *src, ptrdiff_t n, Store store, Prefetch prefetch) {
    ptrdiff_t i = 0;
    for (; i + 64 <= n; i += 64) {
        prefetch(src + i);
        const __m64 a = mmx::load8(src + i), b = mmx::load8(src + i + 8), c = mmx::load8(src + i + 16),
                    d = mmx::load8(src + i + 24), e = mmx::load8(src + i + 32), f = mmx::load8(src + i + 40),
                    g = mmx::load8(src + i + 48), h = mmx::load8(src + i + 56);
        store(dst + i, a);
        store(dst + i + 8, b);
        store(dst + i + 16, c);
        store(dst + i + 24, d);
        store(dst + i + 32, e);
        store(dst + i + 40, f);
        store(dst + i + 48, g);
        store(dst + i + 56, h);
    }
    for (; i + 16 <= n; i += 16) {
        const __m64 a = mmx::load8(src + i), b = mmx::load8(src + i + 8);
        store(dst + i, a);
        store(dst + i + 8, b);
    }
    for (; i < n; ++i) dst[i] = src[i];
}

// The planar copy with copy_row_m64 rows.
template <class Store, class Prefetch>
void copy_planar_m64(uint8_t *dst_y, uint8_t *dst_u, uint8_t *dst_v, int dst_y_stride, int dst_uv_stride,
                     const uint8_t *src_y, const uint8_t *src_u, const uint8_t *src_v, int src_y_stride,
                     int src_uv_stride, int width, int height, uint32_t vflip, Store store, Prefetch prefetch) {
    copy_planar_rows(dst_y, dst_u, dst_v, dst_y_stride, dst_uv_stride, src_y, src_u, src_v, src_y_stride,
                     src_uv_stride, width, height, vflip,
                     [&](uint8_t *dst, const uint8_t *src, ptrdiff_t n) {
                         copy_row_m64(dst, src, n, store, prefetch);
                     });
}

} // namespace
} // namespace qelt
