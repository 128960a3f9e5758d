/*
 * MPEG quantisation with unsigned high products, plus the H.263 dequantisers instantiated over
 * lanes that have minimum and maximum. The quantiser divides 16|x| by the weight, refines that
 * quotient from its remainder and then divides by 2 * quant; its tables all come from the caller's
 * matrix set, intra or inter.
 */
#include "kernels/quant/quant.h"
#include "kernels/quant/quant_ops_m64.h"
#include "kernels/quant/quant_simd.h"

namespace qelt {

using namespace quant;

namespace {

using V = MmxextOps;

// Levels by unsigned reciprocals: Q = (A * down) >> 16 corrected by the
// remainder A - w Q through the up-reciprocal (exactly t for |x| <= 2047),
// then divided by 2 quant.
template <bool kIntra> int quant_mpeg_mmxext(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set) {
    const uint16_t *weight = kIntra ? set->intra_weight : set->inter_weight;
    const uint16_t *bias = kIntra ? set->intra_bias : set->inter_bias;
    const uint16_t *recip_up = kIntra ? set->intra_recip_up : set->inter_recip_up;
    const uint16_t *recip_down = kIntra ? set->intra_recip_down : set->inter_recip_down;
    const auto intra_bias = V::row(QUANT_MPEG_INTRA_BIAS[quant]);
    const auto by_twice = V::row(QUANT_H263_RECIPROCAL_ROWS[quant]);
    const auto by_once = V::row(QUANT_MPEG_RECIPROCAL_ROWS[quant]);
    auto sum = V::zero();
    for (int i = 0; i < 64; i += 4) {
        const auto x = V::load(in + i);
        const auto s = sign_mask<V>(x);
        // 16 * 2047 is 32752, so a bias above 15 already passes 32767; the products below must
        // therefore read a as unsigned.
        const auto a = V::add(V::sll(apply_sign<V>(x, s), 4), V::load(bias + i));
        auto q = V::mulhi_u(a, V::load(recip_down + i));
        const auto r = V::sub(a, V::mullo(V::load(weight + i), q));
        q = V::add(q, V::mulhi_u(r, V::load(recip_up + i)));
        if (kIntra) q = V::add(q, intra_bias);
        __m64 level;
        // The direct reciprocal of 2 * quant is too coarse for large quotients at higher quants:
        // at quant 20, q = 2759 times 1639 gives 69, while 3277 followed by the halving gives the
        // exact 68.
        if (quant == 1) level = V::srl(q, 1);
        else if (quant < 20) level = V::mulhi_u(q, by_twice);
        else level = V::srl(V::mulhi_u(q, by_once), 1);
        sum = V::add(sum, level);
        V::store(out + i, apply_sign<V>(level, s));
    }
    return V::sum_lanes(sum);
}

} // namespace

int dequant_h263_intra_mmxext(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler) {
    return intra_variant<dequant_h263_simd<V>, dequant_intra_dc>(out, in, quant, dc_scaler);
}

int dequant_h263_inter_mmxext(int16_t *out, const int16_t *in, uint32_t quant) {
    return dequant_h263_simd<V>(out, in, quant);
}

// DC uses the 17-bit reciprocals: 100 with dc_scaler 8 becomes (104 * 16385) >> 17 = 13, as 104 /
// 8.
int quant_mpeg_intra_mmxext(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                            const QuantMatrixSet *set) {
    return mpeg_intra_variant<quant_mpeg_mmxext<true>, quant_intra_dc_by_mpeg_reciprocal>(out, in, quant,
                                                                                         dc_scaler, set);
}

int quant_mpeg_inter_mmxext(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set) {
    return quant_mpeg_mmxext<false>(out, in, quant, set);
}

} // namespace qelt
