// Pictures in the caller's pixel formats: the import and export dispatchers,
// the colour-conversion slots with their variants, and the YUV-to-RGB tables.
#pragma once

#include <cstdint>

#include "picture/planar_image.h"
#include "qelt.h"

namespace qelt {

// Converters: (external row 0, external stride, internal y, u, v, y stride,
// uv stride, width, height, vflip). Importers read the external rows and
// write the planes; exporters the reverse. Pixels go in pairs and rows in
// pairs (groups of four in the interlaced forms, chroma per field).
// Exporters write only inside width x height of the caller's rows; importers
// read the caller's rows up to the width rounded up to even, and replicate
// the last row where a row pair or group runs past the height. Nothing
// happens for a width or height of 0 or less.
using ImportSig = void(const uint8_t *src, int src_stride, uint8_t *y, uint8_t *u, uint8_t *v, int y_stride,
                       int uv_stride, int width, int height, uint32_t vflip);
using ExportSig = void(uint8_t *dst, int dst_stride, const uint8_t *y, const uint8_t *u, const uint8_t *v,
                       int y_stride, int uv_stride, int width, int height, uint32_t vflip);
// Planar copy (destination planes and strides, source planes and strides,
// width, height, vflip); chroma is width/2 x height/2.
using CopyPlanarSig = void(uint8_t *dst_y, uint8_t *dst_u, uint8_t *dst_v, int dst_y_stride, int dst_uv_stride,
                           const uint8_t *src_y, const uint8_t *src_u, const uint8_t *src_v, int src_y_stride,
                           int src_uv_stride, int width, int height, uint32_t vflip);
using ImportFn = ImportSig *;
using ExportFn = ExportSig *;
using CopyPlanarFn = CopyPlanarSig *;

inline ImportFn import_yuyv = nullptr, import_uyvy = nullptr, import_bgr = nullptr, import_bgra = nullptr,
                import_abgr = nullptr, import_rgba = nullptr, import_argb = nullptr, import_rgb555 = nullptr,
                import_rgb565 = nullptr;
inline ImportFn import_yuyv_interlaced = nullptr, import_uyvy_interlaced = nullptr,
                import_bgr_interlaced = nullptr, import_bgra_interlaced = nullptr,
                import_abgr_interlaced = nullptr, import_rgba_interlaced = nullptr,
                import_argb_interlaced = nullptr, import_rgb555_interlaced = nullptr,
                import_rgb565_interlaced = nullptr;
inline ExportFn export_yuyv = nullptr, export_uyvy = nullptr, export_bgr = nullptr, export_bgra = nullptr,
                export_abgr = nullptr, export_rgba = nullptr, export_argb = nullptr, export_rgb555 = nullptr,
                export_rgb565 = nullptr;
inline ExportFn export_yuyv_interlaced = nullptr, export_uyvy_interlaced = nullptr,
                export_bgr_interlaced = nullptr, export_bgra_interlaced = nullptr,
                export_abgr_interlaced = nullptr, export_rgba_interlaced = nullptr,
                export_argb_interlaced = nullptr, export_rgb555_interlaced = nullptr,
                export_rgb565_interlaced = nullptr;
inline CopyPlanarFn copy_planar = nullptr;

ImportSig import_yuyv_c, import_uyvy_c, import_bgr_c, import_bgra_c, import_abgr_c, import_rgba_c, import_argb_c,
    import_rgb555_c, import_rgb565_c;
ImportSig import_yuyv_interlaced_c, import_uyvy_interlaced_c, import_bgr_interlaced_c, import_bgra_interlaced_c,
    import_abgr_interlaced_c, import_rgba_interlaced_c, import_argb_interlaced_c, import_rgb555_interlaced_c,
    import_rgb565_interlaced_c;
ExportSig export_yuyv_c, export_uyvy_c, export_bgr_c, export_bgra_c, export_abgr_c, export_rgba_c, export_argb_c,
    export_rgb555_c, export_rgb565_c;
ExportSig export_yuyv_interlaced_c, export_uyvy_interlaced_c, export_bgr_interlaced_c, export_bgra_interlaced_c,
    export_abgr_interlaced_c, export_rgba_interlaced_c, export_argb_interlaced_c, export_rgb555_interlaced_c,
    export_rgb565_interlaced_c;
CopyPlanarSig copy_planar_c;

// SIMD forms: the plain bytes, except export_bgr_mmx and export_bgra_mmx,
// which use coarser 6-bit coefficients.
ImportSig import_yuyv_mmx, import_yuyv_3dnow, import_yuyv_mmxext, import_uyvy_mmx, import_uyvy_3dnow,
    import_uyvy_mmxext, import_bgr_mmx, import_bgra_mmx;
ExportSig export_yuyv_mmx, export_uyvy_mmx, export_yuyv_interlaced_mmx, export_uyvy_interlaced_mmx,
    export_bgr_mmx, export_bgra_mmx;
CopyPlanarSig copy_planar_mmx, copy_planar_mmxext, copy_planar_sse2;

// 13-bit fixed-point YUV-to-RGB contributions, rebuilt by INIT through
// init_yuv_to_rgb_tables.
inline int32_t yuv_rgb_y_table[256], yuv_rgb_bu_table[256], yuv_rgb_gu_table[256], yuv_rgb_gv_table[256],
    yuv_rgb_rv_table[256];
void init_yuv_to_rgb_tables();

// Caller picture (format word, planes and strides arrays) to and from an
// internal picture of the given visible size. 0, or -1 for a format that is
// not accepted (nothing is then written). Import pads the planes to the
// 16-rounded size; export of PIXFMT_INTERNAL hands out the internal planes.
int planar_image_import(PlanarImage *img, int width, int height, uint32_t padded_width, void *const planes[4],
                        const int32_t strides[4], uint32_t format, int interlaced);
int planar_image_export(const PlanarImage *img, int width, int height, uint32_t padded_width, void *planes[4],
                        int32_t strides[4], uint32_t format, int interlaced);

// False when a plane pointer that the picture's format reads or writes
// through is null: planes[0] of the one-buffer, packed and RGB formats,
// planes[0..2] of PIXFMT_PLANAR and of PIXFMT_ROWS (the decoder's row
// output). PIXFMT_INTERNAL, PIXFMT_NONE and unknown formats need none.
bool external_planes_present(const ExternalPicture &picture);

// False when a stride that the picture's format steps by has a magnitude
// below the bytes of its row for a picture width pixels wide: width for Y
// and the one-buffer formats, width/2 for the chroma of PIXFMT_PLANAR,
// width times the bytes of a pixel for the packed and RGB formats. Other
// formats have none.
bool external_strides_cover(const ExternalPicture &picture, int width);

// Bytes per pixel of a packed or RGB format code; 0 for other codes.
int packed_bytes_per_pixel(uint32_t code);

// One packed or RGB export with the column split, on any internal strides;
// -1 for a code that is not a packed or RGB format. The pointers may stand
// at column first_column of rows row_width wide (0: width), whose column
// split then decides which variant converts the width columns.
int export_packed(uint8_t *dst, int dst_stride, const uint8_t *y, const uint8_t *u, const uint8_t *v, int y_stride,
                  int uv_stride, int width, int height, uint32_t format, int interlaced, int first_column = 0,
                  int row_width = 0);

// The global entry's conversion: the YV12 source exported into the target
// format. Returns 0; RESULT_BAD_FORMAT for a source stride below 0, and, for
// a picture that is not empty, a null source or target plane, a source
// stride below the width, or a packed or RGB target from fewer than two
// rows; or the export's failure (-1, an unknown target format).
int convert_yv12(GlobalConvertParams &params);

} // namespace qelt
