#include "encoder/texture.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "bitstream/acdc_prediction.h"
#include "bitstream/vlc_tables.h"
#include "core/quant_matrix.h"
#include "encoder/encoder.h"
#include "encoder/trellis.h"
#include "kernels/dct/dct.h"
#include "kernels/quant/quant.h"
#include "kernels/transfer/cbp.h"
#include "kernels/transfer/transfer.h"
#include "recon/reconstruct.h"

namespace qelt {

namespace {

// The inter weights of H.263 quantisation for the requantiser.
constexpr std::array<uint16_t, 64> FLAT_WEIGHTS = [] {
    std::array<uint16_t, 64> w{};
    // 16 is the neutral weight: the requantiser computes (q * weight) >> 4, which gives back q.
    w.fill(16);
    return w;
}();

// Frame or field DCT of the luma in coeff (samples or residual): field DCT
// only in interlaced layers and away from the picture border.
void choose_dct_type(const EncoderInstance *e, const EncoderFrame *f, Macroblock *mb, int x, int y,
                     int16_t coeff[6][64]) {
    int field = 0;
    if ((f->layer_flags & LAYER_FLAG_INTERLACED) && x > 0 && x < e->geometry.mb_columns - 1 && y > 0 &&
        y < e->geometry.mb_rows - 1) {
        field = mb_field_dct_decide(coeff[0]);
        if (field) mb_lines_to_field_order(coeff);
    }
    mb->dct_type = field;
}

// Levels beyond what the coefficient codes carry (small weights at small
// quantisers) are limited to them, so that the picture reconstructed here
// is the one a decoder reads.
void limit_levels(int16_t levels[64]) {
    for (int i = 0; i < 64; ++i)
        levels[i] = int16_t(std::clamp<int>(levels[i], -2047, 2047));
}

bool greyscale(const EncoderFrame *f) { return (f->picture_flags & PICTURE_FLAG_GREYSCALE) != 0; }

// Greyscale intra chroma as the writer codes it and a decoder reads it: the
// DC its neighbours predict (a differential of 0) and no AC levels.
void flatten_intra_chroma(const EncoderInstance *e, EncoderFrame *f, int x, int y, int quant, int16_t levels[6][64]) {
    for (int i = 4; i < 6; ++i) {
        int16_t predictors[8];
        acdc_compute_prediction(f->macroblocks, x, y, e->geometry.mb_columns, i, levels[i], quant,
                                dc_scaler(quant, false), predictors, 0);
        std::fill_n(levels[i], 64, int16_t(0));
        levels[i][0] = predictors[0];
    }
}

struct InterRule {
    int threshold;      // level sum from which a block is coded
    bool direct;        // a DC level of -1 alone does not code the block
    // When false, the picture keeps the bare prediction.
    bool reconstruct;
};

int code_inter(EncoderInstance *e, EncoderFrame *f, Macroblock *mb, int x, int y, int16_t coeff[6][64],
               int16_t levels[6][64], const InterRule &rule) {
    choose_dct_type(e, f, mb, x, y, coeff);
    for (int i = 0; i < 6; ++i) fdct(coeff[i]);
    const uint32_t q = uint32_t(mb->quantiser);
    const bool mpeg = (e->layer_flags & LAYER_FLAG_MPEG_QUANT) != 0;
    const QuantMatrixSet *set = e->quant_matrices;
    const bool trellis = (f->picture_flags & PICTURE_FLAG_TRELLIS) && q > 2;
    const uint16_t *weights = mpeg ? quant_matrix_inter_weights(set) : FLAT_WEIGHTS.data();
    int cbp = 0;
    for (int i = 0; i < 6; ++i) {
        int16_t *l = levels[i];
        int sum = mpeg ? quant_mpeg_inter_any_weight(l, coeff[i], q, set) : quant_h263_inter(l, coeff[i], q);
        if (mpeg) limit_levels(l);
        if (sum && trellis) sum = trellis_requant_block(l, coeff[i], int(q), SCAN_ORDERS[0], weights, 63, sum);
        const bool dc = l[0] && !(rule.direct && l[0] == -1);
        if (sum >= rule.threshold || dc || l[1] || l[8]) cbp |= 1 << (5 - i);
    }
    if (greyscale(f)) cbp &= ~3; // no chroma blocks are written
    if (!rule.reconstruct) return cbp;
    const ReconFrame r = encoder_recon_frame(e, f);
    const MbPlanes p = mb_planes(r, r.current, x, y);
    for (int i = 0; i < 6; ++i)
        if (cbp & (1 << (5 - i)))
            reconstruct_inter_block(r, block_place(p, r.stride, mb->dct_type != 0, i), int(q), levels[i], coeff[i]);
    return cbp;
}

} // namespace

void mb_lines_to_field_order(int16_t luma[4][64]) {
    // The reordering is in place, so the lines are copied first; otherwise rows would be
    // overwritten before they are read.
    int16_t lines[16][16];
    for (int y = 0; y < 16; ++y)
        for (int half = 0; half < 2; ++half)
            std::memcpy(&lines[y][8 * half], &luma[2 * (y >> 3) + half][8 * (y & 7)], 8 * sizeof(int16_t));
    for (int y = 0; y < 16; ++y) {
        const int line = y < 8 ? 2 * y : 2 * (y - 8) + 1;
        for (int half = 0; half < 2; ++half)
            std::memcpy(&luma[2 * (y >> 3) + half][8 * (y & 7)], &lines[line][8 * half], 8 * sizeof(int16_t));
    }
}

void code_intra_mb_texture(EncoderInstance *instance, EncoderFrame *frame, Macroblock *mb, int x, int y,
                           int16_t coeff[6][64], int16_t levels[6][64]) {
    const ReconFrame r = encoder_recon_frame(instance, frame);
    const MbPlanes p = mb_planes(r, r.current, x, y);
    for (int i = 0; i < 6; ++i) {
        const BlockPlace b = block_place(p, r.stride, false, i);
        transfer_8to16(coeff[i], b.dst, int(b.stride));
    }
    choose_dct_type(instance, frame, mb, x, y, coeff);
    for (int i = 0; i < 6; ++i) fdct(coeff[i]);
    const uint32_t q = uint32_t(mb->quantiser);
    const bool mpeg = (instance->layer_flags & LAYER_FLAG_MPEG_QUANT) != 0;
    const QuantMatrixSet *set = instance->quant_matrices;
    for (int i = 0; i < 6; ++i) {
        const uint32_t scaler = uint32_t(dc_scaler(int(q), i < 4));
        if (mpeg) {
            quant_mpeg_intra_any_weight(levels[i], coeff[i], q, scaler, set);
            limit_levels(levels[i]);
        } else {
            quant_h263_intra(levels[i], coeff[i], q, scaler);
        }
    }
    if (greyscale(frame)) flatten_intra_chroma(instance, frame, x, y, int(q), levels);
    reconstruct_intra_mb(r, x, y, mb->dct_type != 0, int(q), levels);
}

int code_inter_mb_texture(EncoderInstance *instance, EncoderFrame *frame, Macroblock *mb, int x, int y,
                          int16_t coeff[6][64], int16_t levels[6][64]) {
    const bool flat = (frame->picture_flags & PICTURE_FLAG_FLAT_CONTENT) != 0;
    const bool q1 = mb->quantiser == 1;
    // Threshold 1 codes a block with any non-zero level. At quantiser 1 a lone +-1 outside l[0],
    // l[1] and l[8] is dropped; flat content raises the bar to 3, or 6 at quantiser 1.
    const InterRule rule{flat ? (q1 ? 6 : 3) : (q1 ? 2 : 1), false, true};
    return code_inter(instance, frame, mb, x, y, coeff, levels, rule);
}

int code_bvop_mb_texture(EncoderInstance *instance, EncoderFrame *frame, Macroblock *mb, int x, int y,
                         int16_t coeff[6][64], int16_t levels[6][64]) {
    const bool flat = (frame->picture_flags & PICTURE_FLAG_FLAT_CONTENT) != 0;
    const bool direct = mb->mb_type == MB_TYPE_DIRECT || mb->mb_type == MB_TYPE_DIRECT_1MV;
    // In a direct macroblock a block whose only level is a DC of -1 sums to 1 and stays uncoded; a
    // DC of +1 codes it.
    const InterRule rule{flat ? 6 : 3, direct, (instance->plugin_needs & PLUGIN_WANTS_SOURCE) != 0};
    return code_inter(instance, frame, mb, x, y, coeff, levels, rule);
}

} // namespace qelt
