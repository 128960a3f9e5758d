// 16-bit lane operations on MMX registers for the quantiser templates.
// MmxextOps adds the MMX-extension instructions; a file built for MMX alone
// uses MmxOps only.
#pragma once

#include <cstdint>
#include <cstring>
#include <mmintrin.h>
#include <xmmintrin.h>

#include "kernels/quant/quant_rules.h"

namespace qelt::quant {
namespace {

struct MmxOps {
    using T = __m64;
    static constexpr int kLanes = 4;

    static T load(const void *p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(void *p, T v) { std::memcpy(p, &v, sizeof v); }
    static T row(const WordRow &r) { return load(r.word); }
    // Compile-time constants only: a runtime value takes a row.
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

    // Clamp to -2048..2047 by saturating on 30720 either way.
    static T clamp_coefficient(T v) {
        const T bias = set1(30720);
        v = _mm_subs_pi16(_mm_adds_pi16(v, bias), bias);
        return _mm_adds_pi16(_mm_subs_pi16(v, bias), bias);
    }

    // The lanes added as signed words.
    static int32_t sum_lanes(T v) {
        const T pairs = _mm_madd_pi16(v, set1(1));
        return _mm_cvtsi64_si32(pairs) + _mm_cvtsi64_si32(_mm_srli_si64(pairs, 32));
    }
    static uint32_t xor_lanes(T v) {
        v = _mm_xor_si64(v, _mm_srli_si64(v, 32));
        v = _mm_xor_si64(v, _mm_srli_si64(v, 16));
        return uint32_t(_mm_cvtsi64_si32(v)) & 0xFFFF;
    }
};

struct MmxextOps : MmxOps {
    static T mulhi_u(T a, T b) { return _mm_mulhi_pu16(a, b); }
    static T min(T a, T b) { return _mm_min_pi16(a, b); }
    static T max(T a, T b) { return _mm_max_pi16(a, b); }
    static T clamp_coefficient(T v) { return min(max(v, set1(-2048)), set1(2047)); }
};

} // namespace
} // namespace qelt::quant
