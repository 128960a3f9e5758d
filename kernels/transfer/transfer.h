// Block transfers between 8x8 pixel blocks (8-bit samples at a signed
// stride) and coefficient blocks (64 int16 in raster order). None of them
// clears the MMX state.
#pragma once

#include <cstdint>

namespace qelt {

using Transfer8to16Fn = void (*)(int16_t *dst, const uint8_t *src, int stride);
using Transfer16to8Fn = void (*)(uint8_t *dst, const int16_t *src, int stride);
using TransferCopyFn = void (*)(uint8_t *dst, const uint8_t *src, int stride);
using Transfer8to16SubFn = void (*)(int16_t *dct, uint8_t *cur, const uint8_t *ref, int stride);
using Transfer8to16DiffFn = void (*)(int16_t *dct, const uint8_t *cur, const uint8_t *ref, int stride);
using Transfer8to16Sub2Fn = void (*)(int16_t *dct, uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2,
                                     int stride);
using Transfer8to16Diff2Fn = void (*)(int16_t *dct, const uint8_t *cur, const uint8_t *ref1,
                                      const uint8_t *ref2, int stride);

// dst = src, widened.
inline Transfer8to16Fn transfer_8to16 = nullptr;
// dst = src clamped to 0..255.
inline Transfer16to8Fn transfer_16to8 = nullptr;
// Copy of 8 rows of 8 bytes.
inline TransferCopyFn transfer_8to8 = nullptr;
// Copy of 4 rows of 8 bytes.
inline TransferCopyFn transfer_8to4 = nullptr;
// dst = dst + src clamped to 0..255; the plain form wraps the sum to 16 bits
// first, the SIMD forms saturate it (they differ only for src > 32512).
inline Transfer16to8Fn transfer_16to8add = nullptr;
// dct = cur - ref, then cur := ref.
inline Transfer8to16SubFn transfer_8to16sub = nullptr;
// dct = cur - ref.
inline Transfer8to16DiffFn transfer_8to16diff = nullptr;
// p = (ref1 + ref2 + 1) >> 1; dct = cur - p, then cur := p.
inline Transfer8to16Sub2Fn transfer_8to16sub2 = nullptr;
// dct = cur - ((ref1 + ref2 + 1) >> 1).
inline Transfer8to16Diff2Fn transfer_8to16diff2 = nullptr;

void transfer_8to16_c(int16_t *dst, const uint8_t *src, int stride);
void transfer_8to16_mmx(int16_t *dst, const uint8_t *src, int stride);
void transfer_8to16_3dnowe(int16_t *dst, const uint8_t *src, int stride);
void transfer_8to16_sse2(int16_t *dst, const uint8_t *src, int stride);

void transfer_16to8_c(uint8_t *dst, const int16_t *src, int stride);
void transfer_16to8_mmx(uint8_t *dst, const int16_t *src, int stride);
void transfer_16to8_3dnowe(uint8_t *dst, const int16_t *src, int stride);
void transfer_16to8_sse2(uint8_t *dst, const int16_t *src, int stride);

void transfer_8to8_c(uint8_t *dst, const uint8_t *src, int stride);
void transfer_8to8_mmx(uint8_t *dst, const uint8_t *src, int stride);
void transfer_8to8_3dnowe(uint8_t *dst, const uint8_t *src, int stride);

void transfer_8to4_c(uint8_t *dst, const uint8_t *src, int stride);
void transfer_8to4_mmx(uint8_t *dst, const uint8_t *src, int stride);
void transfer_8to4_3dnowe(uint8_t *dst, const uint8_t *src, int stride);

void transfer_16to8add_c(uint8_t *dst, const int16_t *src, int stride);
void transfer_16to8add_mmx(uint8_t *dst, const int16_t *src, int stride);
void transfer_16to8add_3dnowe(uint8_t *dst, const int16_t *src, int stride);
void transfer_16to8add_sse2(uint8_t *dst, const int16_t *src, int stride);

void transfer_8to16sub_c(int16_t *dct, uint8_t *cur, const uint8_t *ref, int stride);
void transfer_8to16sub_mmx(int16_t *dct, uint8_t *cur, const uint8_t *ref, int stride);
void transfer_8to16sub_3dnowe(int16_t *dct, uint8_t *cur, const uint8_t *ref, int stride);
void transfer_8to16sub_sse2(int16_t *dct, uint8_t *cur, const uint8_t *ref, int stride);

void transfer_8to16diff_c(int16_t *dct, const uint8_t *cur, const uint8_t *ref, int stride);
void transfer_8to16diff_mmx(int16_t *dct, const uint8_t *cur, const uint8_t *ref, int stride);
void transfer_8to16diff_3dnowe(int16_t *dct, const uint8_t *cur, const uint8_t *ref, int stride);
void transfer_8to16diff_sse2(int16_t *dct, const uint8_t *cur, const uint8_t *ref, int stride);

void transfer_8to16sub2_c(int16_t *dct, uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
void transfer_8to16sub2_mmx(int16_t *dct, uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);
void transfer_8to16sub2_mmxext(int16_t *dct, uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2,
                               int stride);
void transfer_8to16sub2_3dnowe(int16_t *dct, uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2,
                               int stride);
void transfer_8to16sub2_sse2(int16_t *dct, uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride);

void transfer_8to16diff2_c(int16_t *dct, const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2,
                           int stride);
void transfer_8to16diff2_mmxext(int16_t *dct, const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2,
                                int stride);
void transfer_8to16diff2_sse2(int16_t *dct, const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2,
                              int stride);

} // namespace qelt
