// SSE2 building blocks of the _sse2 files: 16-byte loads and stores and
// the eight 16-bit lanes of the vector templates. Internal linkage, as in
// m64.h. load16 takes any address, the _aligned forms 16-byte aligned ones.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace qelt::sse2 {
namespace {

[[gnu::always_inline]] inline __m128i load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
[[gnu::always_inline]] inline __m128i load16_aligned(const void *p) {
    return _mm_load_si128(static_cast<const __m128i *>(p));
}
[[gnu::always_inline]] inline void store16_aligned(void *p, __m128i v) {
    _mm_store_si128(static_cast<__m128i *>(p), v);
}

// The eight 16-bit lanes added as signed words.
inline int32_t sum_lanes(__m128i v) {
    __m128i pairs = _mm_madd_epi16(v, _mm_set1_epi16(1));
    pairs = _mm_add_epi32(pairs, _mm_srli_si128(pairs, 8));
    pairs = _mm_add_epi32(pairs, _mm_srli_si128(pairs, 4));
    return _mm_cvtsi128_si32(pairs);
}

// Eight 16-bit lanes, as mmx::M64Words has four; blocks 16-byte aligned.
struct M128Words {
    using T = __m128i;
    static constexpr int kLanes = 8;

    static T load(const void *p) { return load16_aligned(p); }
    static void store(void *p, T v) { store16_aligned(p, v); }
    static T set1(int v) { return _mm_set1_epi16(int16_t(v)); }
    static T zero() { return _mm_setzero_si128(); }

    static T add(T a, T b) { return _mm_add_epi16(a, b); }
    static T sub(T a, T b) { return _mm_sub_epi16(a, b); }
    static T adds(T a, T b) { return _mm_adds_epi16(a, b); }
    static T subs(T a, T b) { return _mm_subs_epi16(a, b); }
    static T subus(T a, T b) { return _mm_subs_epu16(a, b); }
    static T mullo(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T mulhi(T a, T b) { return _mm_mulhi_epi16(a, b); }
    static T srl(T a, int n) { return _mm_srli_epi16(a, n); }
    static T sra(T a, int n) { return _mm_srai_epi16(a, n); }
    static T sll(T a, int n) { return _mm_slli_epi16(a, n); }
    static T andnot(T a, T b) { return _mm_andnot_si128(a, b); } // ~a & b
    static T or_(T a, T b) { return _mm_or_si128(a, b); }
    static T xor_(T a, T b) { return _mm_xor_si128(a, b); }
    static T cmpeq(T a, T b) { return _mm_cmpeq_epi16(a, b); }
    static T min(T a, T b) { return _mm_min_epi16(a, b); }
    static T max(T a, T b) { return _mm_max_epi16(a, b); }

    static int32_t sum_lanes(T v) { return sse2::sum_lanes(v); }
};

} // namespace
} // namespace qelt::sse2
