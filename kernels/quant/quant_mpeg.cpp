#include "kernels/quant/quant.h"
#include "kernels/quant/quant_rules.h"

namespace qelt {

using namespace quant;

namespace {

// (16 |x| + w / 2) / w, a weight of 0 dividing as 1.
inline uint32_t weighted(uint32_t a, uint32_t w) { return (16 * a + (w >> 1)) / (w ? w : 1); }

inline int16_t with_sign(uint32_t level, int32_t x) { return int16_t(x < 0 ? -int32_t(level) : int32_t(level)); }

inline uint32_t magnitude(int32_t x) { return uint32_t(x < 0 ? -x : x); }

// A weight below 3, which the MMX quantisers cannot divide by.
bool has_small_weight(const uint16_t *w) {
    for (int i = 0; i < 64; ++i)
        if (w[i] < 3) return true;
    return false;
}

} // namespace

int quant_mpeg_intra_any_weight(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                                const QuantMatrixSet *set) {
    const bool plain = quant_mpeg_intra == quant_mpeg_intra_mmx && has_small_weight(quant_matrix_intra_weights(set));
    return (plain ? quant_mpeg_intra_c : quant_mpeg_intra)(out, in, quant, dc_scaler, set);
}

int quant_mpeg_inter_any_weight(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set) {
    const bool plain = quant_mpeg_inter == quant_mpeg_inter_mmx && has_small_weight(quant_matrix_inter_weights(set));
    return (plain ? quant_mpeg_inter_c : quant_mpeg_inter)(out, in, quant, set);
}

int quant_mpeg_intra_c(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                       const QuantMatrixSet *set) {
    const uint16_t *w = quant_matrix_intra_weights(set);
    const uint32_t m = QUANT_MPEG_RECIPROCALS[quant];
    const uint32_t bias = mpeg_intra_bias(quant);
    out[0] = quant_intra_dc(in[0], dc_scaler);
    for (int i = 1; i < 64; ++i) {
        const int32_t x = in[i];
        // The bias lifts some levels above the inter rule: 47 at weight 16 and quant 3 has t = 47,
        // so 49 / 6 gives 8 here and 47 / 6 gives 7 there. Zero skips the division; the bias alone
        // is below 2 * quant and would give 0 too.
        out[i] = x ? with_sign(((weighted(magnitude(x), w[i]) + bias) * m) >> 17, x) : 0;
    }
    return 0;
}

int quant_mpeg_inter_c(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set) {
    const uint16_t *w = quant_matrix_inter_weights(set);
    const uint32_t m = QUANT_MPEG_RECIPROCALS[quant];
    int32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        const int32_t x = in[i];
        const uint32_t level = x ? (weighted(magnitude(x), w[i]) * m) >> 17 : 0;
        out[i] = with_sign(level, x);
        sum += int32_t(level);
    }
    return sum;
}

int dequant_mpeg_intra_c(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler,
                         const QuantMatrixSet *set) {
    const uint16_t *w = quant_matrix_intra_weights(set);
    out[0] = dequant_intra_dc(in[0], dc_scaler);
    for (int i = 1; i < 64; ++i) {
        const int32_t x = in[i];
        out[i] = x ? signed_clamped((magnitude(x) * w[i] * quant) >> 3, x < 0) : 0;
    }
    return 0;
}

int dequant_mpeg_inter_c(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set) {
    const uint16_t *w = quant_matrix_inter_weights(set);
    uint32_t parity = 0;
    for (int i = 0; i < 64; ++i) {
        const int32_t x = in[i];
        // The + 1 puts the result half a step further out: 8 at weight 16 and quant 3 gives (17 *
        // 48) >> 4 = 51, against 48 by the intra rule.
        out[i] = x ? signed_clamped(((2 * magnitude(x) + 1) * w[i] * quant) >> 4, x < 0) : 0;
        // Bit 0 of the XOR equals bit 0 of the sum, so no wide total is needed. It must see the
        // clamped outputs; an all-zero block counts as even and ends with out[63] = 1.
        parity ^= uint16_t(out[i]);
    }
    // Mismatch control: an even sum toggles the last coefficient's low bit.
    if (!(parity & 1)) out[63] ^= 1;
    return 0;
}

} // namespace qelt
