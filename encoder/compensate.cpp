/*
 * Predicts inter macroblocks and leaves the current picture holding the prediction, with the
 * difference in the coefficient blocks. A frame coder fills one ReconFrame through
 * encoder_prediction and then calls a form function for each macroblock. Coded types are predicted
 * into a separate picture first, because the source samples in cur are still needed for the
 * subtraction. Skipped types have no residual and are predicted straight over the source.
 */
#include "encoder/compensate.h"

#include <cstddef>

#include "encoder/encoder.h"
#include "kernels/transfer/transfer.h"
#include "recon/prediction.h"

namespace qelt {

namespace {

// The residual of macroblock (x, y) against its prediction: coeff := cur -
// prediction and cur := prediction, block by block.
void subtract_prediction(const ReconFrame &p, int x, int y, PlanarImage *cur, int16_t coeff[6][64]) {
    // One set of offsets serves both pictures, so cur must have the same stride and layout as the
    // prediction picture.
    const ptrdiff_t stride = p.stride, luma = luma_offset(p, x, y), chroma = chroma_offset(p, x, y);
    for (int k = 0; k < 4; ++k) {
        // k >> 1 selects the lower pair and k & 1 the right column: k = 2 starts 8 rows down, k =
        // 3 also 8 samples across.
        const ptrdiff_t at = luma + 8 * (k >> 1) * stride + 8 * (k & 1);
        transfer_8to16sub(coeff[k], cur->y_plane + at, p.current.y_plane + at, int(stride));
    }
    transfer_8to16sub(coeff[4], cur->u_plane + chroma, p.current.u_plane + chroma, int(stride / 2));
    transfer_8to16sub(coeff[5], cur->v_plane + chroma, p.current.v_plane + chroma, int(stride / 2));
}

// The same prediction written straight into cur.
ReconFrame into(const ReconFrame &p, PlanarImage *cur) {
    // Only the copy is redirected; the caller's record keeps pointing at the prediction picture
    // for the macroblocks that follow.
    ReconFrame f = p;
    f.current = *cur;
    return f;
}

const MotionVector ZERO_VECTORS[4] = {};

} // namespace

ReconFrame encoder_prediction(const EncoderInstance *in, const EncoderFrame *forward, const EncoderFrame *backward,
                              int rounding, bool quarter_sample) {
    ReconFrame f{};
    f.current = in->prediction;
    f.forward = forward->picture;
    // Without a backward frame the member stays zeroed, so only forward prediction may be used.
    if (backward) f.backward = backward->picture;
    f.qpel_scratch = in->search_scratch;
    f.stride = uint32_t(in->geometry.padded_width);
    f.mb_columns = uint32_t(in->geometry.mb_columns);
    f.mb_rows = uint32_t(in->geometry.mb_rows);
    f.rounding = rounding;
    f.quarter_sample = quarter_sample ? 1 : 0;
    f.chroma_halving = ChromaHalving::TRUNCATE; // the encoder's streams halve by truncation
    return f;
}

void form_inter_mb_residual(const ReconFrame &p, const Macroblock *mb, int x, int y, PlanarImage *cur,
                            int16_t coeff[6][64]) {
    const MotionVector *v = p.quarter_sample ? mb->qpel_vectors : mb->vectors;
    switch (mb->mb_type) {
    // Returning here bypasses the subtraction: coeff still holds an earlier macroblock's values
    // and must not be coded.
    case MB_TYPE_SKIPPED: predict_mb(into(p, cur), p.forward, x, y, ZERO_VECTORS, MbVectors::ONE, Blend::PUT); return;
    case MB_TYPE_INTER:
    case MB_TYPE_INTER_Q:
        // The global-motion prediction is in place already.
        if (!mb->mcsel) predict_mb(p, p.forward, x, y, v, MbVectors::ONE, Blend::PUT);
        break;
    default: predict_mb(p, p.forward, x, y, v, MbVectors::FOUR, Blend::PUT); break;
    }
    subtract_prediction(p, x, y, cur, coeff);
}

void form_bvop_mb_residual(const ReconFrame &p, const Macroblock *mb, const EncoderMacroblock *state, int x, int y,
                           PlanarImage *cur, int16_t coeff[6][64]) {
    const bool quarter = p.quarter_sample != 0;
    const MotionVector *fwd = quarter ? mb->qpel_vectors : mb->vectors;
    const MotionVector *bwd = quarter ? state->back_qpel_vectors : mb->back_vectors;
    switch (mb->mb_type) {
    case MB_TYPE_SKIPPED: predict_mb(into(p, cur), p.forward, x, y, ZERO_VECTORS, MbVectors::ONE, Blend::PUT); return;
    case MB_TYPE_DIRECT_SKIPPED: predict_mb_bidir(into(p, cur), x, y, fwd, bwd, MbVectors::FOUR); return;
    case MB_TYPE_INTERPOLATE:
    // encode_bvop renames DIRECT_1MV to DIRECT only after this call; renamed earlier, it would
    // take the four-vector default.
    case MB_TYPE_DIRECT_1MV: predict_mb_bidir(p, x, y, fwd, bwd, MbVectors::ONE); break;
    case MB_TYPE_BACKWARD: predict_mb(p, p.backward, x, y, bwd, MbVectors::ONE, Blend::PUT); break;
    case MB_TYPE_FORWARD: predict_mb(p, p.forward, x, y, fwd, MbVectors::ONE, Blend::PUT); break;
    default: predict_mb_bidir(p, x, y, fwd, bwd, MbVectors::FOUR); break;
    }
    subtract_prediction(p, x, y, cur, coeff);
}

} // namespace qelt
