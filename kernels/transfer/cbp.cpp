/*
 * Plain C++ forms of the coded-block pattern and of the frame or field DCT choice, working on six
 * or four consecutive 64-coefficient blocks.
 */
#include "kernels/transfer/cbp.h"

#include <cstdlib>
#include <cstring>

namespace qelt {

uint32_t calc_cbp_c(const int16_t coeff[6 * 64]) {
    uint32_t cbp = 0;
    for (int k = 0; k < 6; ++k) {
        const int16_t *block = coeff + 64 * k;
        // Coefficient 1, then coefficients 2 to 63 as 31 words.
        uint32_t any = uint16_t(block[1]);
        for (int i = 2; i < 64; i += 2) {
            uint32_t word;
            std::memcpy(&word, block + i, sizeof word);
            any |= word;
        }
        // Block 0 sets bit 5 (32) and block 5 sets bit 0 (1).
        if (any) cbp |= 1u << (5 - k);
    }
    return cbp;
}

uint32_t calc_cbp_loop(const int16_t coeff[6 * 64]) {
    uint32_t cbp = 0;
    for (int k = 0; k < 6; ++k)
        for (int i = 1; i < 64; ++i)
            if (coeff[64 * k + i]) {
                cbp |= 1u << (5 - k);
                break;
            }
    return cbp;
}

int mb_field_dct_decide_c(const int16_t luma[4 * 64]) {
    // Maps a macroblock position to its block: y 9, x 10 is block 3, offset 10, so index 202.
    auto sample = [luma](int y, int x) { return int(luma[64 * (2 * (y / 8) + x / 8) + 8 * (y % 8) + x % 8]); };
    int frame = 0, field = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 16; ++x) {
            // Rows 7 and 8 lie in different blocks; skipping that pair leaves 14 row pairs in each
            // sum.
            if (y != 7) frame += std::abs(sample(y + 1, x) - sample(y, x));
            if (y < 14) field += std::abs(sample(y + 2, x) - sample(y, x));
        }
    return frame >= field + FIELD_DCT_THRESHOLD;
}

} // namespace qelt
