// The row walk shared by every packed-YUV and RGB converter: rows go in
// units of two external rows that share one chroma row (rows k, k+1 in the
// progressive forms; rows k, k+2 and k+1, k+3 in the interlaced forms), and
// a unit function converts the pixel pairs of one unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelt {

struct ImportRows {
    const uint8_t *src_a, *src_b; // external rows
    uint8_t *y_a, *y_b, *u, *v;   // internal rows
};

struct ExportRows {
    uint8_t *dst_a, *dst_b; // dst_b is null when that row is outside the picture
    const uint8_t *y_a, *y_b, *u, *v;
};

// Converts columns from..width-1 of one unit; from is even. Import widths
// are even; export units write only columns below width.
using ImportUnit = void (*)(const ImportRows &rows, int from, int width);
using ExportUnit = void (*)(const ExportRows &rows, int from, int width);

// Calls unit(a, b, c) for every unit of a picture of the given height.
template <bool Interlaced, class F> void for_each_unit(int height, F &&unit) {
    for (ptrdiff_t k = 0; k < height; k += Interlaced ? 4 : 2) {
        if constexpr (Interlaced) {
            unit(k, k + 2, k / 2);
            unit(k + 1, k + 3, k / 2 + 1);
        } else {
            unit(k, k + 1, k / 2);
        }
    }
}

// External rows past the height repeat the last row.
template <bool Interlaced, ImportUnit Unit>
void import_walk(const uint8_t *src, int src_stride, uint8_t *y, uint8_t *u, uint8_t *v, int y_stride,
                 int uv_stride, int width, int height, uint32_t vflip) {
    if (width <= 0 || height <= 0) return;
    const int even_width = width + (width & 1);
    auto external = [&](ptrdiff_t r) {
        if (r >= height) r = height - 1;
        if (vflip) r = height - 1 - r;
        return src + r * src_stride;
    };
    for_each_unit<Interlaced>(height, [&](ptrdiff_t a, ptrdiff_t b, ptrdiff_t c) {
        Unit({external(a), external(b), y + a * y_stride, y + b * y_stride, u + c * uv_stride, v + c * uv_stride},
             0, even_width);
    });
}

// External rows past the height are neither read nor written.
template <bool Interlaced, ExportUnit Unit>
void export_walk(uint8_t *dst, int dst_stride, const uint8_t *y, const uint8_t *u, const uint8_t *v, int y_stride,
                 int uv_stride, int width, int height, uint32_t vflip) {
    if (width <= 0 || height <= 0) return;
    auto external = [&](ptrdiff_t r) { return dst + (vflip ? height - 1 - r : r) * dst_stride; };
    for_each_unit<Interlaced>(height, [&](ptrdiff_t a, ptrdiff_t b, ptrdiff_t c) {
        if (a >= height) return;
        const bool has_b = b < height;
        Unit({external(a), has_b ? external(b) : nullptr, y + a * y_stride, has_b ? y + b * y_stride : nullptr,
              u + c * uv_stride, v + c * uv_stride},
             0, width);
    });
}

// An export unit from a function that converts one row's columns from..width-1.
using ExportRowFn = void (*)(uint8_t *dst, const uint8_t *y, const uint8_t *u, const uint8_t *v, int from,
                             int width);
template <ExportRowFn Row> void export_rows(const ExportRows &r, int from, int width) {
    Row(r.dst_a, r.y_a, r.u, r.v, from, width);
    if (r.dst_b) Row(r.dst_b, r.y_b, r.u, r.v, from, width);
}

// Defines converter fn as the walk over a unit function.
#define QELT_DEFINE_IMPORT(fn, interlaced, unit)                                                              \
    void fn(const uint8_t *src, int src_stride, uint8_t *y, uint8_t *u, uint8_t *v, int y_stride,             \
            int uv_stride, int width, int height, uint32_t vflip) {                                           \
        import_walk<interlaced, unit>(src, src_stride, y, u, v, y_stride, uv_stride, width, height, vflip);   \
    }
#define QELT_DEFINE_EXPORT(fn, interlaced, unit)                                                              \
    void fn(uint8_t *dst, int dst_stride, const uint8_t *y, const uint8_t *u, const uint8_t *v, int y_stride, \
            int uv_stride, int width, int height, uint32_t vflip) {                                           \
        export_walk<interlaced, unit>(dst, dst_stride, y, u, v, y_stride, uv_stride, width, height, vflip);   \
    }
// The four plain converters of a format: import and export, progressive
// and interlaced.
#define QELT_DEFINE_PLAIN_CONVERTERS(name, import_unit, export_unit)                                          \
    QELT_DEFINE_IMPORT(import_##name##_c, false, import_unit)                                                 \
    QELT_DEFINE_IMPORT(import_##name##_interlaced_c, true, import_unit)                                       \
    QELT_DEFINE_EXPORT(export_##name##_c, false, export_unit)                                                 \
    QELT_DEFINE_EXPORT(export_##name##_interlaced_c, true, export_unit)

// Plain units that the SIMD converters finish their rows with.
void import_yuyv_unit_c(const ImportRows &rows, int from, int width);
void import_uyvy_unit_c(const ImportRows &rows, int from, int width);
void import_bgr_unit_c(const ImportRows &rows, int from, int width);
void import_bgra_unit_c(const ImportRows &rows, int from, int width);
void export_yuyv_unit_c(const ExportRows &rows, int from, int width);
void export_uyvy_unit_c(const ExportRows &rows, int from, int width);

} // namespace qelt
