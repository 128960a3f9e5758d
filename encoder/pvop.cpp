// P- and S-VOP coding: reference preparation, global motion, the P search,
// the macroblock loop, fcode adaptation and the decision to drop the frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitstream/mv_prediction.h"
#include "core/cpu.h"
#include "encoder/encoder.h"
#include "encoder/compensate.h"
#include "encoder/motion/gme.h"
#include "encoder/motion/pvop_search.h"
#include "encoder/motion/search.h"
#include "encoder/texture.h"
#include "kernels/metrics/metrics.h"

namespace qelt {

namespace {

// Global motion of a GMC layer: the warp of the frame and, when it pays,
// the S-VOP with its predicted picture.
void choose_global_motion(EncoderInstance *in, EncoderFrame *cur, EncoderFrame *ref, int rounding) {
    WarpPoint points[3] = {};
    int64_t gain;
    if (encoder_test_seams.warp_points && encoder_test_seams.warp_points(in, cur, points)) {
        gain = INT64_MIN / 2;
    } else {
        const WarpPoints fit = fit_global_motion(in, cur, ref);
        std::copy(fit.begin(), fit.end(), points);
        gain = (cur->search_flags & SEARCH_GME_REFINE)
                   ? refine_warp_points(points, in, cur, ref)
                   : measure_gmc_gain(points, in, cur, &ref->picture, in->prediction.y_plane);
    }
    std::memcpy(cur->warp_points, points, sizeof(points));
    gmc_setup(3, 3, points, in->geometry.width, in->geometry.height, &cur->gmc);
    const bool warped = points[1].du || points[1].dv || points[2].du || points[2].dv;
    const int64_t count = int64_t(in->geometry.mb_columns) * in->geometry.mb_rows;
    const bool svop = gain + 2 * count < 0 && warped;
    if (svop) cur->vop_coding_type = CODING_TYPE_S;
    gmc_predict_frame(&cur->gmc, &ref->picture, in->geometry.mb_columns, in->geometry.mb_rows,
                      in->geometry.padded_width, in->geometry.padded_width / 2, in->next_fcode,
                      (cur->layer_flags & LAYER_FLAG_QUARTER_PEL) != 0, rounding, cur->macroblocks,
                      svop ? &in->prediction : nullptr);
}

// An S-VOP's fcode covers the global-motion vectors of its macroblocks. The
// warp's average vectors were clamped with next_fcode, whose window bounds
// every searched vector too, and a decoder clamps them again with the fcode
// of the header before their neighbours predict from them: with the fcode
// at least what each of them needs, both clamps keep the same vectors.
void cover_global_motion_vectors(const EncoderInstance *in, EncoderFrame *cur) {
    int32_t magnitude = 0;
    const int total = in->geometry.mb_columns * in->geometry.mb_rows;
    for (int n = 0; n < total; ++n) {
        const Macroblock &mb = cur->macroblocks[n];
        if (!mb.mcsel) continue;
        magnitude = std::max(magnitude, vector_magnitude(mb.gmc_vector));
    }
    cur->fcode_forward = std::max(cur->fcode_forward, fcode_for_range(magnitude));
}

// 1 when a held B-VOP differs at the macroblock from the reference by
// 30 x quantiser or more: skipping it would skip the B macroblocks too.
bool held_bvops_differ(const EncoderInstance *in, const EncoderFrame *ref, int x, int y, int quantiser) {
    const ptrdiff_t at = ptrdiff_t(16 * y) * in->geometry.padded_width + 16 * x;
    const uint32_t bound = uint32_t(30 * quantiser);
    for (int32_t i = in->bvop_next; i < in->bvop_count; ++i)
        if (sad16(ref->picture.y_plane + at, in->bvops[i]->picture.y_plane + at, in->geometry.padded_width, bound) >=
            bound)
            return true;
    return false;
}

// Moves the quantiser change of an inter macroblock without coded blocks
// onto the next one where it can carry it, or keeps it with MB_TYPE_INTER_Q.
void place_dquant(Macroblock *mb, const Macroblock *prev, Macroblock *next, int start_quantiser) {
    if (!mb->dquant) return;
    if (mb->cbp) {
        mb->mb_type = MB_TYPE_INTER_Q;
        return;
    }
    if (!next) {
        mb->dquant = 0;
        return;
    }
    // Before the first macroblock the frame's quantiser holds.
    const int before = prev ? prev->quantiser : start_quantiser;
    const int change = next->quantiser - before;
    if (next->mb_type != MB_TYPE_INTER4V && next->mb_type != MB_TYPE_SKIPPED && change >= -2 && change <= 2) {
        mb->dquant = 0;
        next->dquant = change;
        mb->quantiser = before;
    } else {
        mb->mb_type = MB_TYPE_INTER_Q;
    }
}

bool has_vector(const Macroblock *mb) {
    for (const MotionVector &v : mb->vectors)
        if (v.x || v.y) return true;
    return false;
}

void code_macroblocks(EncoderInstance *in, EncoderFrame *cur, EncoderFrame *ref, int rounding, BitBuffer *w) {
    alignas(64) int16_t coeff[6][64];
    alignas(64) int16_t levels[6][64];
    const int columns = in->geometry.mb_columns, total = columns * in->geometry.mb_rows;
    const bool qpel = cur->layer_flags & LAYER_FLAG_QUARTER_PEL;
    const bool svop = cur->vop_coding_type == CODING_TYPE_S;
    const MacroblockWriteContext context = encoder_write_context(cur);
    const ReconFrame prediction = encoder_prediction(in, ref, nullptr, rounding, qpel);
    for (int n = 0; n < total; ++n) {
        const int x = n % columns, y = n / columns;
        Macroblock *mb = &cur->macroblocks[n];
        if (mb->mb_type == MB_TYPE_INTRA || mb->mb_type == MB_TYPE_INTRA_Q) {
            encoder_code_intra_mb(in, cur, &context, x, y, w);
            ++cur->intra_mbs;
            continue;
        }
        form_inter_mb_residual(prediction, mb, x, y, &cur->picture, coeff);
        mb->field_prediction = 0;
        if (mb->cbp) mb->cbp = code_inter_mb_texture(in, cur, mb, x, y, coeff, levels);
        place_dquant(mb, n > 0 ? mb - 1 : nullptr, n + 1 < total ? mb + 1 : nullptr, cur->quantiser);
        if (mb->cbp || has_vector(mb)) ++cur->inter_mbs;
        else ++cur->static_mbs;

        bool skip = mb->mb_type == MB_TYPE_SKIPPED;
        if (!skip && !mb->cbp && mb->mb_type == MB_TYPE_INTER) {
            const MotionVector v = qpel ? mb->qpel_vectors[0] : mb->vectors[0];
            skip = svop ? mb->mcsel == 1 : !mb->mcsel && !v.x && !v.y;
        }
        if (skip && !svop && held_bvops_differ(in, ref, x, y, mb->quantiser)) {
            // Coded at a zero vector without coefficients instead.
            const MotionVector p = qpel ? predict_mv_qpel(cur->macroblocks, columns, 0, x, y, 0)
                                        : predict_mv(cur->macroblocks, columns, 0, x, y, 0);
            mb->mb_type = MB_TYPE_INTER;
            mb->cbp = 0;
            mb->vector_deltas[0] = {-p.x, -p.y};
            skip = false;
        }
        if (skip) {
            mb->mb_type = MB_TYPE_SKIPPED;
            bit_buffer_put(w, 1, 1); // not_coded
        } else {
            write_macroblock(&context, mb, levels, w, &cur->texture_bits);
        }
    }
}

// The fcode of the next frame from the spread of this frame's vectors.
void adapt_fcode(EncoderInstance *in, EncoderFrame *cur) {
    if (cur->vector_count == 0) cur->vector_count = 1;
    const float dev = float(std::sqrt(double(cur->vector_square_sum) / cur->vector_count));
    const float range = float(16 << in->next_fcode);
    if (!(range >= 3 * dev) && in->next_fcode <= 5) ++in->next_fcode;
    else if (range > 5 * dev && range > 4 * in->vector_deviation && in->next_fcode > 1) --in->next_fcode;
    in->vector_deviation = dev;
}

bool keep_frame(const EncoderInstance *in, const EncoderFrame *cur, bool never_drop) {
    // Held B-VOPs are coded against this frame with its own time.
    if (in->bvop_next < in->bvop_count || never_drop) return true;
    const int64_t needed = int64_t(in->geometry.mb_columns) * in->drop_threshold * in->geometry.mb_rows / 100;
    return needed < int64_t(cur->intra_mbs) + cur->inter_mbs;
}

// The frame repeats its reference with its own time: it takes the
// reference's picture, half-sample planes and macroblocks over (the buffers
// exchanged, nothing copied), and the reference's record, which the next
// frame recycles, keeps what this frame coded.
void drop_frame(EncoderInstance *in, EncoderFrame *cur, EncoderFrame *ref, const BitBuffer &start, BitBuffer *w) {
    const int total = in->geometry.mb_columns * in->geometry.mb_rows;
    cur->intra_mbs = cur->texture_bits = cur->inter_mbs = 0;
    cur->static_mbs = total;
    *w = start;
    encoder_set_vop_time_fields(in, cur, ref);
    encoder_write_vop_header(w, in, cur, 0, cur->quantiser);
    cur->quantiser = ref->quantiser;
    cur->search_flags = ref->search_flags;
    cur->vop_rounding_type = ref->vop_rounding_type;
    cur->fcode_forward = ref->fcode_forward;
    cur->fcode_backward = ref->fcode_backward;
    std::swap(cur->picture, ref->picture);
    std::swap(cur->halfpel_h, ref->halfpel_h);
    std::swap(cur->halfpel_v, ref->halfpel_v);
    std::swap(cur->halfpel_hv, ref->halfpel_hv);
    std::swap(cur->halfpel_rounding, ref->halfpel_rounding);
    std::swap(cur->edges_ready, ref->edges_ready);
    std::swap(cur->macroblocks, ref->macroblocks);
    std::swap(cur->mb_states, ref->mb_states);
    cur->repeats_reference = 1;
}

} // namespace

int encode_pvop(EncoderInstance *in, EncoderFrame *cur, EncoderFrame *ref, bool never_drop, BitBuffer *w) {
    encoder_keep_source(in, &in->source_copy, cur);
    const BitBuffer start = *w;
    const uint64_t start_bits = bit_buffer_position(w);
    const int rounding = 1 - in->vop_rounding_type;
    in->vop_rounding_type = cur->vop_rounding_type = rounding;
    cur->fcode_forward = in->next_fcode;
    // The half-sample planes serve half-sample vectors and the searches of
    // quarter-sample and global-motion layers.
    const bool planes = (cur->picture_flags & PICTURE_FLAG_HALF_PEL) ||
                        (cur->layer_flags & (LAYER_FLAG_QUARTER_PEL | LAYER_FLAG_GMC));
    encoder_prepare_reference(in, ref, rounding, planes);

    cur->texture_bits = cur->vector_count = cur->intra_mbs = cur->inter_mbs = cur->static_mbs = 0;
    cur->vector_square_sum = 0;
    cur->vop_coding_type = CODING_TYPE_P;
    int quant = cur->quantiser;
    dispatch_plugins(in, cur, nullptr, PLUGIN_OP_QUANT_MAP, nullptr, &quant, nullptr);
    encoder_set_mb_quantisers(in, cur, quant);
    if (cur->layer_flags & LAYER_FLAG_GMC) choose_global_motion(in, cur, ref, rounding);
    search_pvop_motion(in, cur, ref);
    if (encoder_test_seams.decided) encoder_test_seams.decided(in, cur, 0, 0);
    if (cur->vop_coding_type == CODING_TYPE_S) cover_global_motion_vectors(in, cur);

    encoder_set_vop_time_fields(in, cur, ref);
    encoder_write_vop_header(w, in, cur, 1, cur->quantiser);
    code_macroblocks(in, cur, ref, rounding, w);
    clear_mmx_state();
    adapt_fcode(in, cur);

    const bool kept = keep_frame(in, cur, never_drop);
    if (kept) {
        cur->edges_ready = 0;
        cur->halfpel_rounding = -1;
    } else {
        drop_frame(in, cur, ref, start, w);
    }
    encoder_stuff(w, true);
    cur->frame_bytes = int32_t((bit_buffer_position(w) - start_bits) / 8);
    cur->report_due = 1;
    return kept ? 1 : 0;
}

} // namespace qelt
