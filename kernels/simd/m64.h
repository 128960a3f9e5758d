// MMX building blocks that every kernel family and the picture converters
// share: loads and stores, broadcasts, lane sums, byte means and the 16-bit
// lane operations of the vector templates. Nothing here takes an
// instruction beyond MMX (the 3DNow! mean is assembly that only a 3DNow!
// file calls), and everything has internal linkage, so each
// instruction-set file compiles its own copy with its own flags.
//
// The load policy: 8 bytes through memcpy, which stays an MMX move (the
// _aligned forms for 8-byte aligned data); 4 bytes by MOVD from or to
// memory in assembly, since the compiler would move 4 bytes into an __m64
// through an SSE register.
#pragma once

#include <mmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qelt::mmx {
namespace {

[[gnu::always_inline]] inline __m64 load8(const void *p) {
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}
[[gnu::always_inline]] inline void store8(void *p, __m64 v) { std::memcpy(p, &v, 8); }
// The same at an 8-byte aligned address (coefficient blocks, tables).
[[gnu::always_inline]] inline __m64 load8_aligned(const void *p) { return *static_cast<const __m64 *>(p); }
[[gnu::always_inline]] inline void store8_aligned(void *p, __m64 v) { *static_cast<__m64 *>(p) = v; }

// Four bytes into the low half, the high half zero.
[[gnu::always_inline]] inline __m64 load4(const void *p) {
    __m64 v;
    asm("movd %1, %0" : "=y"(v) : "m"(*static_cast<const uint32_t *>(p)));
    return v;
}
[[gnu::always_inline]] inline void store4(void *p, __m64 v) {
    asm("movd %1, %0" : "=m"(*static_cast<uint32_t *>(p)) : "y"(v));
}

template <class T> T *row_of(T *block, int stride, int y) { return block + ptrdiff_t(y) * stride; }

// Every 16-bit lane (byte lane) set to v. Built in a general register, since
// the compiler turns a set1 of a variable into PSHUFW, which MMX lacks; a
// set1 of a constant is a constant load.
inline __m64 words_of(int v) { return _mm_cvtsi64_m64(int64_t(uint64_t(uint16_t(v)) * 0x0001000100010001ull)); }
inline __m64 bytes_of(int v) { return _mm_cvtsi64_m64(int64_t(uint64_t(uint8_t(v)) * 0x0101010101010101ull)); }

// The four 16-bit lanes added as signed words.
inline int32_t sum_lanes(__m64 v) {
    const __m64 pairs = _mm_madd_pi16(v, _mm_set1_pi16(1));
    return _mm_cvtsi64_si32(_mm_add_pi32(pairs, _mm_srli_si64(pairs, 32)));
}

// (a + b + bias) >> 1 per byte, in 16-bit lanes.
inline __m64 mean_widened(__m64 a, __m64 b, __m64 bias) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 lo = _mm_adds_pu16(_mm_adds_pu16(_mm_unpacklo_pi8(a, zero), _mm_unpacklo_pi8(b, zero)), bias);
    const __m64 hi = _mm_adds_pu16(_mm_adds_pu16(_mm_unpackhi_pi8(a, zero), _mm_unpackhi_pi8(b, zero)), bias);
    return _mm_packs_pu16(_mm_srli_pi16(lo, 1), _mm_srli_pi16(hi, 1));
}

// Byte means (a + b + 1) >> 1 as function objects: widened (MMX), and
// PAVGUSB of 3DNow! in assembly, which the compiler would turn into PAVGB.
// m64_ext.h adds PAVGB.
struct WidenedMean {
    __m64 operator()(__m64 a, __m64 b) const { return mean_widened(a, b, _mm_set1_pi16(1)); }
};

struct Pavgusb {
    __m64 operator()(__m64 a, __m64 b) const {
        asm("pavgusb %1, %0" : "+y"(a) : "y"(b));
        return a;
    }
};

// Four 16-bit lanes for the templates written over a vector type V. set1
// takes compile-time constants only: a run-time value takes words_of or a
// row in memory.
struct M64Words {
    using T = __m64;
    static constexpr int kLanes = 4;

    static T load(const void *p) { return load8(p); }
    static void store(void *p, T v) { store8(p, v); }
    static T set1(int v) { return _mm_set1_pi16(int16_t(v)); }
    static T zero() { return _mm_setzero_si64(); }

    static T add(T a, T b) { return _mm_add_pi16(a, b); }
    static T sub(T a, T b) { return _mm_sub_pi16(a, b); }
    static T subs(T a, T b) { return _mm_subs_pi16(a, b); }
    static T adds(T a, T b) { return _mm_adds_pi16(a, b); }
    static T subus(T a, T b) { return _mm_subs_pu16(a, b); }
    static T addus(T a, T b) { return _mm_adds_pu16(a, b); }
    static T mullo(T a, T b) { return _mm_mullo_pi16(a, b); }
    static T mulhi(T a, T b) { return _mm_mulhi_pi16(a, b); }
    static T srl(T a, int n) { return _mm_srli_pi16(a, n); }
    static T sra(T a, int n) { return _mm_srai_pi16(a, n); }
    static T sll(T a, int n) { return _mm_slli_pi16(a, n); }
    static T and_(T a, T b) { return _mm_and_si64(a, b); }
    static T andnot(T a, T b) { return _mm_andnot_si64(a, b); } // ~a & b
    static T or_(T a, T b) { return _mm_or_si64(a, b); }
    static T xor_(T a, T b) { return _mm_xor_si64(a, b); }
    static T cmpeq(T a, T b) { return _mm_cmpeq_pi16(a, b); }
    static T cmpgt(T a, T b) { return _mm_cmpgt_pi16(a, b); }

    static int32_t sum_lanes(T v) { return mmx::sum_lanes(v); }
    // The XOR of the four lanes.
    static uint32_t xor_lanes(T v) {
        v = _mm_xor_si64(v, _mm_srli_si64(v, 32));
        v = _mm_xor_si64(v, _mm_srli_si64(v, 16));
        return uint32_t(_mm_cvtsi64_si32(v)) & 0xFFFF;
    }
};

} // namespace
} // namespace qelt::mmx
