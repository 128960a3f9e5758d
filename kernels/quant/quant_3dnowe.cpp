/*
 * Quantises and dequantises 8x8 blocks four coefficients at a time. The two local templates hold
 * the H.263 rules: each splits a word into magnitude and sign mask, works on the magnitude and
 * puts the sign back at the store. The other entries instantiate the shared bodies over the same
 * lanes. Intra entries take DC from in[0] and store it over out[0] after the AC pass, which writes
 * all 64 words.
 */
#include "kernels/quant/quant.h"
#include "kernels/quant/quant_ops_m64.h"
#include "kernels/quant/quant_simd.h"

namespace qelt {

using namespace quant;

namespace {

using V = MmxextOps;

// sign(x) * ((|x| * m) >> 16), the magnitude 0x8000 read as a signed word.
void quant_h263_intra_magnitudes(int16_t *out, const int16_t *in, uint32_t quant) {
    const auto m = V::row(QUANT_H263_RECIPROCAL_ROWS[quant]);
    for (int i = 0; i < 64; i += 4) {
        const auto x = V::load(in + i);
        const auto s = sign_mask<V>(x);
        const auto a = apply_sign<V>(x, s);
        // At quant 1 the reciprocal is 32769, negative to a signed high product, so a shift does
        // the halving.
        V::store(out + i, apply_sign<V>(quant == 1 ? V::srl(a, 1) : V::mulhi(a, m), s));
    }
}

// p = |x| * 2 quant + odd step; min(p, 2047) for x >= 0, NOT min(p - 1,
// 2047) for x < 0. kSaturate forms p with unsigned saturation (the plain
// inter rule for every input), else p wraps in 16 bits.
template <bool kSaturate> int dequant_h263_magnitudes(int16_t *out, const int16_t *in, uint32_t quant) {
    const auto twice = V::row(DEQUANT_DOUBLE_STEP_ROWS[quant]);
    const auto step = V::row(DEQUANT_ODD_STEP_ROWS[quant]);
    const auto one = V::set1(1);
    const auto limit = V::set1(2047);
    for (int i = 0; i < 64; i += 4) {
        const auto x = V::load(in + i);
        const auto s = sign_mask<V>(x);
        const auto a = apply_sign<V>(x, s);
        // Zero lanes get no step, so 0 stays 0.
        const auto nonzero_step = V::andnot(V::cmpeq(x, V::zero()), step);
        auto p = V::mullo(a, twice);
        if (kSaturate) {
            // The nested compares give all ones where the high half of the product is non-zero, so
            // a product beyond 16 bits becomes 0xFFFF and the saturating add keeps it there.
            p = V::or_(p, V::cmpeq(V::cmpeq(V::mulhi_u(a, twice), V::zero()), V::zero()));
            p = V::addus(p, nonzero_step);
        } else {
            p = V::add(p, nonzero_step);
        }
        // NOT v is -v - 1, so taking 1 off first makes the XOR below a negation: x = -3 at quant 5
        // has p = 35, u = 34 and stores -35, while a capped 2047 becomes -2048.
        const auto u = V::sub(p, V::and_(s, one));
        // Unsigned minimum when saturating, signed otherwise.
        const auto low = kSaturate ? V::sub(u, V::subus(u, limit)) : V::min(u, limit);
        V::store(out + i, V::xor_(low, s));
    }
    return 0;
}

} // namespace

// DC by reciprocal matches the division: -20 with dc_scaler 8 gives (-24 * 8193) >> 16 = -4, then
// -3 after the correction for negatives.
int quant_h263_intra_3dnowe(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler) {
    return intra_variant<quant_h263_intra_magnitudes, quant_intra_dc_by_h263_reciprocal>(out, in, quant, dc_scaler);
}

int quant_h263_inter_3dnowe(int16_t *out, const int16_t *in, uint32_t quant) {
    return quant_h263_inter_simd<V>(out, in, quant);
}

int dequant_h263_intra_3dnowe(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler) {
    return intra_variant<dequant_h263_magnitudes<false>, dequant_intra_dc_full>(out, in, quant, dc_scaler);
}

int dequant_h263_inter_3dnowe(int16_t *out, const int16_t *in, uint32_t quant) {
    return dequant_h263_magnitudes<true>(out, in, quant);
}

int dequant_mpeg_intra_3dnowe(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                              const QuantMatrixSet *set) {
    return mpeg_intra_variant<dequant_mpeg_intra_ac<V>, dequant_intra_dc_full>(out, in, quant, dc_scaler, set);
}

int dequant_mpeg_inter_3dnowe(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set) {
    return dequant_mpeg_inter_simd<V>(out, in, quant, set);
}

} // namespace qelt
