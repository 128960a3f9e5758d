// Quantiser bodies shared by the SIMD variants, over a lane-operations type
// V (quant_ops_m64.h, or the SSE2 one in quant_sse2.cpp). Each processes all
// 64 coefficients with the AC rule; the variant writes its DC over out[0]
// afterwards.
#pragma once

#include "core/quant_matrix.h"
#include "kernels/quant/quant_rules.h"

namespace qelt::quant {
namespace {

// The lane operations of a kernels/simd words type with the row loads of
// the quantiser tables; a variant adds clamp_coefficient.
template <class Words> struct QuantLanes : Words {
    using T = typename Words::T;
    static T row(const WordRow &r) { return Words::load(r.word); }
};

// Lanes with minimum and maximum instructions, which clamp to -2048..2047.
template <class Words> struct ClampingLanes : QuantLanes<Words> {
    using T = typename Words::T;
    static T clamp_coefficient(T v) { return Words::min(Words::max(v, Words::set1(-2048)), Words::set1(2047)); }
};

// An intra variant: the AC rule over all 64 coefficients, then the DC rule
// over out[0].
template <auto Ac, auto Dc> int intra_variant(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler) {
    const int16_t dc = Dc(in[0], dc_scaler);
    Ac(out, in, quant);
    out[0] = dc;
    return 0;
}

template <auto Ac, auto Dc>
int mpeg_intra_variant(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                       const QuantMatrixSet *set) {
    const int16_t dc = Dc(in[0], dc_scaler);
    Ac(out, in, quant, set);
    out[0] = dc;
    return 0;
}

// -1 in the lanes of negative words, 0 elsewhere.
template <class V> typename V::T sign_mask(typename V::T x) { return V::sra(x, 15); }

// v with the sign of the mask (0x8000 stays 0x8000): the magnitude of x
// when v is x, the signed level when v is a magnitude.
template <class V> typename V::T apply_sign(typename V::T v, typename V::T sign) {
    return V::sub(V::xor_(v, sign), sign);
}

// Signed product high halves: (x + 1) >> 1 for negative x at quant 1, one
// nearer zero for negative x otherwise. One is quant == 1, so that the
// rows carry no test of it.
template <class V, bool One> void quant_h263_intra_rows(int16_t *out, const int16_t *in, uint32_t quant) {
    const auto m = V::row(QUANT_H263_RECIPROCAL_ROWS[quant]);
    for (int i = 0; i < 64; i += V::kLanes) {
        const auto x = V::load(in + i);
        const auto s = sign_mask<V>(x);
        const auto level = One ? V::sra(V::sub(x, s), 1) : V::sub(V::mulhi(x, m), s);
        V::store(out + i, level);
    }
}

template <class V> void quant_h263_intra_ac(int16_t *out, const int16_t *in, uint32_t quant) {
    if (quant == 1) quant_h263_intra_rows<V, true>(out, in, quant);
    else quant_h263_intra_rows<V, false>(out, in, quant);
}

// Levels of |x| - quant / 2 (saturated at 0); the magnitudes are summed in
// 16-bit lanes.
template <class V, bool One> int quant_h263_inter_rows(int16_t *out, const int16_t *in, uint32_t quant) {
    const auto m = V::row(QUANT_H263_RECIPROCAL_ROWS[quant]);
    const auto half = V::row(QUANT_HALF_STEP_ROWS[quant]);
    auto sum = V::zero();
#pragma GCC unroll 16
    for (int i = 0; i < 64; i += V::kLanes) {
        const auto x = V::load(in + i);
        const auto s = sign_mask<V>(x);
        const auto a = V::subus(apply_sign<V>(x, s), half);
        const auto level = One ? V::srl(a, 1) : V::mulhi(a, m);
        sum = V::add(sum, level);
        V::store(out + i, apply_sign<V>(level, s));
    }
    return V::sum_lanes(sum);
}

template <class V> int quant_h263_inter_simd(int16_t *out, const int16_t *in, uint32_t quant) {
    return quant == 1 ? quant_h263_inter_rows<V, true>(out, in, quant) : quant_h263_inter_rows<V, false>(out, in, quant);
}

// x * 2 quant +- odd step, wrapping in 16 bits, then clamped.
template <class V> int dequant_h263_simd(int16_t *out, const int16_t *in, uint32_t quant) {
    const auto twice = V::row(DEQUANT_DOUBLE_STEP_ROWS[quant]);
    const auto step = V::row(DEQUANT_ODD_STEP_ROWS[quant]);
#pragma GCC unroll 16
    for (int i = 0; i < 64; i += V::kLanes) {
        const auto x = V::load(in + i);
        const auto s = sign_mask<V>(x);
        const auto signed_step = V::andnot(V::cmpeq(x, V::zero()), apply_sign<V>(step, s));
        V::store(out + i, V::clamp_coefficient(V::add(V::mullo(x, twice), signed_step)));
    }
    return 0;
}

// (u * k) >> 5 with the sign mask s applied: a product above 16 bits gives
// 2047 or -2048; one whose signed high half is negative keeps its low half.
template <class V>
typename V::T dequant_mpeg_level(typename V::T u, typename V::T k, typename V::T s) {
    const auto saturated = V::cmpgt(V::mulhi(u, k), V::zero());
    const auto value = V::srl(V::or_(V::mullo(u, k), saturated), 5);
    return V::add(apply_sign<V>(value, s), V::and_(saturated, s));
}

template <class V> void dequant_mpeg_intra_ac(int16_t *out, const int16_t *in, uint32_t quant,
                                              const QuantMatrixSet *set) {
    const auto q = V::row(QUANT_STEP_ROWS[quant]);
    for (int i = 0; i < 64; i += V::kLanes) {
        const auto x = V::load(in + i);
        const auto s = sign_mask<V>(x);
        const auto k = V::sll(V::mullo(V::load(set->intra_weight + i), q), 2);
        V::store(out + i, dequant_mpeg_level<V>(apply_sign<V>(x, s), k, s));
    }
}

template <class V> int dequant_mpeg_inter_simd(int16_t *out, const int16_t *in, uint32_t quant,
                                                const QuantMatrixSet *set) {
    const auto twice_quant = V::row(DEQUANT_DOUBLE_STEP_ROWS[quant]);
    const auto one = V::set1(1);
    auto parity = V::zero();
    for (int i = 0; i < 64; i += V::kLanes) {
        const auto x = V::load(in + i);
        const auto s = sign_mask<V>(x);
        // 2x + 1, or -(x + (x - 1)) with x - 1 saturated for negative x;
        // 0 for x = 0, which keeps it 0.
        const auto doubled = V::add(x, V::subs(x, V::and_(s, one)));
        const auto u = V::sub(apply_sign<V>(doubled, s), V::cmpgt(x, V::zero()));
        const auto k = V::mullo(V::load(set->inter_weight + i), twice_quant);
        const auto level = dequant_mpeg_level<V>(u, k, s);
        parity = V::xor_(parity, level);
        V::store(out + i, level);
    }
    if (!(V::xor_lanes(parity) & 1)) out[63] ^= 1;
    return 0;
}

} // namespace
} // namespace qelt::quant
