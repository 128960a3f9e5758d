// Caller pictures to and from internal pictures: planar formats by row
// copies, packed and RGB formats through the colour slots.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "picture/colour.h"
#include "qelt.h"

namespace qelt {

namespace {

// A packed or RGB format: bytes per pixel and its slots, progressive and
// interlaced, with their plain variants. YVYU is YUYV with U and V swapped.
struct PackedFormat {
    // The code holds no flip bit, so callers mask PIXFMT_VFLIP off before they look it up.
    uint32_t code;
    int bpp;
    bool swap_uv;
    // Slots are held by address, so each conversion calls whatever function the slot holds at that
    // moment, while the plain variants are held by value. Index 0 is progressive and 1 interlaced
    // in all four arrays.
    ImportFn *import_slot[2];
    ImportFn import_plain[2];
    ExportFn *export_slot[2];
    ExportFn export_plain[2];
};

// The initialisers are positional, so their order must follow the fields of PackedFormat. The name
// is pasted into eight identifiers, all of which have to exist for a format to be listed.
#define QELT_FORMAT(code, bpp, swap, name)                                                                    \
    {code,                                                                                                    \
     bpp,                                                                                                     \
     swap,                                                                                                    \
     {&import_##name, &import_##name##_interlaced},                                                           \
     {import_##name##_c, import_##name##_interlaced_c},                                                       \
     {&export_##name, &export_##name##_interlaced},                                                           \
     {export_##name##_c, export_##name##_interlaced_c}}

const PackedFormat kPackedFormats[] = {
    QELT_FORMAT(PIXFMT_YUYV, 2, false, yuyv),    QELT_FORMAT(PIXFMT_UYVY, 2, false, uyvy),
    QELT_FORMAT(PIXFMT_YVYU, 2, true, yuyv),     QELT_FORMAT(PIXFMT_BGRA, 4, false, bgra),
    QELT_FORMAT(PIXFMT_ABGR, 4, false, abgr),    QELT_FORMAT(PIXFMT_RGBA, 4, false, rgba),
    QELT_FORMAT(PIXFMT_BGR, 3, false, bgr),      QELT_FORMAT(PIXFMT_RGB555, 2, false, rgb555),
    QELT_FORMAT(PIXFMT_RGB565, 2, false, rgb565), QELT_FORMAT(PIXFMT_ARGB, 4, false, argb),
};

#undef QELT_FORMAT

// Linear search by exact code. A null result is how the callers tell planar, special and unknown
// codes from packed ones.
const PackedFormat *packed_format(uint32_t code) {
    for (const PackedFormat &f : kPackedFormats)
        if (f.code == code) return &f;
    return nullptr;
}

// Calls the slot on the whole row when it is plain or the caller's rows
// hold the 16-rounded width; otherwise the slot takes the 16-multiple of
// columns and the plain variant the rest. The pointers are at column first
// of rows row_width wide, of which width columns are converted.
template <class Fn, class Ext, class Plane>
void split_columns(Fn slot, Fn plain, int bpp, Ext *ext, int stride, Plane *y, Plane *u, Plane *v, int y_stride,
                   int uv_stride, int first, int width, int row_width, int height, uint32_t vflip) {
    if (width <= 0 || height <= 0) return;
    // For 4 bytes per pixel and a row of 100 columns this is 4 * 16 * 7 = 448 bytes. A stride of
    // 400 then takes the split path below, and so does any negative stride, whatever its size. The
    // 64-bit arithmetic keeps the product from overflowing.
    const int64_t rounded_bytes = int64_t(bpp) * 16 * ((int64_t(row_width) + 15) / 16);
    if (slot == plain || stride >= rounded_bytes) {
        slot(ext, stride, y, u, v, y_stride, uv_stride, width, height, vflip);
        return;
    }
    // Columns are counted from the start of the full row, not from first. With row_width 100 the
    // slot's part ends at column 96: first 0 and width 100 give 96 slot columns and 4 plain ones,
    // first 64 and width 36 give 32 and 4. A strip starting at or past column 96 clamps to 0 and
    // is wholly plain, and one ending before it clamps to width and never reaches the plain call.
    const int by_slot = std::clamp((row_width & ~15) - first, 0, width);
    if (by_slot > 0) slot(ext, stride, y, u, v, y_stride, uv_stride, by_slot, height, vflip);
    // The remainder starts by_slot pixels on: bpp bytes each in the packed row, one byte each in
    // luma, and half as many in chroma.
    if (width > by_slot)
        plain(ext + ptrdiff_t(bpp) * by_slot, stride, y + by_slot, u + by_slot / 2, v + by_slot / 2, y_stride,
              uv_stride, width - by_slot, height, vflip);
}

// The three planes of an I420 or YV12 buffer: Y, then the plane after Y
// (U for I420, V for YV12), then the last one; chroma stride s/2.
struct OneBufferPlanes {
    uint8_t *y, *u, *v;
    int stride, uv_stride;
};
// Only computes addresses; the buffer stays the caller's. With stride 64 and height 48 the second
// plane starts at byte 3072 and the third at 3072 + 32 * 24 = 3840. The height must be the one the
// buffer was laid out with, since both chroma positions depend on it.
OneBufferPlanes one_buffer_planes(void *buffer, int stride, int height, bool yv12) {
    auto *y = static_cast<uint8_t *>(buffer);
    uint8_t *second = y + ptrdiff_t(stride) * height;
    uint8_t *third = second + ptrdiff_t(stride / 2) * (height / 2);
    return yv12 ? OneBufferPlanes{y, third, second, stride, stride / 2}
                : OneBufferPlanes{y, second, third, stride, stride / 2};
}

// Repeats the last column and row into the 16-rounded picture.
void pad_to_16(const PlanarImage *img, int width, int height, ptrdiff_t stride) {
    if (width <= 0 || height <= 0) return;
    const ptrdiff_t cs = stride / 2;
    // For width 100, f is 12: luma columns 100..111 repeat column 99, and chroma columns 50..55
    // repeat column 49. A width that is already a multiple of 16 needs nothing.
    if (width & 15) {
        const int f = 16 - (width & 15);
        for (int r = 0; r < height; ++r) {
            uint8_t *row = plane_at(img->y_plane, stride, r, 0);
            std::memset(row + width, row[width - 1], f);
        }
        for (int r = 0; r < height / 2; ++r) {
            for (uint8_t *plane : {img->u_plane, img->v_plane}) {
                uint8_t *row = plane_at(plane, cs, r, 0);
                std::memset(row + width / 2, row[width / 2 - 1], f >> 1);
            }
        }
    }
    // Rows come after columns because the last row is copied at its 16-rounded width, w16. Done
    // the other way round, the bottom right corner would receive samples that had not been filled
    // yet. For height 50, 14 luma rows and 7 chroma rows are added.
    if (height & 15) {
        const int n = 16 - (height & 15);
        const int w16 = (width + 15) & ~15;
        const uint8_t *last = plane_at(img->y_plane, stride, height - 1, 0);
        for (int r = height; r < height + n; ++r) std::memcpy(plane_at(img->y_plane, stride, r, 0), last, w16);
        for (uint8_t *plane : {img->u_plane, img->v_plane}) {
            const uint8_t *last_chroma = plane_at(plane, cs, height / 2 - 1, 0);
            for (int j = 0; j < (n >> 1); ++j)
                std::memcpy(plane_at(plane, cs, height / 2 + j, 0), last_chroma, w16 / 2);
        }
    }
}

} // namespace

// Tells whether the plane pointers the format needs are non-null: three for separate planes, one
// for a single buffer. Other codes pass, unknown ones included; import and export reject those
// themselves with -1.
bool external_planes_present(const ExternalPicture &picture) {
    const uint32_t code = picture.format & ~PIXFMT_VFLIP;
    void *const *p = picture.planes;
    if (code == PIXFMT_PLANAR || code == PIXFMT_ROWS) return p[0] && p[1] && p[2];
    if (code == PIXFMT_I420 || code == PIXFMT_YV12 || packed_format(code)) return p[0] != nullptr;
    return true;
}

bool external_strides_cover(const ExternalPicture &picture, int width) {
    const uint32_t code = picture.format & ~PIXFMT_VFLIP;
    // The magnitude counts, so a negative stride is accepted when its rows are long enough.
    // Widening before taking the absolute value keeps INT32_MIN from overflowing.
    const auto covers = [](int32_t stride, int64_t bytes) { return std::llabs(int64_t(stride)) >= bytes; };
    const int32_t *s = picture.strides;
    // The third stride is not looked at, because the planar copies use strides[1] for both chroma
    // planes.
    if (code == PIXFMT_PLANAR) return covers(s[0], width) && covers(s[1], width / 2);
    // One stride is enough: the chroma stride is derived as half of it, so it covers width / 2
    // whenever the luma stride covers width.
    if (code == PIXFMT_I420 || code == PIXFMT_YV12) return covers(s[0], width);
    if (const int bpp = packed_bytes_per_pixel(code)) return covers(s[0], int64_t(bpp) * width);
    return true;
}

// Returns 0 for a code that is not packed, so the result also serves as a test for packed formats.
int packed_bytes_per_pixel(uint32_t code) {
    const PackedFormat *f = packed_format(code);
    return f ? f->bpp : 0;
}

int export_packed(uint8_t *dst, int dst_stride, const uint8_t *y, const uint8_t *u, const uint8_t *v, int y_stride,
                  int uv_stride, int width, int height, uint32_t format, int interlaced, int first_column,
                  int row_width) {
    // The flip bit is masked for the lookup only; it still reaches the converter through the vflip
    // argument below.
    const PackedFormat *f = packed_format(format & ~PIXFMT_VFLIP);
    if (!f) return -1;
    const int i = interlaced ? 1 : 0;
    // Swaps the local pointers only, which is all YVYU needs to share the YUYV converters.
    if (f->swap_uv) std::swap(u, v);
    // The sample and destination pointers must already stand at first_column. A row_width of 0
    // means the strip is the entire row, so width takes its place.
    split_columns(*f->export_slot[i], f->export_plain[i], f->bpp, dst, dst_stride, y, u, v, y_stride, uv_stride,
                  first_column, width, row_width ? row_width : width, height, format & PIXFMT_VFLIP);
    return 0;
}

// Fills the internal planes from the caller's picture and then pads them to multiples of 16.
// Returns 0, or -1 for a format it cannot read.
int planar_image_import(PlanarImage *img, int width, int height, uint32_t padded_width, void *const planes[4],
                        const int32_t strides[4], uint32_t format, int interlaced) {
    const uint32_t code = format & ~PIXFMT_VFLIP;
    const uint32_t vflip = format & PIXFMT_VFLIP;
    const int stride = int(padded_width);
    const int cs = stride / 2;
    if (code == PIXFMT_PLANAR) {
        copy_planar(img->y_plane, img->u_plane, img->v_plane, stride, cs, static_cast<const uint8_t *>(planes[0]),
                    static_cast<const uint8_t *>(planes[1]), static_cast<const uint8_t *>(planes[2]), strides[0],
                    strides[1], width, height, vflip);
    } else if (code == PIXFMT_I420 || code == PIXFMT_YV12) {
        const OneBufferPlanes p = one_buffer_planes(planes[0], strides[0], height, code == PIXFMT_YV12);
        copy_planar(img->y_plane, img->u_plane, img->v_plane, stride, cs, p.y, p.u, p.v, p.stride, p.uv_stride,
                    width, height, vflip);
    } else if (const PackedFormat *f = packed_format(code)) {
        const int i = interlaced ? 1 : 0;
        // Copies of the plane pointers are swapped, so the image keeps its own U and V in place.
        uint8_t *u = img->u_plane, *v = img->v_plane;
        if (f->swap_uv) std::swap(u, v);
        split_columns(*f->import_slot[i], f->import_plain[i], f->bpp, static_cast<const uint8_t *>(planes[0]),
                      strides[0], img->y_plane, u, v, stride, cs, 0, width, width, height, vflip);
    } else if (code != PIXFMT_NONE) {
        // Leaves before the padding, so the picture is unchanged. PIXFMT_ROWS and PIXFMT_INTERNAL
        // end here too, as import has no branch for them.
        return -1;
    }
    // PIXFMT_NONE also arrives here: nothing is copied, but the samples already in the picture are
    // padded.
    pad_to_16(img, width, height, stride);
    return 0;
}

int planar_image_export(const PlanarImage *img, int width, int height, uint32_t padded_width, void *planes[4],
                        int32_t strides[4], uint32_t format, int interlaced) {
    const uint32_t code = format & ~PIXFMT_VFLIP;
    const uint32_t vflip = format & PIXFMT_VFLIP;
    const int stride = int(padded_width);
    const int cs = stride / 2;
    switch (code) {
    case PIXFMT_PLANAR:
        copy_planar(static_cast<uint8_t *>(planes[0]), static_cast<uint8_t *>(planes[1]),
                    static_cast<uint8_t *>(planes[2]), strides[0], strides[1], img->y_plane, img->u_plane,
                    img->v_plane, stride, cs, width, height, vflip);
        return 0;
    case PIXFMT_I420:
    case PIXFMT_YV12: {
        const OneBufferPlanes p = one_buffer_planes(planes[0], strides[0], height, code == PIXFMT_YV12);
        copy_planar(p.y, p.u, p.v, p.stride, p.uv_stride, img->y_plane, img->u_plane, img->v_plane, stride, cs,
                    width, height, vflip);
        return 0;
    }
    // Succeeds without writing anything to the caller's planes.
    case PIXFMT_ROWS:
    case PIXFMT_NONE: return 0;
    // Hands out the image's own planes instead of copying. The caller's planes and strides arrays
    // are overwritten, the flip bit has no effect, and the pointers last only as long as the
    // image's allocation.
    case PIXFMT_INTERNAL:
        planes[0] = img->y_plane;
        planes[1] = img->u_plane;
        planes[2] = img->v_plane;
        strides[0] = stride;
        strides[1] = strides[2] = cs;
        return 0;
    default:
        // The format goes on with its flip bit, and a code that is not packed comes back as -1.
        return export_packed(static_cast<uint8_t *>(planes[0]), strides[0], img->y_plane, img->u_plane,
                             img->v_plane, stride, cs, width, height, format, interlaced);
    }
}

} // namespace qelt
