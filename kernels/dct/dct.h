// Forward and inverse 8x8 DCT of one block of 64 int16 in raster order,
// in place. Two arithmetic forms each: the plain one (_c) and one SIMD form
// that every SIMD variant computes bit for bit. Beside them the accurate
// inverse transform, one arithmetic form that all its variants compute.
#pragma once

#include <cstdint>

namespace qelt {

using FdctFn = void (*)(int16_t *block);
using IdctFn = void (*)(int16_t *block);

inline FdctFn fdct = nullptr;
inline IdctFn idct = nullptr;
inline IdctFn idct_accurate = nullptr;
inline IdctFn idct_precise = nullptr;

// Forward: orthonormal DCT-II scaling, a constant block v gives DC 8v.
// fdct_sse2 needs a 16-byte aligned block.
void fdct_c(int16_t *block);
void fdct_mmx(int16_t *block);
void fdct_mmxext(int16_t *block);
void fdct_sse2(int16_t *block);

// Inverse: idct_c clamps its output to -256..255, the SIMD form does not.
void idct_c(int16_t *block);
void idct_mmx(int16_t *block);
void idct_mmxext(int16_t *block);
void idct_3dnowe(int16_t *block);
void idct_sse2(int16_t *block);

// Accurate inverse: integer products of 16-bit values summed in 32 bits
// in both passes, 16-bit intermediate results with a fixed scale (rows
// scaled by 1/sqrt 2 and 5 fraction bits), unbiased rounding; every
// variant bit for bit the same. A DC-only block d gives (d + 4) >> 3 in
// every sample; the output lies within -3826..3825 for any input. Any
// alignment.
void idct_accurate_c(int16_t *block);
void idct_accurate_mmx(int16_t *block);
void idct_accurate_mmxext(int16_t *block);
void idct_accurate_sse2(int16_t *block);

// Precise inverse: the accurate one with up to 8 more fraction bits in the
// intermediate results, as many as the largest coefficient of the block
// leaves room for; far closer to the exact transform on the small
// coefficients of inter blocks. Same guarantees as the accurate one.
void idct_precise_c(int16_t *block);
void idct_precise_mmx(int16_t *block);
void idct_precise_mmxext(int16_t *block);
void idct_precise_sse2(int16_t *block);

// clamp(i, -256, 255) at entry i + 512 for i = -512..511; idct_clamp points
// at entry 512. Rebuilt by every INIT through init_idct_clamp_table.
extern int16_t idct_clamp_table[1024];
extern const int16_t *idct_clamp;
void init_idct_clamp_table();

} // namespace qelt
