// Macroblock data: the intra blocks with their AC/DC prediction, the inter
// residuals, and the motion-compensated macroblocks of P- and B-VOPs.
#include <bit>

#include "bitstream/acdc_prediction.h"
#include "decoder/vop_decoding.h"
#include "recon/prediction.h"

namespace qelt {

namespace {

bool field_dct(const VopDecoder &v, const Macroblock *mb) { return v.d->layer.interlaced && mb->dct_type; }

// The coded blocks of cbp added at p.
void add_inter_residual(const VopDecoder &v, int cbp, const MbPlanes &p, const Macroblock *mb) {
    const int scan = v.alternate_scan ? 2 : 0;
    const bool field = field_dct(v, mb);
    alignas(64) int16_t block[64];
    clear_coefficients(block);
    // Block i is coded when bit 5 - i of cbp is set: the set bits from the
    // highest down, without a test of each bit.
    for (unsigned bits = unsigned(cbp) & 63; bits;) {
        const int bit = std::bit_width(bits) - 1, i = 5 - bit;
        bits ^= 1u << bit;
        const int extent = v.read_inter(v.reader, block, scan, mb->quantiser, v.inter_weights);
        add_sparse_inter_block(*v.idct, block_place(p, v.frame.stride, field, i), block, extent);
    }
}

} // namespace

void decode_intra_mb(const VopDecoder &v, Macroblock *mb, int x, int y, bool ac_pred, int cbp,
                     int intra_dc_threshold, int bound) {
    DecoderInstance *d = v.d;
    BitBuffer *reader = v.reader;
    // The levels of all six blocks are collected first, and the macroblock is reconstructed in one
    // call after the loop.
    alignas(64) int16_t levels[6][64];
    for (auto &level_block : levels)
        clear_coefficients(level_block);
    const int q = mb->quantiser;
    for (int i = 0; i < 6; ++i) {
        const int scaler = dc_scaler(q, i < 4);
        int16_t predictors[8];
        acdc_compute_prediction(d->macroblocks, x, y, int(d->mb_columns), i, levels[i], q, scaler, predictors, bound);
        // This comes after the prediction, which determines the direction, and before the scan is
        // chosen: without ac_pred the block uses scan 0 unless the alternate scan is on.
        if (!ac_pred) mb->ac_pred_direction[i] = 0;
        int start = 0;
        // Below the threshold the DC has its own code and the coefficients start at index 1;
        // otherwise it is the first coefficient, from index 0. With threshold 13, quantiser 12
        // reads it separately and 13 does not.
        if (uint32_t(q) < uint32_t(intra_dc_threshold)) {
            const int size = i < 4 ? read_dc_size_luma(reader) : read_dc_size_chroma(reader);
            int dc = 0;
            if (size) {
                dc = read_dc_diff(reader, size);
                // A marker bit follows differences longer than 8 bits and has to be consumed.
                if (size > 8) bit_buffer_skip(reader, 1);
            }
            levels[i][0] = int16_t(dc);
            start = 1;
        }
        if (cbp & (1 << (5 - i)))
            read_intra_block(reader, levels[i], v.alternate_scan ? 2 : mb->ac_pred_direction[i], start);
        // Runs for uncoded blocks as well, since they still take their predicted DC. It must
        // finish before the next block, which may predict from this one through mb.
        acdc_reconstruct_block(mb, i, levels[i], scaler, predictors, d->layer.encoder_build);
    }
    reconstruct_intra_mb(v.frame, x, y, field_dct(v, mb), q, levels);
}

void add_mb_residual(const VopDecoder &v, int cbp, const Macroblock *mb, int x, int y) {
    if (!cbp) return;
    add_inter_residual(v, cbp, mb_planes(v.frame, v.frame.current, x, y), mb);
}

void decode_inter_mb(const VopDecoder &v, const Macroblock *mb, int x, int y, int cbp, const PlanarImage &from,
                     MbVectors count) {
    // The clamped vectors stay in a copy because later macroblocks predict from the ones in mb as
    // they were read.
    MotionVector clamped[4];
    clamp_vectors(v.frame, mb->vectors, clamped, x, y);
    predict_mb(v.frame, from, x, y, clamped, count, Blend::PUT);
    add_mb_residual(v, cbp, mb, x, y);
}

void decode_bidir_mb(const VopDecoder &v, Macroblock *mb, int x, int y, MbVectors count) {
    const bool same_forward = clamp_vectors(v.frame, mb->vectors, mb->vectors, x, y);
    const bool same_backward = clamp_vectors(v.frame, mb->back_vectors, mb->back_vectors, x, y);
    // Four equal vectors of a half-sample layer predict as one (quarter
    // samples filter across the 8x8 edges).
    if (same_forward && same_backward && !v.frame.quarter_sample) count = MbVectors::ONE;
    predict_mb_bidir(v.frame, x, y, mb->vectors, mb->back_vectors, count);
    add_mb_residual(v, mb->cbp, mb, x, y);
}

} // namespace qelt
