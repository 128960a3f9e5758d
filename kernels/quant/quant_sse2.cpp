#include <emmintrin.h>

#include "kernels/quant/quant.h"
#include "kernels/quant/quant_simd.h"

namespace qelt {

using namespace quant;

namespace {

// Eight 16-bit lanes; blocks are 16-byte aligned.
struct Sse2Ops {
    using T = __m128i;
    static constexpr int kLanes = 8;

    static T load(const void *p) { return _mm_load_si128(static_cast<const T *>(p)); }
    static T row(const WordRow &r) { return load(r.word); }
    static void store(int16_t *p, T v) { _mm_store_si128(reinterpret_cast<T *>(p), v); }
    static T set1(int v) { return _mm_set1_epi16(int16_t(v)); }
    static T zero() { return _mm_setzero_si128(); }

    static T add(T a, T b) { return _mm_add_epi16(a, b); }
    static T sub(T a, T b) { return _mm_sub_epi16(a, b); }
    static T subus(T a, T b) { return _mm_subs_epu16(a, b); }
    static T mullo(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T mulhi(T a, T b) { return _mm_mulhi_epi16(a, b); }
    static T srl(T a, int n) { return _mm_srli_epi16(a, n); }
    static T sra(T a, int n) { return _mm_srai_epi16(a, n); }
    static T andnot(T a, T b) { return _mm_andnot_si128(a, b); } // ~a & b
    static T xor_(T a, T b) { return _mm_xor_si128(a, b); }
    static T cmpeq(T a, T b) { return _mm_cmpeq_epi16(a, b); }
    static T clamp_coefficient(T v) { return _mm_min_epi16(_mm_max_epi16(v, set1(-2048)), set1(2047)); }

    static int32_t sum_lanes(T v) {
        T pairs = _mm_madd_epi16(v, set1(1));
        pairs = _mm_add_epi32(pairs, _mm_srli_si128(pairs, 8));
        pairs = _mm_add_epi32(pairs, _mm_srli_si128(pairs, 4));
        return _mm_cvtsi128_si32(pairs);
    }
};

} // namespace

int quant_h263_intra_sse2(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler) {
    return intra_variant<quant_h263_intra_ac<Sse2Ops>, quant_intra_dc>(out, in, quant, dc_scaler);
}

int quant_h263_inter_sse2(int16_t *out, const int16_t *in, uint32_t quant) {
    return quant_h263_inter_simd<Sse2Ops>(out, in, quant);
}

int dequant_h263_intra_sse2(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler) {
    return intra_variant<dequant_h263_simd<Sse2Ops>, dequant_intra_dc>(out, in, quant, dc_scaler);
}

int dequant_h263_inter_sse2(int16_t *out, const int16_t *in, uint32_t quant) {
    return dequant_h263_simd<Sse2Ops>(out, in, quant);
}

} // namespace qelt
