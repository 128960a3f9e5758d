// Packed 4:2:2 YUV rows to and from the 4:2:0 planes. Importers average the
// chroma of the unit's two rows; exporters give both rows the same chroma.
#include <cstring>

#include "picture/colour.h"
#include "picture/convert_walk.h"

namespace qelt {

namespace {

// Byte positions of a pixel pair's samples in its four bytes.
struct Yuyv {
    static constexpr int y0 = 0, u = 1, y1 = 2, v = 3;
};
struct Uyvy {
    static constexpr int u = 0, y0 = 1, v = 2, y1 = 3;
};

template <class F> void import_unit(const ImportRows &r, int from, int width) {
    for (int j = from; j < width; j += 2) {
        const uint8_t *a = r.src_a + 2 * j;
        const uint8_t *b = r.src_b + 2 * j;
        r.y_a[j] = a[F::y0];
        r.y_a[j + 1] = a[F::y1];
        r.y_b[j] = b[F::y0];
        r.y_b[j + 1] = b[F::y1];
        r.u[j / 2] = uint8_t((a[F::u] + b[F::u] + 1) >> 1);
        r.v[j / 2] = uint8_t((a[F::v] + b[F::v] + 1) >> 1);
    }
}

template <class F> void export_row(uint8_t *dst, const uint8_t *y, const uint8_t *u, const uint8_t *v, int from,
                                   int width) {
    for (int j = from; j < width; j += 2) {
        uint8_t pair[4];
        pair[F::y0] = y[j];
        pair[F::u] = u[j / 2];
        pair[F::v] = v[j / 2];
        // an odd width ends with one pixel: its two bytes only
        const bool whole = j + 1 < width;
        pair[F::y1] = whole ? y[j + 1] : 0;
        std::memcpy(dst + 2 * j, pair, whole ? 4 : 2);
    }
}

} // namespace

void import_yuyv_unit_c(const ImportRows &r, int from, int width) { import_unit<Yuyv>(r, from, width); }
void import_uyvy_unit_c(const ImportRows &r, int from, int width) { import_unit<Uyvy>(r, from, width); }
void export_yuyv_unit_c(const ExportRows &r, int from, int width) { export_rows<export_row<Yuyv>>(r, from, width); }
void export_uyvy_unit_c(const ExportRows &r, int from, int width) { export_rows<export_row<Uyvy>>(r, from, width); }

QELT_DEFINE_PLAIN_CONVERTERS(yuyv, import_yuyv_unit_c, export_yuyv_unit_c)
QELT_DEFINE_PLAIN_CONVERTERS(uyvy, import_uyvy_unit_c, export_uyvy_unit_c)

} // namespace qelt
