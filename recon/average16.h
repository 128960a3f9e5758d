// Averages of two and of four 16x16 blocks, the quarter-sample blocks the
// encoder's search builds from half-sample planes: the forms of
// interp_avg2 and interp_avg4 over a whole macroblock in one call. Blocks
// are a pointer to the top-left sample and a positive stride shared by all
// blocks of a call; rounding is 0 or 1.
#pragma once

#include <cstdint>

namespace qelt {

// (dst, src1, src2, stride, rounding): (a + b + 1 - rounding) >> 1.
using Average2Block16Fn = void (*)(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride,
                                   int32_t rounding);
// (dst, src1, src2, src3, src4, stride, rounding): (a + b + c + d + 2 - rounding) >> 2.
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

} // namespace qelt
