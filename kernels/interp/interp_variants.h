// Defines the half-sample kernels of one suffix from function templates
// fn<Dx, Dy, Rows, extra...> (six kernels) and fn<Dx, Dy, extra...> (the
// four averaging-into-destination kernels), with Dx, Dy the displacement
// (0 or 1) and Rows 8 for a frame, 4 for a field.
#pragma once

#include <cstddef>

#include "kernels/interp/interp.h"

#define QELT_HALFPEL_KERNEL(name, fn, ...)                                                                    \
    void name(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {                           \
        fn<__VA_ARGS__>(dst, src, stride, rounding);                                                          \
    }

#define QELT_DEFINE_HALFPEL(suffix, fn, ...)                                                                  \
    QELT_HALFPEL_KERNEL(interp_h##suffix, fn, 1, 0, 8 __VA_OPT__(, ) __VA_ARGS__)                             \
    QELT_HALFPEL_KERNEL(interp_v##suffix, fn, 0, 1, 8 __VA_OPT__(, ) __VA_ARGS__)                             \
    QELT_HALFPEL_KERNEL(interp_hv##suffix, fn, 1, 1, 8 __VA_OPT__(, ) __VA_ARGS__)                            \
    QELT_HALFPEL_KERNEL(interpfield_h##suffix, fn, 1, 0, 4 __VA_OPT__(, ) __VA_ARGS__)                        \
    QELT_HALFPEL_KERNEL(interpfield_v##suffix, fn, 0, 1, 4 __VA_OPT__(, ) __VA_ARGS__)                        \
    QELT_HALFPEL_KERNEL(interpfield_hv##suffix, fn, 1, 1, 4 __VA_OPT__(, ) __VA_ARGS__)

#define QELT_DEFINE_HALFPEL_ADD(suffix, fn, ...)                                                              \
    QELT_HALFPEL_KERNEL(interp_copy_add##suffix, fn, 0, 0 __VA_OPT__(, ) __VA_ARGS__)                         \
    QELT_HALFPEL_KERNEL(interp_h_add##suffix, fn, 1, 0 __VA_OPT__(, ) __VA_ARGS__)                            \
    QELT_HALFPEL_KERNEL(interp_v_add##suffix, fn, 0, 1 __VA_OPT__(, ) __VA_ARGS__)                            \
    QELT_HALFPEL_KERNEL(interp_hv_add##suffix, fn, 1, 1 __VA_OPT__(, ) __VA_ARGS__)

// The 16x16 kernels of one suffix as the four 8x8 quadrants of the same
// templates: fn<Dx, Dy, 8, extra...> for the copy and the three displaced
// kernels, fn<Dx, Dy, extra...> for the four averaging ones.
#define QELT_HALFPEL16_KERNEL(name, fn, ...)                                                                  \
    void name(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {                           \
        for (int q = 0; q < 4; ++q) {                                                                         \
            const ptrdiff_t o = 8 * (q & 1) + 8 * (q >> 1) * ptrdiff_t(stride);                              \
            fn<__VA_ARGS__>(dst + o, src + o, stride, rounding);                                              \
        }                                                                                                     \
    }

#define QELT_DEFINE_HALFPEL16(suffix, fn, ...)                                                                \
    QELT_HALFPEL16_KERNEL(interp16_h##suffix, fn, 1, 0, 8 __VA_OPT__(, ) __VA_ARGS__)                         \
    QELT_HALFPEL16_KERNEL(interp16_v##suffix, fn, 0, 1, 8 __VA_OPT__(, ) __VA_ARGS__)                         \
    QELT_HALFPEL16_KERNEL(interp16_hv##suffix, fn, 1, 1, 8 __VA_OPT__(, ) __VA_ARGS__)

#define QELT_DEFINE_HALFPEL16_ADD(suffix, fn, ...)                                                            \
    QELT_HALFPEL16_KERNEL(interp16_copy_add##suffix, fn, 0, 0 __VA_OPT__(, ) __VA_ARGS__)                     \
    QELT_HALFPEL16_KERNEL(interp16_h_add##suffix, fn, 1, 0 __VA_OPT__(, ) __VA_ARGS__)                        \
    QELT_HALFPEL16_KERNEL(interp16_v_add##suffix, fn, 0, 1 __VA_OPT__(, ) __VA_ARGS__)                        \
    QELT_HALFPEL16_KERNEL(interp16_hv_add##suffix, fn, 1, 1 __VA_OPT__(, ) __VA_ARGS__)

// The kernels of both chroma blocks of a macroblock: fn<...>(dst_u, dst_v,
// src_u, src_v, stride, rounding) in one call, or a pair of 8x8 calls of
// fn<Dx, Dy, 8, extra...> (fn<Dx, Dy, extra...> for the averaging ones).
#define QELT_INTERP_UV_KERNEL(name, fn, ...)                                                                  \
    void name(uint8_t *dst_u, uint8_t *dst_v, const uint8_t *src_u, const uint8_t *src_v, int32_t stride,     \
              int32_t rounding) {                                                                             \
        fn<__VA_ARGS__>(dst_u, dst_v, src_u, src_v, stride, rounding);                                        \
    }
#define QELT_INTERP_UV_PAIR_KERNEL(name, fn, ...)                                                             \
    void name(uint8_t *dst_u, uint8_t *dst_v, const uint8_t *src_u, const uint8_t *src_v, int32_t stride,     \
              int32_t rounding) {                                                                             \
        fn<__VA_ARGS__>(dst_u, src_u, stride, rounding);                                                      \
        fn<__VA_ARGS__>(dst_v, src_v, stride, rounding);                                                      \
    }

#define QELT_DEFINE_HALFPEL_UV(suffix, fn, ...)                                                               \
    QELT_INTERP_UV_PAIR_KERNEL(interp_uv_h##suffix, fn, 1, 0, 8 __VA_OPT__(, ) __VA_ARGS__)                   \
    QELT_INTERP_UV_PAIR_KERNEL(interp_uv_v##suffix, fn, 0, 1, 8 __VA_OPT__(, ) __VA_ARGS__)                   \
    QELT_INTERP_UV_PAIR_KERNEL(interp_uv_hv##suffix, fn, 1, 1, 8 __VA_OPT__(, ) __VA_ARGS__)

#define QELT_DEFINE_HALFPEL_UV_ADD(suffix, fn, ...)                                                           \
    QELT_INTERP_UV_PAIR_KERNEL(interp_uv_copy_add##suffix, fn, 0, 0 __VA_OPT__(, ) __VA_ARGS__)               \
    QELT_INTERP_UV_PAIR_KERNEL(interp_uv_h_add##suffix, fn, 1, 0 __VA_OPT__(, ) __VA_ARGS__)                  \
    QELT_INTERP_UV_PAIR_KERNEL(interp_uv_v_add##suffix, fn, 0, 1 __VA_OPT__(, ) __VA_ARGS__)                  \
    QELT_INTERP_UV_PAIR_KERNEL(interp_uv_hv_add##suffix, fn, 1, 1 __VA_OPT__(, ) __VA_ARGS__)
