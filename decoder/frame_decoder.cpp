// The decode operation: headers, the VOPs of each coding type in display
// order, B-VOPs that cannot be decoded, flush and a new picture size.
#include <algorithm>

#include "bitstream/stream_headers.h"
#include "core/cpu.h"
#include "decoder/decoder.h"
#include "decoder/delivery.h"
#include "decoder/vop_decoding.h"
#include "picture/colour.h"
#include "picture/overlay.h"
#include "picture/utilities.h"

namespace qelt {

namespace {

bool major_version_ok(int32_t version) { return ((uint32_t(version) >> 16) & 0xFF) == 1; }

// Exactly one format code, optionally with PIXFMT_VFLIP.
bool known_format(uint32_t format) {
    const uint32_t code = format & ~PIXFMT_VFLIP;
    return code != 0 && (code & (code - 1)) == 0 && code <= PIXFMT_ARGB;
}

// The call's result: a picture that could not be post-processed, or a
// B-VOP whose scratch picture could not be allocated, turns it into
// RESULT_NO_MEMORY.
int finish(const DecodeCall &c, int result) {
    clear_mmx_state();
    return c.out_of_memory ? RESULT_NO_MEMORY : result;
}

int report_nothing(DecodeCall &c, int result) {
    if (c.stats) c.stats->output_type = STATS_NOTHING;
    return finish(c, result);
}

// A B-VOP: decoded and delivered at once, or a notice drawn into the
// current picture (nothing delivered) when a reference or its times are
// missing.
void decode_b_vop(DecodeCall &c) {
    DecoderInstance *d = c.d;
    d->layer.low_delay = 0;
    // Field-predicted macroblocks build their backward prediction apart.
    if (d->layer.interlaced && !decoder_ensure_postproc_picture(d)) {
        c.out_of_memory = true;
        if (c.stats) c.stats->output_type = STATS_NOTHING;
    } else if (d->references_decoded < 2) {
        planar_image_draw_text(&d->current, int(d->padded_width), d->layer.height, 16, 16,
                               "broken b-frame, mising ref frames");
        if (c.stats) c.stats->output_type = STATS_NOTHING;
    } else if (d->stream.trd <= 0 || d->stream.trb < 0 || d->stream.trd <= d->stream.trb) {
        planar_image_draw_text(&d->current, int(d->padded_width), d->layer.height, 16, 16,
                               "broken b-frame, tpp=%i tbp=%i", d->stream.trd, d->stream.trb);
        if (c.stats) c.stats->output_type = STATS_NOTHING;
    } else {
        decoder_decode_b_vop(d, &c.reader);
        deliver(c, &d->current, d->macroblocks, CODING_TYPE_B);
    }
    c.delivered = true;
    ++d->frame_count;
}

// After an I-, P-, S- or not-coded VOP: delivery in display order, then
// the current picture becomes the newest reference. A not-coded picture
// keeps its reference's macroblock array.
void finish_reference(DecodeCall &c, int coding_type) {
    DecoderInstance *d = c.d;
    const bool not_coded = coding_type == CODING_TYPE_NOT_CODED;
    if (!(d->stream.assume_low_delay && d->layer.packed_bitstream)) {
        if (d->layer.low_delay)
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
    return !(d->stream.assume_low_delay && d->layer.packed_bitstream) && !d->layer.low_delay && d->frame_count > 0 &&
           decoder_has_pictures(d);
}

// The next VOP begins a stream: it must be an I-VOP, and no picture before
// it is delivered or predicted from.
void restart_stream(DecoderInstance *d) {
    d->frame_count = 0;
    d->references_decoded = 0;
}

int flush(DecodeCall &c) {
    DecoderInstance *d = c.d;
    if (!reference_pending(d)) return report_nothing(c, RESULT_NO_MORE_OUTPUT);
    deliver_reference(c);
    restart_stream(d);
    return finish(c, 0);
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
int end_stream_before_new_size(DecodeCall &c, const LayerBefore &before) {
    DecoderInstance *d = c.d;
    const int32_t width = d->layer.width, height = d->layer.height, interlaced = d->layer.interlaced;
    d->layer.width = before.width;
    d->layer.height = before.height;
    d->layer.interlaced = before.interlaced;
    deliver_reference(c);
    restart_stream(d);
    if (c.stats) return finish(c, int(d->stream.layer_header_start));
    d->layer.width = width;
    d->layer.height = height;
    d->layer.interlaced = interlaced;
    if (decoder_alloc_buffers(d) != 0) return finish(c, RESULT_NO_MEMORY);
    return finish(c, int(bit_buffer_bytes_consumed(&c.reader, false)));
}

} // namespace

int decoder_decode_frame(DecoderInstance *d, DecoderFrameParams *frame, DecoderStats *stats) {
    if (!major_version_ok(frame->version) || (stats && !major_version_ok(stats->version))) return RESULT_BAD_VERSION;
    DecodeCall c{d, frame, stats, {}};
    if (stats) stats->output_type = STATS_NOTHING;
    if (!known_format(frame->output_picture.format) || !external_planes_present(frame->output_picture))
        return finish(c, RESULT_BAD_FORMAT);
    if (frame->input_length > 0 && !frame->input_data) return finish(c, RESULT_FAIL);
    d->stream.assume_low_delay = (frame->decode_flags & DECODE_LOW_DELAY) ? 1 : 0;
    if (frame->decode_flags & DECODE_DISCONTINUITY) restart_stream(d);
    d->row_output = frame->output_picture.format == PIXFMT_ROWS ? &frame->output_picture : nullptr;
    if (frame->input_length < 0) return flush(c);

    bit_buffer_init(&c.reader, frame->input_data, uint32_t(frame->input_length));
    if (d->stream.assume_low_delay && frame->input_length == 1 &&
        *static_cast<const uint8_t *>(frame->input_data) == 0x7F) {
        if (decoder_has_pictures(d)) export_picture(c, &d->reference[0]);
        return report_nothing(c, 1);
    }

    VopHeader &vop = d->vop;
    vop.rounding_type = 0;
    vop.quant = 2;
    vop.fcode_forward = vop.fcode_backward = 1;
    vop.intra_dc_threshold = 0;
    bool second_vop = false;
    for (;;) {
        const LayerBefore before{reference_pending(d), d->layer.width, d->layer.height, d->layer.interlaced};
        int type = parse_stream_headers(&c.reader, &d->layer, &d->stream, &vop);
        if (type == PARSE_FAIL || type > CODING_TYPE_NOT_CODED) {
            if (second_vop) break;
            return report_nothing(c, int(bit_buffer_bytes_consumed(&c.reader, false)));
        }
        if (type == PARSE_VOL_NEW_SIZE && before.pending) return end_stream_before_new_size(c, before);
        // A new size, or pictures that a failed allocation left absent: the
        // pictures before the header are gone.
        if (type == PARSE_VOL_NEW_SIZE || (type == PARSE_VOL && !decoder_has_pictures(d))) {
            restart_stream(d);
            if (decoder_alloc_buffers(d) != 0) return finish(c, RESULT_NO_MEMORY);
            type = PARSE_VOL;
        }
        if (type == PARSE_VOL) {
            if (!stats) continue;
            stats->output_type = STATS_VOL;
            stats->reserved = 0;
            stats->data.vol = {d->layer.width, d->layer.height, d->layer.aspect_ratio_info, d->layer.par_width,
                               d->layer.par_height};
            return finish(c, int(bit_buffer_bytes_consumed(&c.reader, false)));
        }
        if (!decoder_has_pictures(d)) continue;
        if (d->frame_count == 0 && type != CODING_TYPE_I) continue;

        switch (type) {
        case CODING_TYPE_I:
            decoder_decode_i_vop(d, &c.reader);
            finish_reference(c, type);
            break;
        case CODING_TYPE_P:
        case CODING_TYPE_S:
            decoder_decode_p_vop(d, &c.reader);
            finish_reference(c, type);
            break;
        case CODING_TYPE_B:
            decode_b_vop(c);
            break;
        default: // not coded
            if (d->layer.packed_bitstream) {
                if (!d->stream.assume_low_delay) goto end_of_call;
                deliver_reference(c);
                break;
            }
            planar_image_copy(&d->current, &d->reference[0], d->padded_width, uint32_t(d->layer.height));
            finish_reference(c, type);
            break;
        }
        if (d->stream.assume_low_delay && d->layer.packed_bitstream && !c.delivered && !second_vop) {
            second_vop = true;
            continue;
        }
        break;
    }
end_of_call:
    if (d->stream.assume_low_delay && !c.delivered) {
        if (d->layer.packed_bitstream && c.reference_decoded) {
            deliver_reference(c);
        } else if (decoder_has_pictures(d)) {
            planar_image_fill(&d->current, d->layer.width, d->layer.height, int(d->padded_width), 0, 128, 128);
            clear_film_noise_if_suppressed(c);
            export_picture(c, &d->current);
            write_picture_report(c, STATS_NOTHING, nullptr);
        }
    }
    return finish(c, int(bit_buffer_bytes_consumed(&c.reader, true)));
}

} // namespace qelt
