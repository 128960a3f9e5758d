// Half-sample interpolation of 8x8 (field: 8x4) blocks, averaging into a
// destination, averaging of two or four blocks and the six-tap filter.
// Pixel blocks are a pointer to the top-left sample and a positive stride
// in bytes shared by all blocks of a call; rounding is 0 or 1.
#pragma once

#include <cstdint>

namespace qelt {

// (dst, src, stride, rounding)
using InterpFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding);
// (dst, src1, src2, stride, rounding, height): 8 columns x height rows.
using InterpAvg2Fn = void (*)(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride,
                              int32_t rounding, int32_t height);
// (dst, src1, src2, src3, src4, stride, rounding): 8x8.
using InterpAvg4Fn = void (*)(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                              const uint8_t *src4, int32_t stride, int32_t rounding);

inline InterpFn interp_h = nullptr;
inline InterpFn interp_v = nullptr;
inline InterpFn interp_hv = nullptr;
inline InterpFn interpfield_h = nullptr;
inline InterpFn interpfield_v = nullptr;
inline InterpFn interpfield_hv = nullptr;
inline InterpFn interp_copy_add = nullptr;
inline InterpFn interp_h_add = nullptr;
inline InterpFn interp_v_add = nullptr;
inline InterpFn interp_hv_add = nullptr;
inline InterpAvg2Fn interp_avg2 = nullptr;
inline InterpAvg4Fn interp_avg4 = nullptr;
inline InterpFn interp_6tap_h = nullptr;
inline InterpFn interp_6tap_v = nullptr;

// The same half-sample kernels over a whole 16x16 block in one call:
// (dst, src, stride, rounding), source footprint 16 (17 with the
// displacement) rows by 16 (17) columns. interp16_copy copies; the _add
// forms average into the destination, rounding up, as the 8x8 ones do.
inline InterpFn interp16_copy = nullptr;
inline InterpFn interp16_h = nullptr;
inline InterpFn interp16_v = nullptr;
inline InterpFn interp16_hv = nullptr;
inline InterpFn interp16_copy_add = nullptr;
inline InterpFn interp16_h_add = nullptr;
inline InterpFn interp16_v_add = nullptr;
inline InterpFn interp16_hv_add = nullptr;

// The same 8x8 kernels on both chroma blocks of a macroblock in one call:
// (dst_u, dst_v, src_u, src_v, stride, rounding), one stride for the four
// blocks, each as the 8x8 kernel of its name would have it.
using InterpUvFn = void (*)(uint8_t *dst_u, uint8_t *dst_v, const uint8_t *src_u, const uint8_t *src_v,
                            int32_t stride, int32_t rounding);
inline InterpUvFn interp_uv_copy = nullptr;
inline InterpUvFn interp_uv_h = nullptr;
inline InterpUvFn interp_uv_v = nullptr;
inline InterpUvFn interp_uv_hv = nullptr;
inline InterpUvFn interp_uv_copy_add = nullptr;
inline InterpUvFn interp_uv_h_add = nullptr;
inline InterpUvFn interp_uv_v_add = nullptr;
inline InterpUvFn interp_uv_hv_add = nullptr;

// (h, v, hv, src, stride, width, height, rounding): the horizontal, vertical
// and diagonal half-sample planes of width x height samples at src (width a
// multiple of 8), reading one column and one row beyond them.
using HalfpelPlanesFn = void (*)(uint8_t *h, uint8_t *v, uint8_t *hv, const uint8_t *src, int32_t stride,
                                 int32_t width, int32_t height, int32_t rounding);
inline HalfpelPlanesFn interp_halfpel_planes = nullptr;
void interp_halfpel_planes_c(uint8_t *h, uint8_t *v, uint8_t *hv, const uint8_t *src, int32_t stride, int32_t width,
                             int32_t height, int32_t rounding);
void interp_halfpel_planes_sse2(uint8_t *h, uint8_t *v, uint8_t *hv, const uint8_t *src, int32_t stride,
                                int32_t width, int32_t height, int32_t rounding);

// interp_avg2 and interp_avg4 over a 16x16 block in one call: the
// quarter-sample macroblocks the encoder's search builds from half-sample
// planes. (dst, src1, src2, stride, rounding): (a + b + 1 - rounding) >> 1;
// (dst, src1, src2, src3, src4, stride, rounding): (a + b + c + d + 2 -
// rounding) >> 2.
using Average2Block16Fn = void (*)(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride,
                                   int32_t rounding);
using Average4Block16Fn = void (*)(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                                   const uint8_t *src4, int32_t stride, int32_t rounding);
inline Average2Block16Fn average2_16x16 = nullptr;
inline Average4Block16Fn average4_16x16 = nullptr;
void average2_16x16_c(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding);
void average2_16x16_mmx(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding);
void average2_16x16_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding);
void average4_16x16_c(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                      const uint8_t *src4, int32_t stride, int32_t rounding);
void average4_16x16_mmx(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                        const uint8_t *src4, int32_t stride, int32_t rounding);
void average4_16x16_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                         const uint8_t *src4, int32_t stride, int32_t rounding);

#define QELT_INTERP_VARIANT(name) void name(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding);
// The six half-sample kernels of one suffix.
#define QELT_HALFPEL_VARIANTS(suffix)                                                                          \
    QELT_INTERP_VARIANT(interp_h##suffix)                                                                      \
    QELT_INTERP_VARIANT(interp_v##suffix)                                                                      \
    QELT_INTERP_VARIANT(interp_hv##suffix)                                                                     \
    QELT_INTERP_VARIANT(interpfield_h##suffix)                                                                 \
    QELT_INTERP_VARIANT(interpfield_v##suffix)                                                                 \
    QELT_INTERP_VARIANT(interpfield_hv##suffix)
// The four averaging-into-destination kernels of one suffix.
#define QELT_INTERP_ADD_VARIANTS(suffix)                                                                       \
    QELT_INTERP_VARIANT(interp_copy_add##suffix)                                                               \
    QELT_INTERP_VARIANT(interp_h_add##suffix)                                                                  \
    QELT_INTERP_VARIANT(interp_v_add##suffix)                                                                  \
    QELT_INTERP_VARIANT(interp_hv_add##suffix)

// The 16x16 kernels of one suffix: the three displaced ones, and the copy
// with the four averaging ones.
#define QELT_HALFPEL16_VARIANTS(suffix)                                                                        \
    QELT_INTERP_VARIANT(interp16_h##suffix)                                                                    \
    QELT_INTERP_VARIANT(interp16_v##suffix)                                                                    \
    QELT_INTERP_VARIANT(interp16_hv##suffix)
#define QELT_INTERP16_ADD_VARIANTS(suffix)                                                                     \
    QELT_INTERP_VARIANT(interp16_copy##suffix)                                                                 \
    QELT_INTERP_VARIANT(interp16_copy_add##suffix)                                                             \
    QELT_INTERP_VARIANT(interp16_h_add##suffix)                                                                \
    QELT_INTERP_VARIANT(interp16_v_add##suffix)                                                                \
    QELT_INTERP_VARIANT(interp16_hv_add##suffix)

QELT_HALFPEL_VARIANTS(_c)
QELT_HALFPEL_VARIANTS(_mmx)
QELT_HALFPEL_VARIANTS(_mmxext)
QELT_HALFPEL_VARIANTS(_3dnow)
QELT_HALFPEL_VARIANTS(_3dnowe)
QELT_INTERP_ADD_VARIANTS(_c)
QELT_INTERP_ADD_VARIANTS(_mmx)
QELT_INTERP_ADD_VARIANTS(_mmxext)
QELT_INTERP_ADD_VARIANTS(_sse2)
QELT_INTERP_VARIANT(interp_h_sse2)
QELT_INTERP_VARIANT(interp_v_sse2)
QELT_INTERP_VARIANT(interp_hv_sse2)
QELT_INTERP_VARIANT(interp_6tap_h_c)
QELT_INTERP_VARIANT(interp_6tap_h_mmx)
QELT_INTERP_VARIANT(interp_6tap_h_sse2)
QELT_INTERP_VARIANT(interp_6tap_v_c)
QELT_INTERP_VARIANT(interp_6tap_v_mmx)
QELT_INTERP_VARIANT(interp_6tap_v_sse2)
QELT_HALFPEL16_VARIANTS(_c)
QELT_HALFPEL16_VARIANTS(_mmx)
QELT_HALFPEL16_VARIANTS(_mmxext)
QELT_HALFPEL16_VARIANTS(_3dnow)
QELT_HALFPEL16_VARIANTS(_3dnowe)
QELT_HALFPEL16_VARIANTS(_sse2)
QELT_INTERP16_ADD_VARIANTS(_c)
QELT_INTERP16_ADD_VARIANTS(_mmx)
QELT_INTERP_VARIANT(interp16_copy_add_mmxext)
QELT_INTERP_VARIANT(interp16_h_add_mmxext)
QELT_INTERP_VARIANT(interp16_v_add_mmxext)
QELT_INTERP_VARIANT(interp16_hv_add_mmxext)
QELT_INTERP16_ADD_VARIANTS(_sse2)

#define QELT_INTERP_UV_VARIANT(name)                                                                           \
    void name(uint8_t *dst_u, uint8_t *dst_v, const uint8_t *src_u, const uint8_t *src_v, int32_t stride,     \
              int32_t rounding);
// The chroma kernels of one suffix: the three displaced ones, and the copy
// with the four averaging ones.
#define QELT_HALFPEL_UV_VARIANTS(suffix)                                                                       \
    QELT_INTERP_UV_VARIANT(interp_uv_h##suffix)                                                                \
    QELT_INTERP_UV_VARIANT(interp_uv_v##suffix)                                                                \
    QELT_INTERP_UV_VARIANT(interp_uv_hv##suffix)
#define QELT_INTERP_UV_ADD_VARIANTS(suffix)                                                                    \
    QELT_INTERP_UV_VARIANT(interp_uv_copy##suffix)                                                             \
    QELT_INTERP_UV_VARIANT(interp_uv_copy_add##suffix)                                                         \
    QELT_INTERP_UV_VARIANT(interp_uv_h_add##suffix)                                                            \
    QELT_INTERP_UV_VARIANT(interp_uv_v_add##suffix)                                                            \
    QELT_INTERP_UV_VARIANT(interp_uv_hv_add##suffix)
QELT_HALFPEL_UV_VARIANTS(_c)
QELT_HALFPEL_UV_VARIANTS(_mmx)
QELT_HALFPEL_UV_VARIANTS(_mmxext)
QELT_HALFPEL_UV_VARIANTS(_3dnow)
QELT_HALFPEL_UV_VARIANTS(_3dnowe)
QELT_HALFPEL_UV_VARIANTS(_sse2)
QELT_INTERP_UV_ADD_VARIANTS(_c)
QELT_INTERP_UV_ADD_VARIANTS(_mmx)
QELT_INTERP_UV_VARIANT(interp_uv_copy_add_mmxext)
QELT_INTERP_UV_VARIANT(interp_uv_h_add_mmxext)
QELT_INTERP_UV_VARIANT(interp_uv_v_add_mmxext)
QELT_INTERP_UV_VARIANT(interp_uv_hv_add_mmxext)
QELT_INTERP_UV_ADD_VARIANTS(_sse2)

#undef QELT_INTERP_UV_ADD_VARIANTS
#undef QELT_HALFPEL_UV_VARIANTS
#undef QELT_INTERP_UV_VARIANT
#undef QELT_INTERP16_ADD_VARIANTS
#undef QELT_HALFPEL16_VARIANTS
#undef QELT_INTERP_ADD_VARIANTS
#undef QELT_HALFPEL_VARIANTS
#undef QELT_INTERP_VARIANT

void interp_avg2_c(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding,
                   int32_t height);
void interp_avg2_mmx(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding,
                     int32_t height);
void interp_avg2_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding,
                      int32_t height);
void interp_avg4_c(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                   const uint8_t *src4, int32_t stride, int32_t rounding);
void interp_avg4_mmx(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                     const uint8_t *src4, int32_t stride, int32_t rounding);
void interp_avg4_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                      const uint8_t *src4, int32_t stride, int32_t rounding);

} // namespace qelt
