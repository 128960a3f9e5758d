/*
 * Scalar H.263 quantisers and dequantisers on 32-bit integers. Both quantisers share one division
 * of magnitudes, both dequantisers one reconstruction; the intra versions handle out[0] by
 * dc_scaler and start their loops at 1.
 */
#include "kernels/quant/quant.h"
#include "kernels/quant/quant_rules.h"

namespace qelt {

using namespace quant;

namespace {

// |x| / (2 quant) by reciprocal, 0 below 2 quant.
inline int32_t h263_level(int32_t a, uint32_t quant) {
    // The signed comparison also catches a negative a, which the inter path passes when |x| is
    // below quant / 2; as an unsigned value it would turn into a huge level.
    if (a < int32_t(2 * quant)) return 0;
    return int32_t((uint32_t(a) * QUANT_H263_RECIPROCALS[quant]) >> 16);
}

inline int16_t h263_dequant(int32_t x, uint32_t quant) {
    // Without this test a zero would come back as the odd step, 3 at quant 4.
    if (x == 0) return 0;
    const uint32_t a = uint32_t(x < 0 ? -x : x);
    return signed_clamped(a * 2 * quant + uint32_t(odd_step(quant)), x < 0);
}

} // namespace

int quant_h263_intra_c(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler) {
    out[0] = quant_intra_dc(in[0], dc_scaler);
    for (int i = 1; i < 64; ++i) {
        const int32_t x = in[i];
        const int32_t level = h263_level(x < 0 ? -x : x, quant);
        out[i] = int16_t(x < 0 ? -level : level);
    }
    return 0;
}

int quant_h263_inter_c(int16_t *out, const int16_t *in, uint32_t quant) {
    const int32_t half = int32_t(quant >> 1);
    int32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        const int32_t x = in[i];
        // At quant 5 an |x| of 11 loses 2, falls below 10 and gives 0, where the intra rule gives
        // 1.
        const int32_t level = h263_level((x < 0 ? -x : x) - half, quant);
        out[i] = int16_t(x < 0 ? -level : level);
        sum += level;
    }
    return sum;
}

int dequant_h263_intra_c(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler) {
    out[0] = dequant_intra_dc(in[0], dc_scaler);
    for (int i = 1; i < 64; ++i) out[i] = h263_dequant(in[i], quant);
    return 0;
}

int dequant_h263_inter_c(int16_t *out, const int16_t *in, uint32_t quant) {
    for (int i = 0; i < 64; ++i) out[i] = h263_dequant(in[i], quant);
    return 0;
}

} // namespace qelt
