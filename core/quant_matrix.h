// Quantiser weight matrices: the intra and inter weights with the tables the
// SIMD quantisers use in place of divisions.
#pragma once

#include <cstdint>

namespace qelt {

// Eight arrays of 64 entries in raster order; for a weight W: the bias is
// (W >> 1) + (W == 1), the up-reciprocal 65536 / W + 1 (0xFFFF for W = 1),
// the down-reciprocal 65536 / W - 1 in 16 bits. Element 0 of the intra
// weights is always 8. A stored weight of 0 gets the tables of weight 1.
struct QuantMatrixSet {
    uint16_t intra_weight[64];
    uint16_t intra_bias[64];
    uint16_t intra_recip_up[64];
    uint16_t intra_recip_down[64];
    uint16_t inter_weight[64];
    uint16_t inter_bias[64];
    uint16_t inter_recip_up[64];
    uint16_t inter_recip_down[64];
};
static_assert(sizeof(QuantMatrixSet) == 1024);

const uint16_t *quant_matrix_intra_weights(const QuantMatrixSet *set);
const uint16_t *quant_matrix_inter_weights(const QuantMatrixSet *set);

const uint8_t *quant_matrix_default_intra();
const uint8_t *quant_matrix_default_inter();

void quant_matrix_load_intra(QuantMatrixSet *set, const uint8_t weights[64]);
void quant_matrix_load_inter(QuantMatrixSet *set, const uint8_t weights[64]);
void quant_matrix_load_defaults(QuantMatrixSet *set);

// 1 when a weight differs from the default matrix, else 0.
int quant_matrix_intra_is_custom(const QuantMatrixSet *set);
int quant_matrix_inter_is_custom(const QuantMatrixSet *set);

} // namespace qelt
