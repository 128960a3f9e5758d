/*
 * Quantises and dequantises with the lane operations of plain MMX, four words at a time. Only the
 * MPEG quantiser has its own body here, because it has to divide with signed high products; the
 * other entries instantiate the shared templates. Intra entries pair an AC pass with a scalar DC
 * rule whose result replaces out[0] last.
 */
#include "kernels/quant/quant.h"
#include "kernels/quant/quant_ops_m64.h"
#include "kernels/quant/quant_simd.h"

namespace qelt {

using namespace quant;

namespace {

// Levels through the up-reciprocal of the weight: t' = ((16a + w / 2) *
// up) >> 16 in signed 16-bit arithmetic, which is t or t + 1 for weights 3
// and above while 16a + w / 2 stays below 32768.
template <bool kIntra>
__m64 quant_mpeg_mmx_levels(__m64 a, __m64 w, __m64 up, __m64 bias, uint32_t quant, __m64 m) {
    auto t = MmxOps::mulhi(MmxOps::add(MmxOps::sll(a, 4), MmxOps::srl(w, 1)), up);
    if (kIntra) t = MmxOps::add(t, bias);
    // Quant 1 and 2 need shifts: their row entries, 0xFFFF and 32769, are negative as signed
    // words. From quant 3 on the reciprocal is at most 21846.
    if (quant == 1) return MmxOps::srl(t, 1);
    if (quant == 2) return MmxOps::srl(t, 2);
    // The high product and the extra shift make up the >> 17 of the scalar rule: t = 50 at quant 3
    // has bias 2, and 52 * 21846 gives 17, then 8, which is 52 / 6.
    return MmxOps::srl(MmxOps::mulhi(t, m), 1);
}

template <bool kIntra> int quant_mpeg_mmx(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set) {
    const uint16_t *weight = kIntra ? set->intra_weight : set->inter_weight;
    const uint16_t *recip_up = kIntra ? set->intra_recip_up : set->inter_recip_up;
    const auto m = MmxOps::row(QUANT_MPEG_RECIPROCAL_ROWS[quant]);
    const auto bias = MmxOps::row(QUANT_MPEG_INTRA_BIAS[quant]);
    auto sum = MmxOps::zero();
    for (int i = 0; i < 64; i += 4) {
        const auto x = MmxOps::load(in + i);
        const auto s = sign_mask<MmxOps>(x);
        const auto level = quant_mpeg_mmx_levels<kIntra>(apply_sign<MmxOps>(x, s), MmxOps::load(weight + i),
                                                         MmxOps::load(recip_up + i), bias, quant, m);
        // Magnitudes are summed before the sign returns, so opposite levels don't cancel. The
        // intra wrapper drops this sum and returns 0.
        sum = MmxOps::add(sum, level);
        MmxOps::store(out + i, apply_sign<MmxOps>(level, s));
    }
    return MmxOps::sum_lanes(sum);
}

} // namespace

// The AC pass multiplies x with its sign, then adds 1 to negative results: -37 at quant 5 gives
// (-37 * 6554) >> 16 = -4, then -3, the same size as for 37.
int quant_h263_intra_mmx(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler) {
    return intra_variant<quant_h263_intra_ac<MmxOps>, quant_intra_dc>(out, in, quant, dc_scaler);
}

int quant_h263_inter_mmx(int16_t *out, const int16_t *in, uint32_t quant) {
    return quant_h263_inter_simd<MmxOps>(out, in, quant);
}

int dequant_h263_intra_mmx(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler) {
    return intra_variant<dequant_h263_simd<MmxOps>, dequant_intra_dc>(out, in, quant, dc_scaler);
}

int dequant_h263_inter_mmx(int16_t *out, const int16_t *in, uint32_t quant) {
    return dequant_h263_simd<MmxOps>(out, in, quant);
}

int quant_mpeg_intra_mmx(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                         const QuantMatrixSet *set) {
    return mpeg_intra_variant<quant_mpeg_mmx<true>, quant_intra_dc>(out, in, quant, dc_scaler, set);
}

int quant_mpeg_inter_mmx(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set) {
    return quant_mpeg_mmx<false>(out, in, quant, set);
}

int dequant_mpeg_intra_mmx(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                           const QuantMatrixSet *set) {
    return mpeg_intra_variant<dequant_mpeg_intra_ac<MmxOps>, dequant_intra_dc>(out, in, quant, dc_scaler, set);
}

// The shared level step shifts by 5, so the factor is weight * 2 * quant here and weight * 4 *
// quant for intra, equal to >> 4 and >> 3 without the extra factors. The 5 also turns a saturated
// 0xFFFF into exactly 2047.
int dequant_mpeg_inter_mmx(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set) {
    return dequant_mpeg_inter_simd<MmxOps>(out, in, quant, set);
}

} // namespace qelt
