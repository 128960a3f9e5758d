// Intra AC/DC prediction over the macroblock array of a picture.
#pragma once

#include <cstdint>

#include "bitstream/macroblock.h"

namespace qelt {

// The DC scaler of an intra block at quantiser q (1..31).
inline int dc_scaler(int q, bool luma) {
    if (q <= 4) return 8;
    if (luma) return q <= 8 ? 2 * q : q <= 24 ? q + 8 : 2 * q - 16;
    return q <= 24 ? (q + 13) >> 1 : q - 6;
}

// The prediction values of a neighbour that does not count.
inline constexpr int16_t DEFAULT_ACDC_PREDICTOR[15] = {1024};

// Chooses the prediction direction of block 0..5 of macroblock (x, y),
// stores it in ac_pred_direction[block] (1 from above, 2 from the left) and
// writes predictors: [0] the DC level predictor, [1..7] the AC predictors of
// the first row or column rescaled to quant. Neighbours count when intra and
// at index bound (the first macroblock of the video packet) or later.
void acdc_compute_prediction(Macroblock *mbs, int x, int y, int mb_columns, int block, const int16_t coeffs[64],
                             int quant, int dc_scaler, int16_t predictors[8], int bound);

// Adds the predictors to the decoded levels of the block (raster order) by
// the block's ac_pred_direction and saves its prediction values in the
// macroblock. build is the stream's encoder_build: builds 1..34 keep the
// reconstructed DC unclamped.
void acdc_reconstruct_block(Macroblock *mb, int block, int16_t coeffs[64], int dc_scaler,
                            const int16_t predictors[8], int build);

// Encoder: subtracts the DC predictors of the six blocks of the intra
// macroblock (x, y) from its levels, applies AC prediction to all of them
// when it pays in total (by level magnitudes, or by bits with by_bits), saves
// their prediction values and returns the coded-block pattern (the calc_cbp
// slot: qcoeff 16-byte aligned), also stored in the macroblock. The
// macroblock's quantiser is the one it is coded with.
int acdc_choose_prediction(Macroblock *mbs, int x, int y, int mb_columns, int16_t qcoeff[6][64], int by_bits);

} // namespace qelt
