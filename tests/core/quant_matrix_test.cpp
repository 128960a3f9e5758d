/*
 * Checks the tables that loading a quantiser matrix derives from its 64 weights, and the tests for
 * a custom matrix. A QuantMatrixSet holds an intra and an inter half that are loaded separately,
 * and loading one must not touch the other. The first intra weight is fixed at 8 whatever the
 * caller passes, so both the derived tables and the custom test treat index 0 apart.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/quant_matrix.h"

namespace qelt {
namespace {

// Expected entries for one weight: bias is half the weight, rounded down but at least 1, and up
// and down are 65536 / weight, rounded down, plus and minus 1. For weight 3 that is 21845, so
// 21846 and 21844; for weight 1, up would be 65537 and is held at 0xFFFF to fit 16 bits.
struct Derived {
    uint8_t weight;
    uint16_t bias, up, down;
};

// Weight 0 is stored but gets the tables of weight 1.
const Derived kDerived[] = {
    {1, 1, 0xFFFF, 0xFFFF}, {2, 1, 32769, 32767}, {3, 1, 21846, 21844}, {16, 8, 4097, 4095},
    {255, 127, 258, 256},   {0, 1, 0xFFFF, 0xFFFF},
};

TEST(QuantMatrix, DerivedTablesOfBothMatrices) {
    for (const Derived &d : kDerived) {
        QuantMatrixSet set;
        uint8_t w[64];
        // With equal weights everywhere the expected values are the same at each index, whatever
        // the element order.
        std::memset(w, d.weight, sizeof w);
        quant_matrix_load_intra(&set, w);
        quant_matrix_load_inter(&set, w);
        for (int i = 0; i < 64; ++i) {
            SCOPED_TRACE(::testing::Message() << "weight " << int(d.weight) << " index " << i);
            EXPECT_EQ(set.inter_weight[i], d.weight);
            EXPECT_EQ(set.inter_bias[i], d.bias);
            EXPECT_EQ(set.inter_recip_up[i], d.up);
            EXPECT_EQ(set.inter_recip_down[i], d.down);
            if (i == 0) continue;
            EXPECT_EQ(set.intra_weight[i], d.weight);
            EXPECT_EQ(set.intra_bias[i], d.bias);
            EXPECT_EQ(set.intra_recip_up[i], d.up);
            EXPECT_EQ(set.intra_recip_down[i], d.down);
        }
        // Element 0 of the intra weights is always 8.
        EXPECT_EQ(set.intra_weight[0], 8);
        EXPECT_EQ(set.intra_bias[0], 4);
        EXPECT_EQ(set.intra_recip_up[0], 8193);
        EXPECT_EQ(set.intra_recip_down[0], 8191);
    }
}

TEST(QuantMatrix, LoadingOneMatrixKeepsTheOther) {
    QuantMatrixSet set;
    std::memset(&set, 0x5A, sizeof set);
    QuantMatrixSet before = set;
    quant_matrix_load_intra(&set, quant_matrix_default_intra());
    // Compares 512 bytes from inter_weight on, not just that array, so the check depends on the
    // order of the fields in the set.
    EXPECT_EQ(std::memcmp(set.inter_weight, before.inter_weight, 512), 0);

    // The first load changed the intra half, so the pattern is restored to match before again.
    std::memset(&set, 0x5A, sizeof set);
    quant_matrix_load_inter(&set, quant_matrix_default_inter());
    EXPECT_EQ(std::memcmp(set.intra_weight, before.intra_weight, 512), 0);
}

TEST(QuantMatrix, DefaultsAndCustomTests) {
    QuantMatrixSet set;
    quant_matrix_load_defaults(&set);
    // These compare addresses: the accessors must return the arrays inside the set, not copies.
    EXPECT_EQ(quant_matrix_intra_weights(&set), set.intra_weight);
    EXPECT_EQ(quant_matrix_inter_weights(&set), set.inter_weight);
    EXPECT_EQ(set.intra_weight[1], 17);
    EXPECT_EQ(set.intra_weight[63], 45);
    EXPECT_EQ(set.inter_weight[0], 16);
    EXPECT_EQ(set.inter_weight[63], 33);
    EXPECT_EQ(quant_matrix_intra_is_custom(&set), 0);
    EXPECT_EQ(quant_matrix_inter_is_custom(&set), 0);

    uint8_t w[64];
    std::memcpy(w, quant_matrix_default_inter(), 64);
    // Differs from the default 33 in the last element only, so the comparison has to reach index
    // 63.
    w[63] = 34;
    quant_matrix_load_inter(&set, w);
    EXPECT_EQ(quant_matrix_intra_is_custom(&set), 0);
    EXPECT_EQ(quant_matrix_inter_is_custom(&set), 1);

    // A different first intra weight is overridden, so it never counts.
    std::memcpy(w, quant_matrix_default_intra(), 64);
    w[0] = 1;
    quant_matrix_load_intra(&set, w);
    EXPECT_EQ(quant_matrix_intra_is_custom(&set), 0);
    w[5] = 99;
    quant_matrix_load_intra(&set, w);
    EXPECT_EQ(quant_matrix_intra_is_custom(&set), 1);
}

} // namespace
} // namespace qelt
