// The global entry's conversion: one YV12 buffer (Y, then V, then U with
// half the stride) exported into any caller format, reading nothing outside
// the buffer.
#include "picture/colour.h"

namespace qelt {

namespace {

// Rows of the picture converted in one call and the chroma rows they take:
// the first at chroma_row, the second chroma_step bytes further.
struct RowPart {
    int row0, rows;
    ptrdiff_t chroma_row, chroma_step;
};
struct ColumnPart {
    int column0, columns, chroma_column;
};

// A chroma row past the last one is the last row of the same field.
int field_row(int row, int chroma_rows) {
    while (row >= chroma_rows) row -= 2;
    return row < 0 ? 0 : row;
}

} // namespace

int convert_yv12(GlobalConvertParams &params) {
    const int s = params.source.strides[0];
    const int w = params.width, h = params.height;
    ExternalPicture &target = params.target;
    const int bpp = packed_bytes_per_pixel(target.format & ~PIXFMT_VFLIP);
    if (s < 0) return RESULT_BAD_FORMAT;
    if (w > 0 && h > 0 &&
        (!params.source.planes[0] || !external_planes_present(target) || s < w || (bpp && (s < 2 || h < 2))))
        return RESULT_BAD_FORMAT;

    auto *y = static_cast<uint8_t *>(params.source.planes[0]);
    const ptrdiff_t cs = s / 2;
    uint8_t *v = y + ptrdiff_t(s) * h;
    uint8_t *u = v + cs * (h / 2);
    if (!bpp) {
        const PlanarImage img{y, u, v};
        return planar_image_export(&img, w, h, uint32_t(s), target.planes, target.strides, target.format,
                                   params.interlaced);
    }
    if (w <= 0 || h <= 0) return 0;

    // The last rows whose chroma rows lie past the buffer, and the last
    // column when the chroma rows are too short for it, take the nearest
    // chroma the buffer holds. Such a column is converted on its own by the
    // variant that the whole row's column split gives it; the 16-bit
    // formats' carry starts again in it.
    const int chroma_rows = h / 2;
    RowPart row_parts[2];
    int row_part_count = 0;
    const int group = params.interlaced ? 4 : 2;
    const int main_rows = h & ~(group - 1);
    if (main_rows) row_parts[row_part_count++] = {0, main_rows, 0, cs};
    if (h > main_rows) {
        const int top = group == 4 ? field_row(main_rows / 2, chroma_rows) : chroma_rows - 1;
        const int second = group == 4 ? field_row(main_rows / 2 + 1, chroma_rows) : top;
        row_parts[row_part_count++] = {main_rows, h - main_rows, top, (second - top) * cs};
    }
    const bool short_chroma = (w + 1) / 2 > cs;
    const ColumnPart column_parts[2] = {{0, short_chroma ? w - 1 : w, 0}, {w - 1, short_chroma ? 1 : 0, int(cs) - 1}};

    const bool vflip = target.format & PIXFMT_VFLIP;
    auto *dst = static_cast<uint8_t *>(target.planes[0]);
    const ptrdiff_t dst_stride = target.strides[0];
    for (int i = 0; i < row_part_count; ++i) {
        const RowPart &r = row_parts[i];
        for (const ColumnPart &c : column_parts) {
            if (c.columns <= 0) continue;
            const ptrdiff_t dst_row = vflip ? h - r.row0 - r.rows : r.row0;
            const ptrdiff_t chroma = r.chroma_row * cs + c.chroma_column;
            const int result = export_packed(dst + dst_row * dst_stride + ptrdiff_t(bpp) * c.column0,
                                             int(dst_stride), y + ptrdiff_t(r.row0) * s + c.column0, u + chroma,
                                             v + chroma, s, int(r.chroma_step), c.columns, r.rows, target.format,
                                             params.interlaced, c.column0, w);
            if (result < 0) return result;
        }
    }
    return 0;
}

} // namespace qelt
