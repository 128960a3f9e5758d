// The decode operation: headers, the I- and B-VOP macroblock loops, display
// order, delivery into the caller's picture and the statistics.
#include <algorithm>
#include <cstring>

#include "bitstream/macroblock_reader.h"
#include "bitstream/stream_headers.h"
#include "bitstream/vlc_tables.h"
#include "core/cpu.h"
#include "decoder/decoder.h"
#include "decoder/prediction.h"
#include "decoder/row_output.h"
#include "kernels/interp/interp.h"
#include "picture/colour.h"
#include "picture/overlay.h"
#include "picture/postproc.h"
#include "picture/utilities.h"

namespace qelt {

namespace {

bool major_version_ok(int32_t version) { return ((uint32_t(version) >> 16) & 0xFF) == 1; }

// Exactly one format code, optionally with PIXFMT_VFLIP.
bool known_format(uint32_t format) {
    const uint32_t code = format & ~PIXFMT_VFLIP;
    return code != 0 && (code & (code - 1)) == 0 && code <= PIXFMT_ARGB;
}

int clamp_quant(int q) { return std::clamp(q, 1, 31); }

// One decode call.
struct Call {
    DecoderInstance *d;
    DecoderFrameParams *frame;
    DecoderStats *stats;
    BitBuffer reader;
    bool delivered = false;
    bool reference_decoded = false;
};

void clear_film_noise_if_suppressed(Call &c) {
    if (c.d->suppress_film_noise) c.frame->decode_flags &= ~DECODE_FILM_NOISE;
}

int export_picture(Call &c, const PlanarImage *p) {
    ExternalPicture &out = c.frame->output_picture;
    return planar_image_export(p, c.d->width, c.d->height, c.d->padded_width, out.planes, out.strides, out.format,
                               c.d->interlaced);
}

void write_picture_report(Call &c, int32_t output_type, const Macroblock *mbs) {
    DecoderStats *s = c.stats;
    if (!s) return;
    DecoderInstance *d = c.d;
    s->output_type = output_type;
    s->data.vop.reserved = 0;
    s->data.vop.seconds = int32_t(uint32_t(uint64_t(d->modulo_seconds)));
    s->data.vop.quant_map_stride = int32_t(d->mb_columns);
    s->data.vop.quant_map = nullptr;
    if (d->quant_map && mbs) {
        const size_t count = size_t(d->mb_columns) * d->mb_rows;
        for (size_t i = 0; i < count; ++i)
            d->quant_map[i] = mbs[i].quantiser;
        s->data.vop.quant_map = d->quant_map;
    }
}

// Post-processes a copy when asked, converts into the caller's picture and
// reports the picture.
void deliver(Call &c, const PlanarImage *picture, const Macroblock *mbs, int coding_type) {
    DecoderInstance *d = c.d;
    DecoderFrameParams *f = c.frame;
    const int brightness = int8_t(uint32_t(f->version) >> 8) > 0 ? f->brightness_offset : 0;
    clear_film_noise_if_suppressed(c);
    if (((f->decode_flags & (DECODE_DEBLOCK_LUMA | DECODE_DEBLOCK_CHROMA | DECODE_FILM_NOISE)) || brightness) && mbs) {
        planar_image_copy(&d->postproc_picture, picture, d->padded_width, uint32_t(d->height));
        postproc_frame(&d->postproc_state, &d->postproc_picture, int(d->padded_width), quantiser_map(mbs),
                       int(d->mb_columns), int(d->mb_rows), int(d->mb_columns), f->decode_flags, brightness,
                       d->frame_count, coding_type == CODING_TYPE_B);
        picture = &d->postproc_picture;
    }
    export_picture(c, picture);
    write_picture_report(c, coding_type + 1, mbs);
    c.delivered = true;
}

void deliver_reference(Call &c) {
    deliver(c, &c.d->reference[0], c.d->previous_macroblocks, c.d->previous_coding_type);
}

int finish(int result) {
    clear_mmx_state();
    return result;
}

int report_nothing(Call &c, int result) {
    if (c.stats) c.stats->output_type = STATS_NOTHING;
    return finish(result);
}

void decode_i_vop(Call &c, int quant, int intra_dc_threshold) {
    DecoderInstance *d = c.d;
    BitBuffer *r = &c.reader;
    const int columns = int(d->mb_columns), total = columns * int(d->mb_rows);
    RowRuns runs(d);
    int bound = 0;
    for (int n = 0; n < total; ++n) {
        int x = n % columns, y = n / columns;
        if (x == 0) runs.start(0, y);
        while (bit_buffer_show(r, 9) == 1)
            bit_buffer_skip(r, 9);
        if (resync_marker_ahead(r, 0)) {
            const int m = parse_packet_header(r, d, 0, &quant, nullptr, nullptr, &intra_dc_threshold);
            if (!runs.move_to(m, columns, total, &n, &x, &y)) return;
            bound = n;
        }
        Macroblock *mb = &d->macroblocks[n];
        const int mcbpc = read_mcbpc_intra(r);
        mb->mb_type = mcbpc & 7;
        const int ac_pred_flag = int(bit_buffer_get(r, 1));
        const int cbp = (read_cbpy(r, 1) << 2) | (mcbpc >> 4);
        if (mb->mb_type == MB_TYPE_INTRA_Q) quant = clamp_quant(quant + DQUANT_DECODE[bit_buffer_get(r, 2)]);
        mb->quantiser = quant;
        mb->cbp = cbp;
        mb->field_prediction = 0;
        for (MotionVector &v : mb->vectors)
            v = {0, 0};
        mb->dct_type = d->interlaced ? int32_t(bit_buffer_get(r, 1)) : 0;
        decoder_reconstruct_intra_mb(d, mb, x, y, ac_pred_flag, cbp, r, quant, intra_dc_threshold, bound);
        runs.add();
        if (x == columns - 1) runs.flush(0);
    }
}

// B-VOP vector predictors: [direction][field], frame vectors in field 0.
struct BPredictors {
    MotionVector *p[2][2];
    void reset() {
        for (auto &dir : p)
            for (MotionVector *v : dir)
                *v = {0, 0};
    }
};

// One direction of a B macroblock: a frame vector into all four of out,
// or the two field vectors into out[0] and out[1].
void read_b_vectors(BitBuffer *r, MotionVector *const pred[2], int fcode, bool field, MotionVector out[4]) {
    for (int k = 0; k < 4; ++k)
        out[k] = {0, 0};
    if (!field) {
        const MotionVector v = read_vector(r, *pred[0], fcode);
        for (int k = 0; k < 4; ++k)
            out[k] = v;
        *pred[0] = *pred[1] = v;
        return;
    }
    for (int f = 0; f < 2; ++f) {
        out[f] = read_field_vector(r, *pred[f], fcode);
        *pred[f] = out[f];
    }
}

// Averages the macroblock of src into dst (both at the picture stride).
void average_mb(DecoderInstance *d, PlanarImage *dst, const PlanarImage *src, int x, int y) {
    const ptrdiff_t p = d->padded_width, luma = luma_offset(d, x, y), chroma = chroma_offset(d, x, y);
    for (int k = 0; k < 2; ++k)
        interp_avg2(dst->y_plane + luma + 8 * k, dst->y_plane + luma + 8 * k, src->y_plane + luma + 8 * k, int(p), 0,
                    16);
    interp_avg2(dst->u_plane + chroma, dst->u_plane + chroma, src->u_plane + chroma, int(p / 2), 0, 8);
    interp_avg2(dst->v_plane + chroma, dst->v_plane + chroma, src->v_plane + chroma, int(p / 2), 0, 8);
}

// Both fields of a macroblock from each direction, averaged.
void predict_fields_bidir(DecoderInstance *d, const FieldVectors &forward, const FieldVectors &backward, int x,
                          int y) {
    decoder_predict_fields(d, &d->current, &d->reference[1], forward, x, y, 0);
    decoder_predict_fields(d, &d->postproc_picture, &d->reference[0], backward, x, y, 0);
    average_mb(d, &d->current, &d->postproc_picture, x, y);
}

// Direct mode on a field-predicted co-located macroblock.
void predict_field_direct(DecoderInstance *d, Macroblock *mb, const Macroblock *col, MotionVector delta, int x,
                          int y) {
    FieldVectors forward, backward;
    field_direct_vectors(*col, delta, &forward, &backward);
    mb->vectors[0] = forward.top;
    mb->vectors[1] = forward.bottom;
    mb->back_vectors[0] = backward.top;
    mb->back_vectors[1] = backward.bottom;
    predict_fields_bidir(d, forward, backward, x, y);
}

// Direct-mode vectors of both directions from the co-located ones; four
// equal co-located vectors (the usual case) are scaled once.
void direct_vectors(Macroblock *mb, const Macroblock *col, int64_t trb, int64_t trd, MotionVector delta) {
    const int scaled = same_vectors(col->vectors) ? 1 : 4;
    for (int i = 0; i < scaled; ++i) {
        const MotionVector m = col->vectors[i];
        const DirectComponents cx = direct_components(trb, trd, m.x, delta.x);
        const DirectComponents cy = direct_components(trb, trd, m.y, delta.y);
        mb->vectors[i] = {cx.forward, cy.forward};
        mb->back_vectors[i] = {cx.backward, cy.backward};
    }
    for (int i = scaled; i < 4; ++i) {
        mb->vectors[i] = mb->vectors[0];
        mb->back_vectors[i] = mb->back_vectors[0];
    }
}

// A B macroblock's record before its data: no vectors, no field prediction.
void reset_b_mb(Macroblock *mb, int quant) {
    for (int k = 0; k < 4; ++k)
        mb->vectors[k] = mb->back_vectors[k] = {0, 0};
    mb->quantiser = quant;
    mb->field_prediction = 0;
    mb->dct_type = 0;
}

// A B macroblock whose co-located one was skipped carries no bits: a copy
// of the forward reference.
void predict_bitless_b_mb(DecoderInstance *d, Macroblock *mb, int x, int y, BitBuffer *r) {
    mb->mb_type = MB_TYPE_FORWARD;
    mb->cbp = 0;
    decoder_predict_inter_mb(d, mb, x, y, 0, r, 0, 1, 1);
}

void decode_b_vop_macroblocks(Call &c, int quant, int fcode_forward, int fcode_backward, int intra_dc_threshold) {
    DecoderInstance *d = c.d;
    BitBuffer *r = &c.reader;
    const int columns = int(d->mb_columns), total = columns * int(d->mb_rows);
    BPredictors preds{{{&d->forward_predictor, &d->forward_bottom_predictor},
                       {&d->backward_predictor, &d->backward_bottom_predictor}}};
    const int64_t trd = d->trd, trb = d->trb;
    for (int n = 0; n < total; ++n) {
        int x = n % columns, y = n / columns;
        if (x == 0) preds.reset();
        // A B-VOP's marker has at least 17 zeros, whatever its fcodes.
        const int addbits = std::max({fcode_forward, fcode_backward, 2}) - 1;
        if (resync_marker_ahead(r, addbits)) {
            const int packet_quant = quant;
            const int m =
                parse_packet_header(r, d, addbits, &quant, &fcode_forward, &fcode_backward, &intra_dc_threshold);
            if (m < 0 || m >= total) return;
            // The marker may follow macroblocks without bits, which the
            // header's number passes over.
            for (; n < m; ++n)
                if (d->previous_macroblocks[n].mb_type == MB_TYPE_SKIPPED) {
                    reset_b_mb(&d->macroblocks[n], packet_quant);
                    predict_bitless_b_mb(d, &d->macroblocks[n], n % columns, n / columns, r);
                }
            n = m;
            x = n % columns;
            y = n / columns;
            preds.reset();
        }
        Macroblock *mb = &d->macroblocks[n];
        const Macroblock *col = &d->previous_macroblocks[n];
        if (n + MB_PREFETCH_DISTANCE < total) {
            prefetch_macroblock(mb + MB_PREFETCH_DISTANCE);
            prefetch_macroblock(col + MB_PREFETCH_DISTANCE);
        }
        reset_b_mb(mb, quant);
        if (col->mb_type == MB_TYPE_SKIPPED) {
            predict_bitless_b_mb(d, mb, x, y, r);
            continue;
        }
        int type = MB_TYPE_DIRECT_SKIPPED, cbp = 0;
        FieldVectors forward_fields{}, backward_fields{};
        if (!bit_buffer_get(r, 1)) {
            const bool no_cbpb = bit_buffer_get(r, 1);
            type = MB_TYPE_UNDECIDED;
            for (int zeros = 0; zeros < 4; ++zeros)
                if (bit_buffer_get(r, 1)) {
                    type = zeros; // DIRECT, INTERPOLATE, BACKWARD, FORWARD
                    break;
                }
            cbp = no_cbpb ? 0 : int(bit_buffer_get(r, 6));
            if (type != MB_TYPE_DIRECT && cbp && bit_buffer_get(r, 1))
                quant = clamp_quant(quant + (bit_buffer_get(r, 1) ? 2 : -2));
            mb->quantiser = quant;
            if (d->interlaced) {
                if (cbp) mb->dct_type = int32_t(bit_buffer_get(r, 1));
                if (type != MB_TYPE_DIRECT && type != MB_TYPE_UNDECIDED) {
                    mb->field_prediction = int32_t(bit_buffer_get(r, 1));
                    if (mb->field_prediction) {
                        if (type != MB_TYPE_BACKWARD) {
                            forward_fields.top_field = int32_t(bit_buffer_get(r, 1));
                            forward_fields.bottom_field = int32_t(bit_buffer_get(r, 1));
                        }
                        if (type != MB_TYPE_FORWARD) {
                            backward_fields.top_field = int32_t(bit_buffer_get(r, 1));
                            backward_fields.bottom_field = int32_t(bit_buffer_get(r, 1));
                        }
                        mb->top_field_reference = forward_fields.top_field;
                        mb->bottom_field_reference = forward_fields.bottom_field;
                    }
                }
            }
        }
        mb->mb_type = type;
        mb->cbp = cbp;
        const bool field = mb->field_prediction;
        MotionVector delta{0, 0};
        switch (type) {
        case MB_TYPE_FORWARD:
        case MB_TYPE_BACKWARD: {
            const bool forward = type == MB_TYPE_FORWARD;
            read_b_vectors(r, preds.p[forward ? 0 : 1], forward ? fcode_forward : fcode_backward, field, mb->vectors);
            const int ref = forward ? 1 : 0;
            if (field) {
                FieldVectors &fv = forward ? forward_fields : backward_fields;
                fv.top = mb->vectors[0];
                fv.bottom = mb->vectors[1];
                decoder_predict_fields(d, &d->current, &d->reference[ref], fv, x, y, 0);
                decoder_add_mb_residual(d, cbp, r, x, y, mb);
            } else {
                decoder_predict_inter_mb(d, mb, x, y, cbp, r, 0, ref, 1);
            }
            break;
        }
        case MB_TYPE_INTERPOLATE:
            read_b_vectors(r, preds.p[0], fcode_forward, field, mb->vectors);
            read_b_vectors(r, preds.p[1], fcode_backward, field, mb->back_vectors);
            if (field) {
                forward_fields.top = mb->vectors[0];
                forward_fields.bottom = mb->vectors[1];
                backward_fields.top = mb->back_vectors[0];
                backward_fields.bottom = mb->back_vectors[1];
                predict_fields_bidir(d, forward_fields, backward_fields, x, y);
                decoder_add_mb_residual(d, cbp, r, x, y, mb);
            } else {
                decoder_predict_bidir_mb(d, &d->reference[1], &d->reference[0], mb, x, y, r, 0);
            }
            break;
        case MB_TYPE_DIRECT:
            delta.x = wrap_vector_component(read_mv_component(r, 1), 1);
            delta.y = wrap_vector_component(read_mv_component(r, 1), 1);
            [[fallthrough]];
        case MB_TYPE_DIRECT_SKIPPED:
            if (col->field_prediction) {
                predict_field_direct(d, mb, col, delta, x, y);
                decoder_add_mb_residual(d, cbp, r, x, y, mb);
                break;
            }
            direct_vectors(mb, col, trb, trd, delta);
            decoder_predict_bidir_mb(d, &d->reference[1], &d->reference[0], mb, x, y, r, 1);
            break;
        default:
            break; // an invalid MB_TYPE: nothing predicted or read
        }
    }
}

void decode_b_vop(Call &c, int quant, int fcode_forward, int fcode_backward, int intra_dc_threshold) {
    DecoderInstance *d = c.d;
    d->low_delay = 0;
    if (d->references_decoded < 2) {
        planar_image_draw_text(&d->current, int(d->padded_width), d->height, 16, 16,
                               "broken b-frame, mising ref frames");
        if (c.stats) c.stats->output_type = STATS_NOTHING;
    } else if (d->trd <= 0 || d->trb < 0 || d->trd <= d->trb) {
        planar_image_draw_text(&d->current, int(d->padded_width), d->height, 16, 16, "broken b-frame, tpp=%i tbp=%i",
                               d->trd, d->trb);
        if (c.stats) c.stats->output_type = STATS_NOTHING;
    } else {
        for (int k = 0; k < 2; ++k)
            if (!d->edges_ready[k]) {
                planar_image_extend_edges(&d->reference[k], d->padded_width, d->padded_height, uint32_t(d->width),
                                          uint32_t(d->height), d->encoder_build);
                d->edges_ready[k] = 1;
            }
        decode_b_vop_macroblocks(c, quant, fcode_forward, fcode_backward, intra_dc_threshold);
        deliver(c, &d->current, d->macroblocks, CODING_TYPE_B);
    }
    c.delivered = true;
    ++d->frame_count;
}

// After an I-, P-, S- or not-coded VOP: delivery in display order, then
// the current picture becomes the newest reference. A not-coded picture
// keeps its reference's macroblock array.
void finish_reference(Call &c, int coding_type) {
    DecoderInstance *d = c.d;
    const bool not_coded = coding_type == CODING_TYPE_NOT_CODED;
    if (!(d->assume_low_delay && d->packed_bitstream)) {
        if (d->low_delay)
            deliver(c, &d->current, not_coded ? d->previous_macroblocks : d->macroblocks, coding_type);
        else if (d->frame_count > 0)
            deliver_reference(c);
    }
    planar_image_swap(&d->reference[0], &d->reference[1]);
    d->edges_ready[1] = d->edges_ready[0];
    planar_image_swap(&d->current, &d->reference[0]);
    ++d->frame_count;
    d->edges_ready[0] = 0;
    if (!not_coded) std::swap(d->macroblocks, d->previous_macroblocks);
    d->previous_coding_type = coding_type;
    d->references_decoded = std::min(d->references_decoded + 1, 2);
    c.reference_decoded = true;
}

// The newest reference of a reordered stream, not delivered yet.
bool reference_pending(const DecoderInstance *d) {
    return !(d->assume_low_delay && d->packed_bitstream) && !d->low_delay && d->frame_count > 0 &&
           decoder_has_pictures(d);
}

// The next VOP begins a stream: it must be an I-VOP, and no picture before
// it is delivered or predicted from.
void restart_stream(DecoderInstance *d) {
    d->frame_count = 0;
    d->references_decoded = 0;
}

int flush(Call &c) {
    DecoderInstance *d = c.d;
    if (!reference_pending(d)) return report_nothing(c, RESULT_NO_MORE_OUTPUT);
    deliver_reference(c);
    restart_stream(d);
    return finish(0);
}

// What delivering a picture of the layer before a layer header needs.
struct LayerBefore {
    bool pending;
    int32_t width, height, interlaced;
};

// A layer header of a new size ends the stream before it as a flush does:
// the reference still owed goes out at its own size before the pictures
// are reallocated. With a statistics record the call ends before the
// header, which the next call reads and reports; without one the header is
// taken at once and ends the call.
int end_stream_before_new_size(Call &c, const LayerBefore &before) {
    DecoderInstance *d = c.d;
    const int32_t width = d->width, height = d->height, interlaced = d->interlaced;
    d->width = before.width;
    d->height = before.height;
    d->interlaced = before.interlaced;
    deliver_reference(c);
    restart_stream(d);
    if (c.stats) return finish(int(d->layer_header_start));
    d->width = width;
    d->height = height;
    d->interlaced = interlaced;
    if (decoder_alloc_buffers(d) != 0) return finish(RESULT_NO_MEMORY);
    return finish(int(bit_buffer_bytes_consumed(&c.reader, false)));
}

} // namespace

int decoder_decode_frame(DecoderInstance *d, DecoderFrameParams *frame, DecoderStats *stats) {
    if (!major_version_ok(frame->version) || (stats && !major_version_ok(stats->version))) return RESULT_BAD_VERSION;
    Call c{d, frame, stats, {}};
    if (stats) stats->output_type = STATS_NOTHING;
    if (!known_format(frame->output_picture.format) || !external_planes_present(frame->output_picture))
        return finish(RESULT_BAD_FORMAT);
    if (frame->input_length > 0 && !frame->input_data) return finish(RESULT_FAIL);
    d->assume_low_delay = (frame->decode_flags & DECODE_LOW_DELAY) ? 1 : 0;
    if (frame->decode_flags & DECODE_DISCONTINUITY) restart_stream(d);
    d->row_output = frame->output_picture.format == PIXFMT_ROWS ? &frame->output_picture : nullptr;
    if (frame->input_length < 0) return flush(c);

    bit_buffer_init(&c.reader, frame->input_data, uint32_t(frame->input_length));
    if (d->assume_low_delay && frame->input_length == 1 && *static_cast<const uint8_t *>(frame->input_data) == 0x7F) {
        if (decoder_has_pictures(d)) export_picture(c, &d->reference[0]);
        return report_nothing(c, 1);
    }

    int rounding = 0, quant = 2, fcode_forward = 1, fcode_backward = 1, intra_dc_threshold = 0;
    bool second_vop = false;
    for (;;) {
        WarpPoint sprite_points[MAX_SPRITE_POINTS] = {};
        const LayerBefore before{reference_pending(d), d->width, d->height, d->interlaced};
        int type = parse_stream_headers(&c.reader, d, &rounding, &quant, &fcode_forward, &fcode_backward,
                                        &intra_dc_threshold, sprite_points);
        if (type == PARSE_FAIL || type > CODING_TYPE_NOT_CODED) {
            if (second_vop) break;
            return report_nothing(c, int(bit_buffer_bytes_consumed(&c.reader, false)));
        }
        if (type == PARSE_VOL_NEW_SIZE && before.pending) return end_stream_before_new_size(c, before);
        // A new size, or pictures that a failed allocation left absent: the
        // pictures before the header are gone.
        if (type == PARSE_VOL_NEW_SIZE || (type == PARSE_VOL && !decoder_has_pictures(d))) {
            restart_stream(d);
            if (decoder_alloc_buffers(d) != 0) return finish(RESULT_NO_MEMORY);
            type = PARSE_VOL;
        }
        if (type == PARSE_VOL) {
            if (!stats) continue;
            stats->output_type = STATS_VOL;
            stats->reserved = 0;
            stats->data.vol = {d->width, d->height, d->aspect_ratio_info, d->par_width, d->par_height};
            return finish(int(bit_buffer_bytes_consumed(&c.reader, false)));
        }
        if (!decoder_has_pictures(d)) continue;
        if (d->frame_count == 0 && type != CODING_TYPE_I) continue;

        switch (type) {
        case CODING_TYPE_I:
            decode_i_vop(c, quant, intra_dc_threshold);
            finish_reference(c, type);
            break;
        case CODING_TYPE_P:
        case CODING_TYPE_S:
            decoder_decode_p_vop(d, &c.reader, rounding, quant, fcode_forward, intra_dc_threshold,
                                 type == CODING_TYPE_S ? sprite_points : nullptr);
            finish_reference(c, type);
            break;
        case CODING_TYPE_B:
            decode_b_vop(c, quant, fcode_forward, fcode_backward, intra_dc_threshold);
            break;
        default: // not coded
            if (d->packed_bitstream) {
                if (!d->assume_low_delay) goto end_of_call;
                deliver_reference(c);
                break;
            }
            // The whole 16-rounded picture, from which the edges are extended.
            planar_image_copy(&d->current, &d->reference[0], d->padded_width,
                              d->padded_height - 2 * PICTURE_LUMA_MARGIN);
            finish_reference(c, type);
            break;
        }
        if (d->assume_low_delay && d->packed_bitstream && !c.delivered && !second_vop) {
            second_vop = true;
            continue;
        }
        break;
    }
end_of_call:
    if (d->assume_low_delay && !c.delivered) {
        if (d->packed_bitstream && c.reference_decoded) {
            deliver_reference(c);
        } else if (decoder_has_pictures(d)) {
            planar_image_fill(&d->current, d->width, d->height, int(d->padded_width), 0, 128, 128);
            clear_film_noise_if_suppressed(c);
            export_picture(c, &d->current);
            write_picture_report(c, STATS_NOTHING, nullptr);
        }
    }
    return finish(int(bit_buffer_bytes_consumed(&c.reader, true)));
}

} // namespace qelt
