// Block metrics: sums of absolute differences, deviation and squared error.
// Pixel blocks are a pointer to the top-left sample and a stride in bytes
// shared by all blocks of a call.
#pragma once

#include <cstdint>

namespace qelt {

// (cur, ref, stride, best): the 16x16 SAD. The plain form stops after the
// first row at which the running sum reaches best (unsigned) and returns
// that partial sum; the SIMD forms always return the full SAD. sad16_sse2
// needs cur on a 16-byte boundary and a stride that is a multiple of 16.
using Sad16Fn = uint32_t (*)(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t best);
// (a, b, stride): a measure of two 8x8 blocks (sad8, sse8_8bit).
using BlockPairFn = uint32_t (*)(const uint8_t *a, const uint8_t *b, int stride);
// (cur, ref1, ref2, stride): SAD against (ref1 + ref2 + 1) >> 1.
using SadBidirFn = uint32_t (*)(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
// (cur, ref, stride, out): the 16x16 SAD; out gets the 8x8 quarters in the
// order top-left, top-right, bottom-left, bottom-right.
using SadSplitFn = uint32_t (*)(const uint8_t *cur, const uint8_t *ref, int stride, int32_t out[4]);
// (cur, stride): sum of |sample - mean| over a 16x16 block.
using Dev16Fn = uint32_t (*)(const uint8_t *cur, int stride);
// (a, b, stride): squared error of two 8x8 blocks of int16, stride in bytes.
// The MMX and SSE2 forms wrap each difference to 16 bits before squaring.
using Sse16BitFn = uint32_t (*)(const int16_t *a, const int16_t *b, int stride);

inline Sad16Fn sad16 = nullptr;
inline BlockPairFn sad8 = nullptr;
inline SadBidirFn sad16bi = nullptr;
inline SadBidirFn sad8_bidir = nullptr;
inline SadSplitFn sad16_split = nullptr;
inline Dev16Fn dev16 = nullptr;
inline Sse16BitFn sse8_16bit = nullptr;
inline BlockPairFn sse8_8bit = nullptr;

uint32_t sad16_c(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t best);
uint32_t sad16_mmx(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t best);
uint32_t sad16_mmxext(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t best);
uint32_t sad16_3dnowe(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t best);
uint32_t sad16_sse2(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t best);

uint32_t sad8_c(const uint8_t *cur, const uint8_t *ref, int stride);
uint32_t sad8_mmx(const uint8_t *cur, const uint8_t *ref, int stride);
uint32_t sad8_mmxext(const uint8_t *cur, const uint8_t *ref, int stride);
uint32_t sad8_3dnowe(const uint8_t *cur, const uint8_t *ref, int stride);
uint32_t sad8_sse2(const uint8_t *cur, const uint8_t *ref, int stride);

uint32_t sad16bi_c(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
uint32_t sad16bi_mmx(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
uint32_t sad16bi_3dnow(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
uint32_t sad16bi_mmxext(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
uint32_t sad16bi_3dnowe(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
uint32_t sad16bi_sse2(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);

uint32_t sad8_bidir_c(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
uint32_t sad8_bidir_mmx(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
uint32_t sad8_bidir_3dnow(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
uint32_t sad8_bidir_mmxext(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
uint32_t sad8_bidir_3dnowe(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
uint32_t sad8_bidir_sse2(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);

uint32_t sad16_split_c(const uint8_t *cur, const uint8_t *ref, int stride, int32_t out[4]);
uint32_t sad16_split_mmx(const uint8_t *cur, const uint8_t *ref, int stride, int32_t out[4]);
uint32_t sad16_split_mmxext(const uint8_t *cur, const uint8_t *ref, int stride, int32_t out[4]);
uint32_t sad16_split_sse2(const uint8_t *cur, const uint8_t *ref, int stride, int32_t out[4]);

uint32_t dev16_c(const uint8_t *cur, int stride);
uint32_t dev16_mmx(const uint8_t *cur, int stride);
uint32_t dev16_mmxext(const uint8_t *cur, int stride);
uint32_t dev16_3dnowe(const uint8_t *cur, int stride);
uint32_t dev16_sse2(const uint8_t *cur, int stride);

uint32_t sse8_16bit_c(const int16_t *a, const int16_t *b, int stride);
uint32_t sse8_16bit_mmx(const int16_t *a, const int16_t *b, int stride);
uint32_t sse8_16bit_sse2(const int16_t *a, const int16_t *b, int stride);

uint32_t sse8_8bit_c(const uint8_t *a, const uint8_t *b, int stride);
uint32_t sse8_8bit_mmx(const uint8_t *a, const uint8_t *b, int stride);
uint32_t sse8_8bit_sse2(const uint8_t *a, const uint8_t *b, int stride);

// The 32x32 SAD from four calls of the sad16 slot, its quarters in out
// (top-left, top-right, bottom-left, bottom-right).
uint32_t sad32_split(const uint8_t *cur, const uint8_t *ref, int stride, int32_t out[4]);

// 8 times the 16x16 SAD of cur - ref with the mean difference (truncated
// toward zero) removed; the scan runs from the bottom row up and stops once
// the sum reaches best (unsigned).
uint32_t sad16_mean_removed(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t best);

// The four quarters of a block of 2n x 2n samples, each measured by sad,
// stored in out and summed.
template <int N, class Sad>
uint32_t split_quarters(const uint8_t *cur, const uint8_t *ref, int stride, int32_t out[4], Sad sad) {
    const int offsets[4] = {0, N, N * stride, N * stride + N};
    uint32_t sum = 0;
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        out[q] = int32_t(sad(cur + offsets[q], ref + offsets[q], stride));
        sum += uint32_t(out[q]);
    }
    return sum;
}

} // namespace qelt
