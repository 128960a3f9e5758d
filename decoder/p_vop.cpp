// The macroblock loop of P- and S-VOPs and the global-motion macroblock.
#include <algorithm>

#include "bitstream/macroblock_reader.h"
#include "bitstream/mv_prediction.h"
#include "bitstream/stream_headers.h"
#include "bitstream/vlc_tables.h"
#include "decoder/decoder.h"
#include "recon/gmc.h"
#include "decoder/row_output.h"

namespace qelt {

MotionVector read_vector(BitBuffer *r, MotionVector p, int fcode) {
    const int32_t x = wrap_vector_component(p.x + read_mv_component(r, fcode), fcode);
    return {x, wrap_vector_component(p.y + read_mv_component(r, fcode), fcode)};
}

MotionVector read_field_vector(BitBuffer *r, MotionVector p, int fcode) {
    const int32_t x = wrap_vector_component(p.x + read_mv_component(r, fcode), fcode);
    const int32_t y = 2 * wrap_vector_component(p.y / 2 + read_mv_component(r, fcode), fcode);
    return {x, y};
}

void decoder_predict_gmc_mb(DecoderInstance *d, Macroblock *mb, int x, int y, int fcode, int cbp, BitBuffer *reader,
                            int rounding) {
    const int p = int(d->padded_width), q = p / 2;
    GmcWarp *w = &d->gmc_warp;
    uint8_t *dst_y = d->current.y_plane + luma_offset(d, x, y);
    uint8_t *dst_u = d->current.u_plane + chroma_offset(d, x, y);
    uint8_t *dst_v = d->current.v_plane + chroma_offset(d, x, y);
    w->predict_luma(w, dst_y, d->reference[0].y_plane, p, p, x, y, rounding);
    w->predict_chroma(w, dst_u, d->reference[0].u_plane, dst_v, d->reference[0].v_plane, q, q, x, y, rounding);
    mb->gmc_vector = gmc_clamped_vector(w, x, y, fcode, d->quarter_sample);
    for (MotionVector &v : mb->vectors)
        v = mb->gmc_vector;
    if (cbp) decoder_add_inter_residual(d, cbp, reader, dst_y, dst_u, dst_v, mb);
}

namespace {

// A macroblock whose not_coded bit is 0.
void decode_coded_mb(DecoderInstance *d, Macroblock *mb, BitBuffer *r, int x, int y, bool svop, int rounding,
                     int *quant, int fcode, int intra_dc_threshold, int bound) {
    const int columns = int(d->mb_columns);
    const int mcbpc = read_mcbpc_inter(r);
    mb->mb_type = mcbpc & 7;
    const bool intra = mb->mb_type == MB_TYPE_INTRA || mb->mb_type == MB_TYPE_INTRA_Q;
    const bool inter1 = mb->mb_type == MB_TYPE_INTER || mb->mb_type == MB_TYPE_INTER_Q;
    const bool mcsel = svop && inter1 && bit_buffer_get(r, 1);
    const int ac_pred_flag = intra ? int(bit_buffer_get(r, 1)) : 0;
    const int cbp = (read_cbpy(r, intra) << 2) | (mcbpc >> 4);
    if (mb->mb_type == MB_TYPE_INTER_Q || mb->mb_type == MB_TYPE_INTRA_Q)
        *quant = std::clamp(*quant + DQUANT_DECODE[bit_buffer_get(r, 2)], 1, 31);
    mb->quantiser = *quant;
    mb->field_prediction = 0;
    mb->dct_type = 0;
    if (d->interlaced) {
        if (cbp || intra) mb->dct_type = int32_t(bit_buffer_get(r, 1));
        if (inter1 && !mcsel) {
            mb->field_prediction = int32_t(bit_buffer_get(r, 1));
            if (mb->field_prediction) {
                mb->top_field_reference = int32_t(bit_buffer_get(r, 1));
                mb->bottom_field_reference = int32_t(bit_buffer_get(r, 1));
            }
        }
    }
    if (mcsel) {
        decoder_predict_gmc_mb(d, mb, x, y, fcode, cbp, r, rounding);
        return;
    }
    if (intra) {
        for (MotionVector &v : mb->vectors)
            v = {0, 0};
        decoder_reconstruct_intra_mb(d, mb, x, y, ac_pred_flag, cbp, r, *quant, intra_dc_threshold, bound);
        return;
    }
    if (mb->mb_type == MB_TYPE_INTER4V) {
        for (int k = 0; k < 4; ++k) {
            const MotionVector p = d->interlaced ? predict_mv_interlaced(d->macroblocks, columns, bound, x, y, k)
                                                 : predict_mv(d->macroblocks, columns, bound, x, y, k);
            mb->vectors[k] = read_vector(r, p, fcode);
        }
    } else if (!d->interlaced) {
        const MotionVector v = read_vector(r, predict_mv(d->macroblocks, columns, bound, x, y, 0), fcode);
        for (MotionVector &m : mb->vectors)
            m = v;
    } else {
        const MotionVector p = predict_mv_interlaced(d->macroblocks, columns, bound, x, y, 0);
        if (!mb->field_prediction) {
            const MotionVector v = read_vector(r, p, fcode);
            for (MotionVector &m : mb->vectors)
                m = v;
        } else {
            const MotionVector t = read_field_vector(r, p, fcode);
            const MotionVector b = read_field_vector(r, p, fcode);
            mb->vectors[0] = t;
            mb->vectors[1] = b;
            mb->vectors[2] = mb->vectors[3] = {0, 0};
            const auto average = [](int32_t a, int32_t c) { return ((a + c) >> 1) | ((a + c) & 1); };
            mb->field_average_vector = {average(t.x, b.x), average(t.y, b.y)};
        }
    }
    if (mb->field_prediction) {
        decoder_predict_fields(d, &d->current, &d->reference[0],
                               {mb->vectors[0], mb->vectors[1], mb->top_field_reference, mb->bottom_field_reference}, x,
                               y, rounding);
        decoder_add_mb_residual(d, cbp, r, x, y, mb);
    } else {
        decoder_predict_inter_mb(d, mb, x, y, cbp, r, rounding, 0, 0);
    }
}

} // namespace

void decoder_decode_p_vop(DecoderInstance *d, BitBuffer *r, int rounding, int quant, int fcode, int intra_dc_threshold,
                          const WarpPoint *sprite_points) {
    if (!d->edges_ready[0]) {
        planar_image_extend_edges(&d->reference[0], d->padded_width, d->padded_height, uint32_t(d->width),
                                  uint32_t(d->height), d->encoder_build);
        d->edges_ready[0] = 1;
    }
    const bool svop = sprite_points != nullptr;
    if (svop)
        gmc_setup(d->no_of_sprite_warping_points, d->sprite_warping_accuracy, sprite_points, d->width, d->height,
                  &d->gmc_warp);
    const int columns = int(d->mb_columns), total = columns * int(d->mb_rows);
    RowRuns runs(d);
    int bound = 0;
    for (int n = 0; n < total; ++n) {
        int x = n % columns, y = n / columns;
        if (x == 0) runs.start(0, y);
        while (bit_buffer_show(r, 10) == 1)
            bit_buffer_skip(r, 10);
        if (resync_marker_ahead(r, fcode - 1)) {
            const int m = parse_packet_header(r, d, fcode - 1, &quant, &fcode, nullptr, &intra_dc_threshold);
            if (!runs.move_to(m, columns, total, &n, &x, &y)) return;
            bound = n;
        }
        Macroblock *mb = &d->macroblocks[n];
        if (n + MB_PREFETCH_DISTANCE < total) prefetch_macroblock(mb + MB_PREFETCH_DISTANCE);
        if (bit_buffer_get(r, 1)) { // not coded
            mb->quantiser = quant;
            mb->field_prediction = 0;
            if (svop) {
                mb->mb_type = MB_TYPE_SKIPPED_GMC;
                decoder_predict_gmc_mb(d, mb, x, y, fcode, 0, r, rounding);
                runs.add();
            } else {
                mb->mb_type = MB_TYPE_SKIPPED;
                for (MotionVector &v : mb->vectors)
                    v = {0, 0};
                decoder_predict_inter_mb(d, mb, x, y, 0, r, rounding, 0, 0);
                runs.flush(x + 1); // the caller's picture holds this macroblock already
            }
            if (x == columns - 1) runs.flush(0);
            continue;
        }
        decode_coded_mb(d, mb, r, x, y, svop, rounding, &quant, fcode, intra_dc_threshold, bound);
        runs.add();
        if (x == columns - 1) runs.flush(0);
    }
    runs.flush(0);
}

} // namespace qelt
