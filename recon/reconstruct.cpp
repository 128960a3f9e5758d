/*
 * Turns quantised levels into samples: quant_type picks the dequantiser, the inverse transform
 * works in place, and the result overwrites the picture for intra blocks or is added to the
 * prediction for inter ones, which must already be there.
 */
#include "recon/reconstruct.h"

#include "bitstream/acdc_prediction.h"
#include "kernels/quant/quant.h"

namespace qelt {

void reconstruct_intra_mb(const ReconFrame &f, int x, int y, bool field_dct, int quant, const int16_t levels[6][64]) {
    alignas(64) int16_t coeffs[6][64];
    const uint32_t q = uint32_t(quant);
    for (int i = 0; i < 6; ++i) {
        const uint32_t scaler = uint32_t(dc_scaler(quant, i < 4));
        if (f.quant_type)
            dequant_mpeg_intra(coeffs[i], levels[i], q, scaler, f.quant_matrices);
        else
            dequant_h263_intra(coeffs[i], levels[i], q, scaler);
        f.idct(coeffs[i]);
    }
    const MbPlanes p = mb_planes(f, f.current, x, y);
    for (int i = 0; i < 6; ++i) {
        // With stride 64, block 2 starts at offset 64 with step 128 under field DCT, otherwise at
        // 512 with step 64.
        const BlockPlace b = block_place(p, f.stride, field_dct, i);
        transfer_16to8(b.dst, coeffs[i], int(b.stride));
    }
}

void reconstruct_inter_block(const ReconFrame &f, const BlockPlace &place, int quant, const int16_t levels[64],
                             int16_t block[64]) {
    if (f.quant_type) dequant_mpeg_inter(block, levels, uint32_t(quant), f.quant_matrices);
    else dequant_h263_inter(block, levels, uint32_t(quant));
    add_inter_block(f, place, block);
}

} // namespace qelt
