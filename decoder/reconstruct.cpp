// Macroblock reconstruction: intra blocks, inter residuals and the
// motion-compensated predictions of P- and B-VOP macroblocks.
#include <utility>

#include "bitstream/acdc_prediction.h"
#include "bitstream/macroblock_reader.h"
#include "core/quant_matrix.h"
#include "decoder/decoder.h"
#include "decoder/prediction.h"
#include "kernels/dct/dct.h"
#include "kernels/qpel/predict.h"
#include "kernels/quant/quant.h"
#include "kernels/transfer/transfer.h"

namespace qelt {

namespace {

// Where block i (0..5) of a macroblock lies, with its stride.
struct BlockPlace {
    uint8_t *dst;
    ptrdiff_t stride;
};

BlockPlace block_place(const DecoderInstance *d, const Macroblock *mb, int i, uint8_t *dst_y, uint8_t *dst_u,
                       uint8_t *dst_v) {
    const ptrdiff_t stride = d->padded_width;
    if (i == 4) return {dst_u, stride / 2};
    if (i == 5) return {dst_v, stride / 2};
    const ptrdiff_t column = 8 * (i & 1);
    if (d->layer.interlaced && mb->dct_type) return {dst_y + (i >> 1) * stride + column, 2 * stride};
    return {dst_y + 8 * (i >> 1) * stride + column, stride};
}

// Zeroes a coefficient block with straight stores, which the compiler
// merges into wide ones; a memset of this size becomes a string
// instruction whose start-up costs more than the stores.
template <size_t... I> void clear_each(int16_t *block, std::index_sequence<I...>) { ((block[I] = 0), ...); }
void clear_coefficients(int16_t block[64]) { clear_each(block, std::make_index_sequence<64>{}); }

struct MbPlanes {
    uint8_t *y, *u, *v;
};

MbPlanes mb_planes(const DecoderInstance *d, const PlanarImage &img, int x, int y) {
    return {img.y_plane + luma_offset(d, x, y), img.u_plane + chroma_offset(d, x, y),
            img.v_plane + chroma_offset(d, x, y)};
}

} // namespace

void decoder_reconstruct_intra_mb(DecoderInstance *d, Macroblock *mb, int x, int y, int ac_pred_flag, int cbp,
                                  BitBuffer *reader, int quant, int intra_dc_threshold, int bound) {
    alignas(64) int16_t levels[6][64];
    alignas(64) int16_t coeffs[6][64];
    for (auto &level_block : levels)
        clear_coefficients(level_block);
    const int q = mb->quantiser;
    for (int i = 0; i < 6; ++i) {
        const int scaler = dc_scaler(q, i < 4);
        int16_t predictors[8];
        acdc_compute_prediction(d->macroblocks, x, y, int(d->mb_columns), i, levels[i], q, scaler, predictors, bound);
        if (!ac_pred_flag) mb->ac_pred_direction[i] = 0;
        int start = 0;
        if (uint32_t(quant) < uint32_t(intra_dc_threshold)) {
            const int size = i < 4 ? read_dc_size_luma(reader) : read_dc_size_chroma(reader);
            int dc = 0;
            if (size) {
                dc = read_dc_diff(reader, size);
                if (size > 8) bit_buffer_skip(reader, 1);
            }
            levels[i][0] = int16_t(dc);
            start = 1;
        }
        if (cbp & (1 << (5 - i)))
            read_intra_block(reader, levels[i], d->vop.alternate_vertical_scan ? 2 : mb->ac_pred_direction[i], start);
        acdc_reconstruct_block(mb, i, levels[i], scaler, predictors, d->layer.encoder_build);
        if (d->layer.quant_type)
            dequant_mpeg_intra(coeffs[i], levels[i], uint32_t(q), uint32_t(scaler), d->layer.quant_matrices);
        else
            dequant_h263_intra(coeffs[i], levels[i], uint32_t(q), uint32_t(scaler));
        idct(coeffs[i]);
    }
    const MbPlanes p = mb_planes(d, d->current, x, y);
    for (int i = 0; i < 6; ++i) {
        const BlockPlace b = block_place(d, mb, i, p.y, p.u, p.v);
        transfer_16to8(b.dst, coeffs[i], int(b.stride));
    }
}

void decoder_add_inter_residual(DecoderInstance *d, int cbp, BitBuffer *reader, uint8_t *dst_y, uint8_t *dst_u,
                                uint8_t *dst_v, const Macroblock *mb) {
    const InterBlockReader read = d->layer.quant_type ? read_inter_block_dequant_mpeg : read_inter_block_dequant_h263;
    const uint16_t *weights = quant_matrix_inter_weights(d->layer.quant_matrices);
    const int scan = d->vop.alternate_vertical_scan ? 2 : 0;
    alignas(64) int16_t block[64];
    for (int i = 0; i < 6; ++i) {
        if (!(cbp & (1 << (5 - i)))) continue;
        clear_coefficients(block);
        read(reader, block, scan, mb->quantiser, weights);
        idct(block);
        const BlockPlace b = block_place(d, mb, i, dst_y, dst_u, dst_v);
        transfer_16to8add(b.dst, block, int(b.stride));
    }
}

void decoder_add_mb_residual(DecoderInstance *d, int cbp, BitBuffer *reader, int x, int y, const Macroblock *mb) {
    if (!cbp) return;
    const MbPlanes p = mb_planes(d, d->current, x, y);
    decoder_add_inter_residual(d, cbp, reader, p.y, p.u, p.v, mb);
}

void decoder_predict_inter_mb(DecoderInstance *d, Macroblock *mb, int x, int y, int cbp, BitBuffer *reader,
                              int rounding, int ref, int bvop) {
    const PlanarImage &r = d->reference[ref];
    MotionVector v[4];
    clamp_vectors(d, mb->vectors, v, x, y);
    predict_mb(d, r, x, y, v, !bvop && mb->mb_type == MB_TYPE_INTER4V, rounding, false);
    decoder_add_mb_residual(d, cbp, reader, x, y, mb);
}

void decoder_predict_bidir_mb(DecoderInstance *d, const PlanarImage *forward, const PlanarImage *backward,
                              Macroblock *mb, int x, int y, BitBuffer *reader, int direct) {
    clamp_vectors(d, mb->vectors, mb->vectors, x, y);
    clamp_vectors(d, mb->back_vectors, mb->back_vectors, x, y);
    predict_mb(d, *forward, x, y, mb->vectors, direct, 0, false);
    predict_mb(d, *backward, x, y, mb->back_vectors, direct, 0, true);
    decoder_add_mb_residual(d, mb->cbp, reader, x, y, mb);
}

} // namespace qelt
