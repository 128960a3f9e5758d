// Global motion compensation: the warp of an S-VOP from its sprite
// trajectory points, with the predictors of a macroblock and its average
// vector. Shared by the decoder and the encoder.
#pragma once

#include <cstdint>

#include "bitstream/header_records.h"
#include "bitstream/macroblock.h"
#include "picture/planar_image.h"

namespace qelt {

struct GmcWarp;

// (warp, dst, src, dst_stride, src_stride, mb_x, mb_y, rounding): 16x16 luma.
using GmcPredictLumaFn = void (*)(const GmcWarp *, uint8_t *, const uint8_t *, int, int, int, int, int);
// (warp, dst_u, src_u, dst_v, src_v, dst_stride, src_stride, mb_x, mb_y,
// rounding): the two 8x8 chroma blocks.
using GmcPredictChromaFn = void (*)(const GmcWarp *, uint8_t *, const uint8_t *, uint8_t *, const uint8_t *, int, int,
                                    int, int, int);
// (warp, out, mb_x, mb_y, quarter_sample): half- or quarter-sample units.
using GmcAverageVectorFn = void (*)(const GmcWarp *, MotionVector *, int, int, int);

struct GmcWarp {
    int32_t point_count;
    int32_t warp_accuracy; // 0..3: 1/2 to 1/16 sample
    int32_t width_16, height_16;
    // General warp: source step per pixel (dx) and per row (dy), fixed point.
    int32_t du_dx, du_dy, dv_dx, dv_dy;
    int32_t luma_origin_u, luma_origin_v;
    int32_t chroma_origin_u, chroma_origin_v;
    GmcPredictLumaFn predict_luma;
    GmcPredictChromaFn predict_chroma;
    GmcAverageVectorFn average_vector;
};

// The two weights of a 4-bit fraction k: (16 - k) << 16 | k.
inline constexpr uint32_t GMC_BILINEAR_WEIGHTS[16] = {
    0x100000, 0xF0001, 0xE0002, 0xD0003, 0xC0004, 0xB0005, 0xA0006, 0x90007,
    0x80008,  0x70009, 0x6000A, 0x5000B, 0x4000C, 0x3000D, 0x2000E, 0x1000F,
};

// (warp, dst, src, dst_stride, src_stride, u, v, bias): the 16x16 luma
// block of the general warp whose first pixel's source is (u, v), for a
// block whose every source lies strictly inside the picture; bias is the
// rounding's, subtracted from 128 before the final shift.
using GmcWarpInsideFn = void (*)(const GmcWarp *, uint8_t *, const uint8_t *, int, int, uint32_t, uint32_t, uint32_t);
inline GmcWarpInsideFn gmc_warp_16x16_inside = nullptr;
void gmc_warp_16x16_inside_c(const GmcWarp *w, uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride,
                             uint32_t u, uint32_t v, uint32_t bias);
void gmc_warp_16x16_inside_sse2(const GmcWarp *w, uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride,
                                uint32_t u, uint32_t v, uint32_t bias);

// Sets out for num_points trajectory points (the points past the count are
// not read) at accuracy 0..3 over a width x height picture: the general
// warp for two or more points with a non-zero second or third point, else
// the translation.
void gmc_setup(int num_points, int accuracy, const WarpPoint *points, int width, int height, GmcWarp *out);

// The general-warp set-up alone (any point count from 1 to 3).
void gmc_setup_warp(int num_points, int accuracy, const WarpPoint *points, int width, int height, GmcWarp *out);

void gmc_predict_16x16_warp(const GmcWarp *, uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int mb_x,
                            int mb_y, int rounding);
void gmc_predict_8x8_warp(const GmcWarp *, uint8_t *dst_u, const uint8_t *src_u, uint8_t *dst_v, const uint8_t *src_v,
                          int dst_stride, int src_stride, int mb_x, int mb_y, int rounding);
void gmc_average_mv_warp(const GmcWarp *, MotionVector *out, int mb_x, int mb_y, int quarter_sample);

void gmc_predict_16x16_translate(const GmcWarp *, uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride,
                                 int mb_x, int mb_y, int rounding);
void gmc_predict_8x8_translate(const GmcWarp *, uint8_t *dst_u, const uint8_t *src_u, uint8_t *dst_v,
                               const uint8_t *src_v, int dst_stride, int src_stride, int mb_x, int mb_y, int rounding);
void gmc_average_mv_translate(const GmcWarp *, MotionVector *out, int mb_x, int mb_y, int quarter_sample);

// The average vector of macroblock (mb_x, mb_y), each component limited to
// -(1 << (fcode + 4)) .. (1 << (fcode + 4)) - 1.
MotionVector gmc_clamped_vector(const GmcWarp *warp, int mb_x, int mb_y, int fcode, int quarter_sample);

// Encoder: the clamped average vector of every macroblock into its
// gmc_vector (mcsel cleared), and with dst the whole predicted picture.
void gmc_predict_frame(const GmcWarp *warp, const PlanarImage *ref, int mb_columns, int mb_rows, int stride,
                       int stride_uv, int fcode, int quarter_sample, int rounding, Macroblock *mbs, PlanarImage *dst);

} // namespace qelt
