/*
 * Fills a QuantMatrixSet from 8-bit weights and compares its stored weights with the default
 * matrices. Both loaders share load_matrix, which derives bias and reciprocals from each weight,
 * and the custom checks read back the weights stored there.
 */
#include "core/quant_matrix.h"

namespace qelt {

namespace {

const uint8_t QUANT_DEFAULT_INTRA_WEIGHTS[64] = {
    8,  17, 18, 19, 21, 23, 25, 27, //
    17, 18, 19, 21, 23, 25, 27, 28, //
    20, 21, 22, 23, 24, 26, 28, 30, //
    21, 22, 23, 24, 26, 28, 30, 32, //
    22, 23, 24, 26, 28, 30, 32, 35, //
    23, 24, 26, 28, 30, 32, 35, 38, //
    25, 26, 28, 30, 32, 35, 38, 41, //
    27, 28, 30, 32, 35, 38, 41, 45,
};

const uint8_t QUANT_DEFAULT_INTER_WEIGHTS[64] = {
    16, 17, 18, 19, 20, 21, 22, 23, //
    17, 18, 19, 20, 21, 22, 23, 24, //
    18, 19, 20, 21, 22, 23, 24, 25, //
    19, 20, 21, 22, 23, 24, 26, 27, //
    20, 21, 22, 23, 25, 26, 27, 28, //
    21, 22, 23, 24, 26, 27, 28, 30, //
    22, 23, 24, 26, 27, 28, 30, 31, //
    23, 24, 25, 27, 28, 30, 31, 33,
};

// The four arrays of one matrix, consecutive in the set.
struct MatrixArrays {
    uint16_t *weight, *bias, *recip_up, *recip_down;
};

// Example for weight 8: bias 4, recip_up 8193, recip_down 8191.
void load_matrix(MatrixArrays m, const uint8_t weights[64], bool force_dc) {
    for (int i = 0; i < 64; ++i) {
        // Entry 0 of the intra matrix is 8 whatever the caller passes, so a custom matrix that
        // differs only there still counts as the default.
        uint32_t w = (force_dc && i == 0) ? 8 : weights[i];
        m.weight[i] = uint16_t(w);
        // The weight is already stored, so the getters still return 0 while the tables use 1.
        if (w == 0) w = 1; // never divide by a zero weight
        m.bias[i] = uint16_t((w >> 1) + (w == 1));
        // For weight 1 the formula gives 65537, which would wrap to 1 in 16 bits; weight 2 gives
        // 32769 and fits.
        m.recip_up[i] = uint16_t(w == 1 ? 0xFFFF : 65536 / w + 1);
        m.recip_down[i] = uint16_t(65536 / w - 1);
    }
}

// Compares in the order of loading and stops at the first difference.
int differs(const uint16_t *weights, const uint8_t *reference) {
    for (int i = 0; i < 64; ++i)
        if (weights[i] != reference[i]) return 1;
    return 0;
}

} // namespace

const uint16_t *quant_matrix_intra_weights(const QuantMatrixSet *set) { return set->intra_weight; }
const uint16_t *quant_matrix_inter_weights(const QuantMatrixSet *set) { return set->inter_weight; }

const uint8_t *quant_matrix_default_intra() { return QUANT_DEFAULT_INTRA_WEIGHTS; }
const uint8_t *quant_matrix_default_inter() { return QUANT_DEFAULT_INTER_WEIGHTS; }

void quant_matrix_load_intra(QuantMatrixSet *set, const uint8_t weights[64]) {
    load_matrix({set->intra_weight, set->intra_bias, set->intra_recip_up, set->intra_recip_down}, weights, true);
}

void quant_matrix_load_inter(QuantMatrixSet *set, const uint8_t weights[64]) {
    load_matrix({set->inter_weight, set->inter_bias, set->inter_recip_up, set->inter_recip_down}, weights, false);
}

void quant_matrix_load_defaults(QuantMatrixSet *set) {
    quant_matrix_load_intra(set, QUANT_DEFAULT_INTRA_WEIGHTS);
    quant_matrix_load_inter(set, QUANT_DEFAULT_INTER_WEIGHTS);
}

int quant_matrix_intra_is_custom(const QuantMatrixSet *set) {
    return differs(set->intra_weight, QUANT_DEFAULT_INTRA_WEIGHTS);
}

int quant_matrix_inter_is_custom(const QuantMatrixSet *set) {
    return differs(set->inter_weight, QUANT_DEFAULT_INTER_WEIGHTS);
}

} // namespace qelt
