// MMX building blocks of the interpolation and metric kernels that the
// transfer blocks (kernels/transfer/transfer_mmx_form.h) do not have.
#pragma once

#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

namespace qelt::mmx {
namespace {

// Every 16-bit lane (byte lane) set to v. Built in a general register, since
// the compiler turns a set1 of a variable into PSHUFW, which MMX lacks.
inline __m64 words_of(int v) { return _mm_cvtsi64_m64(int64_t(uint64_t(uint16_t(v)) * 0x0001000100010001ull)); }
inline __m64 bytes_of(int v) { return _mm_cvtsi64_m64(int64_t(uint64_t(uint8_t(v)) * 0x0101010101010101ull)); }

// The byte average (a + b + 1) >> 1: PAVGB of the MMX extension, and
// PAVGUSB of 3DNow! in assembly, which the compiler would turn into PAVGB.
struct Pavgb {
    __m64 operator()(__m64 a, __m64 b) const { return _mm_avg_pu8(a, b); }
};

struct Pavgusb {
    __m64 operator()(__m64 a, __m64 b) const {
        asm("pavgusb %1, %0" : "+y"(a) : "y"(b));
        return a;
    }
};

} // namespace
} // namespace qelt::mmx
