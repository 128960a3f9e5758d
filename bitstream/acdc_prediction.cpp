// Intra AC/DC prediction.
#include "bitstream/acdc_prediction.h"

#include <algorithm>
#include <cstdlib>

#include "bitstream/macroblock_writer.h"
#include "bitstream/vlc_tables.h"
#include "kernels/transfer/cbp.h"

namespace qelt {

namespace {

// Predicts the DC and the first row or column of intra blocks from blocks to the left and above,
// adds such predictions back, and decides for a macroblock whether AC prediction pays. The
// prediction step records a direction per block in the macroblock, and the other two functions act
// on it. What later blocks read is kept in acdc_predictors: the scaled DC at 0, the first row at 1
// to 7, the first column at 8 to 14. Blocks must therefore go in ascending order, after the
// macroblocks to the left and above. The enumerators index the local neighbours array.
enum Neighbour { THIS, LEFT, ABOVE_LEFT, ABOVE };

// Blocks 0 to 3 lie two by two, so block 3 finds its left, above-left and above blocks (2, 0 and
// 1) in its own macroblock, and those must have been saved already.
struct Candidate {
    Neighbour mb;
    int8_t block; // -1: the block's own number (chroma)
};

// Per block: A (left), B (above-left), C (above).
constexpr Candidate CANDIDATES[6][3] = {
    {{LEFT, 1}, {ABOVE_LEFT, 3}, {ABOVE, 2}},
    {{THIS, 0}, {ABOVE, 2}, {ABOVE, 3}},
    {{LEFT, 3}, {LEFT, 1}, {THIS, 0}},
    {{THIS, 2}, {THIS, 0}, {THIS, 1}},
    {{LEFT, -1}, {ABOVE_LEFT, -1}, {ABOVE, -1}},
    {{LEFT, -1}, {ABOVE_LEFT, -1}, {ABOVE, -1}},
};

// Division truncating toward zero after rounding away from it.
int rounded_divide(int value, int divisor) {
    // Halves move away from zero: 7 / 2 gives (7 + 1) / 2 = 4, and -7 / 2 gives -4.
    int h = divisor >> 1;
    return (value > 0 ? value + h : value - h) / divisor;
}

} // namespace

void acdc_compute_prediction(Macroblock *mbs, int x, int y, int mb_columns, int block, const int16_t *,
                             int quant, int dc_scaler, int16_t predictors[8], int bound) {
    int index = x + y * mb_columns;
    Macroblock *mb = &mbs[index];
    auto counts = [&](int i, bool column_ok) {
        // The column test keeps index - 1 from reaching the end of the previous row, and i >= 0
        // covers the top row. Macroblocks before bound, or not intra, count as absent.
        return column_ok && i >= bound && i >= 0 && (mbs[i].mb_type == MB_TYPE_INTRA || mbs[i].mb_type == MB_TYPE_INTRA_Q);
    };
    Macroblock *neighbours[4] = {mb, nullptr, nullptr, nullptr};
    if (counts(index - 1, x > 0)) neighbours[LEFT] = &mbs[index - 1];
    if (counts(index - mb_columns - 1, x > 0)) neighbours[ABOVE_LEFT] = &mbs[index - mb_columns - 1];
    if (counts(index - mb_columns, true)) neighbours[ABOVE] = &mbs[index - mb_columns];

    const int16_t *values[3];
    int quants[3];
    for (int k = 0; k < 3; ++k) {
        const Candidate &c = CANDIDATES[block][k];
        const Macroblock *n = neighbours[c.mb];
        values[k] = n ? n->acdc_predictors[c.block < 0 ? block : c.block] : DEFAULT_ACDC_PREDICTOR;
        // An absent neighbour takes the current quantiser, so its default values are not rescaled.
        quants[k] = c.mb == THIS ? quant : n ? n->quantiser : quant;
    }
    const int16_t *a = values[0], *b = values[1], *c = values[2];

    // The smaller step shows the flatter way. With A = 1000, B = 1000, C = 600, 0 < 400 picks
    // direction 1, from above; a tie picks 2, from the left.
    int direction = std::abs(a[0] - b[0]) < std::abs(b[0] - c[0]) ? 1 : 2;
    mb->ac_pred_direction[block] = direction;
    // The offset of 7 makes source[1..7] the saved column at 8 to 14, so both directions share the
    // copy below.
    const int16_t *source = direction == 1 ? c : a + 7; // first row 1..7, or first column 8..14
    int q = direction == 1 ? quants[2] : quants[0];
    predictors[0] = int16_t(rounded_divide(direction == 1 ? c[0] : a[0], dc_scaler));
    // The same quantiser gives each value back: no division for the usual case.
    if (q == quant) std::copy(source + 1, source + 8, predictors + 1);
    else
        for (int i = 1; i <= 7; ++i) predictors[i] = int16_t(source[i] ? rounded_divide(q * source[i], quant) : 0);
}

void acdc_reconstruct_block(Macroblock *mb, int block, int16_t coeffs[64], int dc_scaler,
                            const int16_t predictors[8], int build) {
    int16_t *saved = mb->acdc_predictors[block];
    coeffs[0] = int16_t(coeffs[0] + predictors[0]);
    saved[0] = int16_t(coeffs[0] * dc_scaler);
    // Applies to these build values alone; for the others the product is kept as narrowed to 16
    // bits.
    if (build == 0 || build > 34) saved[0] = int16_t(std::clamp<int>(saved[0], -2048, 2047));
    int direction = mb->ac_pred_direction[block];
    for (int i = 1; i <= 7; ++i) {
        if (direction == 1) coeffs[i] = int16_t(coeffs[i] + predictors[i]);
        else if (direction == 2) coeffs[8 * i] = int16_t(coeffs[8 * i] + predictors[i]);
        // Row and column are both saved after prediction is added, whatever the direction, as a
        // later block may predict from either.
        saved[i] = coeffs[i];
        saved[7 + i] = coeffs[8 * i];
    }
}

int acdc_choose_prediction(Macroblock *mbs, int x, int y, int mb_columns, int16_t qcoeff[6][64], int by_bits) {
    Macroblock *mb = &mbs[x + y * mb_columns];
    const int quant = mb->quantiser;
    int16_t differences[6][8]; // [1..7]: first row or column minus its predictors
    int gain = 0;
    // AC prediction only when every difference is a level the codes carry.
    // (The DC differential always fits the writer's -4095..4095: levels lie
    // within -2047..2047 and DC predictors within -256..256, the saved DCs
    // being clamped and the DC scalers 8 or more.)
    bool codable = true;
    for (int k = 0; k < 6; ++k) {
        int16_t *block = qcoeff[k];
        const int scaler = dc_scaler(quant, k < 4);
        int16_t p[8];
        acdc_compute_prediction(mbs, x, y, mb_columns, k, block, quant, scaler, p, 0);
        int16_t *saved = mb->acdc_predictors[k];
        // Saved from the full level, before the subtraction below turns block[0] into a
        // differential.
        saved[0] = int16_t(std::clamp<int>(int16_t(block[0] * scaler), -2048, 2047));
        for (int i = 1; i <= 7; ++i) {
            saved[i] = block[i];
            saved[7 + i] = block[8 * i];
        }
        block[0] = int16_t(block[0] - p[0]);

        const int direction = mb->ac_pred_direction[k];
        const int step = direction == 1 ? 1 : 8;
        int16_t *e = differences[k];
        for (int i = 1; i <= 7; ++i) {
            const int difference = block[step * i] - p[i];
            codable = codable && difference >= -2047 && difference <= 2047;
            e[i] = int16_t(difference);
        }
        if (by_bits) {
            int16_t plain[8];
            // Plain levels are counted in scan 0, predicted ones in the scan of their direction.
            // The differences are put in only for the count and then taken out, because the choice
            // waits for all six blocks.
            gain += count_intra_block_bits(block, SCAN_ORDERS[0]);
            for (int i = 1; i <= 7; ++i) {
                plain[i] = block[step * i];
                block[step * i] = e[i];
            }
            gain -= count_intra_block_bits(block, SCAN_ORDERS[direction]);
            for (int i = 1; i <= 7; ++i) block[step * i] = plain[i];
        } else {
            // Without bit counting, gain is the drop in magnitude: a level of 5 predicted as 4
            // leaves 1 and gains 4.
            for (int i = 1; i <= 7; ++i) gain += std::abs(block[step * i]) - std::abs(e[i]);
        }
    }
    for (int k = 0; k < 6; ++k) {
        // One decision covers the whole macroblock, and a gain of exactly 0 keeps the plain
        // levels. DC prediction stays applied either way.
        if (gain <= 0 || !codable) {
            mb->ac_pred_direction[k] = 0;
            continue;
        }
        const int step = mb->ac_pred_direction[k] == 1 ? 1 : 8;
        for (int i = 1; i <= 7; ++i) qcoeff[k][step * i] = differences[k][i];
    }
    // Computed last, since replacing levels by differences can change which blocks have nonzero
    // coefficients.
    mb->cbp = int32_t(calc_cbp(&qcoeff[0][0]));
    return mb->cbp;
}

} // namespace qelt
