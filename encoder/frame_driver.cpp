// The encode operation: the input queue, frame types in display order, held
// B-VOPs and the order of their coding, packed streams, flushes and reports.
// The frames are coded by encode_ivop, encode_pvop and encode_bvop.
#include <algorithm>

#include "core/cpu.h"
#include "encoder/encoder.h"
#include "encoder/motion/frame_type.h"
#include "picture/colour.h"
#include "picture/overlay.h"

namespace qelt {

namespace {

// Turns pictures arriving in display order into VOPs in coding order. A call queues its picture,
// then loops: it writes a held B-VOP if a run is pending, otherwise takes the oldest queued
// picture and settles its type. B pictures are set aside in bvops; an I- or P-VOP is coded at once
// and releases the run before it through bvops_pending. Frame records circulate between
// current_frame, reference_frame and bvops by exchanging pointers, so each step must put back as
// many records as it takes. A call without a picture drains the queue first and then the held
// frames.
struct Call {
    EncoderInstance *in;
    EncoderFrameParams *params;
    EncoderStats *stats;
    BitBuffer writer;
    bool brought_picture;
};

// Leaves the floating-point state usable for the caller after the MMX kernels. The version check
// returns without it because no kernel has run by then.
int finish(int result) {
    clear_mmx_state();
    return result;
}

int queue_size(const EncoderInstance *in) { return in->max_bvop_run + 1; }
bool packed(const EncoderInstance *in) { return in->stream_flags & STREAM_FLAG_PACKED; }
bool keeps_sources(const EncoderInstance *in) { return in->plugin_needs & PLUGIN_WANTS_SOURCE; }

PlanarImage *source_copy(EncoderInstance *in) { return keeps_sources(in) ? &in->source_copy : nullptr; }

// POST_FRAME for a frame that was coded and not reported yet.
void post_frame(Call &c, EncoderFrame *f, PlanarImage *copy) {
    // Several paths may try to report the same frame; the flag lets the first one through and
    // makes the others harmless.
    if (!f->report_due) return;
    f->report_due = 0;
    dispatch_plugins(c.in, f, copy, PLUGIN_OP_POST_FRAME, nullptr, nullptr, c.stats);
}

void label(const EncoderInstance *in, EncoderFrame *f, const char *text, int x, int y) {
    if (f->picture_flags & PICTURE_FLAG_DEBUG_TEXT)
        planar_image_draw_text(&f->picture, in->geometry.padded_width, in->geometry.height, x, y, "%s", text);
}

uint64_t position(const Call &c) { return bit_buffer_position(&c.writer); }

// A held B-VOP's quantiser back on the scale of references; a scale of 0
// keeps it.
int bvop_quant_to_reference(const EncoderInstance *in, int q) {
    if (in->bvop_quant_scale <= 0) return q;
    // Undoes the scaling of bvop_quant, rounding up: with scale 150 and offset 100, a quantiser of
    // 8 gives (800 - 100 + 149) / 150 = 5. The result is not limited to 1..31 here.
    const int64_t v = (int64_t(q) * 100 - in->bvop_quant_offset + in->bvop_quant_scale - 1) / in->bvop_quant_scale;
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The quantiser of a B-VOP: the caller's, or the scaled mean of its own and
// its reference's with the offset; limited to 1..31.
int bvop_quant(const EncoderInstance *in, int given, int q, int reference_q) {
    // With quantisers 4 and 6, scale 150 and offset 100 this gives (10 * 150 / 2 + 100) / 100 = 8.
    // The 64-bit product keeps large settings from overflowing.
    int64_t v = given > 0 ? given
                          : ((int64_t(q) + reference_q) * in->bvop_quant_scale / 2 + in->bvop_quant_offset) / 100;
    if (v == 0) v = 1;
    if (v > 31 || v < 0) v = 31;
    return int(v);
}

void copy_matrix(uint8_t dst[64], const uint8_t *src) {
    for (int i = 0; i < 64; ++i)
        dst[i] = src[i] ? src[i] : 1; // a weight of 0 cannot be coded
}

// Ticks of a frame: the fixed duration, or its record's (at least 1).
int32_t frame_duration_of(const EncoderInstance *in, const EncoderFrameParams &p) {
    return in->frame_duration ? in->frame_duration : std::max(p.duration, 1);
}

// The most bytes the call may write: a frame's bound (two in a packed
// stream) with the most whole seconds, at least 1, from a reference to a
// frame that the call may code against it.
int64_t call_bound(const EncoderInstance *in, bool brings_picture) {
    const int64_t r = in->time_resolution;
    int64_t base, latest;
    if (in->bvops_pending && in->bvop_next < in->bvop_count) {
        // The call codes this held B-VOP alone, against the older reference.
        base = in->reference_frame->vop_time;
        latest = in->bvops[in->bvop_next]->vop_time;
    } else {
        // Everything else is coded against the newest reference: the held
        // B-VOPs and the queued pictures, whose times follow next_vop_time.
        base = latest = in->current_frame->vop_time;
        for (int32_t i = 0; i < in->bvop_count; ++i)
            latest = std::max(latest, in->bvops[i]->vop_time);
        int64_t t = in->next_vop_time;
        for (int32_t i = 0; i < in->input_count; ++i) {
            latest = std::max(latest, t);
            t += frame_duration_of(in, in->input_queue[(in->input_first + i) % queue_size(in)].params);
        }
        if (brings_picture) latest = std::max(latest, t);
    }
    const int64_t seconds = std::max<int64_t>(latest / r - base / r, 1);
    const int64_t frame = 256 + (seconds + 7) / 8 + 1462 * int64_t(in->geometry.mb_columns) * in->geometry.mb_rows;
    return packed(in) ? 2 * frame : frame;
}

int queue_picture(Call &c) {
    EncoderInstance *in = c.in;
    EncoderFrameParams *p = c.params;
    if (!external_planes_present(p->source_picture) || !external_strides_cover(p->source_picture, in->geometry.width))
        return RESULT_BAD_FORMAT;
    if (in->input_count >= queue_size(in)) return RESULT_FAIL;
    InputQueueEntry &e = in->input_queue[in->input_next_free];
    if (planar_image_import(&e.picture, in->geometry.width, in->geometry.height, uint32_t(in->geometry.padded_width),
                            p->source_picture.planes, p->source_picture.strides, p->source_picture.format,
                            (p->layer_flags & LAYER_FLAG_INTERLACED) != 0) != 0)
        return RESULT_BAD_FORMAT;
    if (p->picture_flags & PICTURE_FLAG_CLEAN_CHROMA)
        planar_image_clean_chroma(&e.picture, in->geometry.width, in->geometry.height,
                                  uint32_t(in->geometry.padded_width));
    e.params = *p;
    e.offered = 0;
    if (p->intra_matrix) {
        copy_matrix(e.intra_matrix, p->intra_matrix);
        e.params.intra_matrix = e.intra_matrix;
    }
    if (p->inter_matrix) {
        copy_matrix(e.inter_matrix, p->inter_matrix);
        e.params.inter_matrix = e.inter_matrix;
    }
    in->input_next_free = (in->input_next_free + 1) % queue_size(in);
    ++in->input_count;
    return 0;
}

// The not-coded VOP that follows a packed P-VOP and its B-VOPs.
void write_placeholder(Call &c) {
    EncoderInstance *in = c.in;
    EncoderFrame *f = in->current_frame;
    const uint64_t start = position(c);
    const int32_t modulo = f->modulo_time_base;
    // The reference's own header already carried its elapsed seconds, and repeating them would
    // advance the time base twice. The count is put back after the write.
    f->modulo_time_base = 0;
    encoder_write_vop_header(&c.writer, in, f, 0, f->quantiser);
    f->modulo_time_base = modulo;
    encoder_stuff(&c.writer, false);
    f->frame_bytes += int32_t((position(c) - start) / 8);
    // Reported after frame_bytes has grown, so the placeholder's bytes are counted with the P-VOP
    // it belongs to.
    post_frame(c, f, source_copy(in));
    in->bvop_count = in->bvops_pending = in->bvop_next = 0;
}

// The flush of an empty queue: the last held B-VOP is coded as a P-VOP. A
// packed stream then goes on with the first of the others, as after any
// P-VOP that B-VOPs were held for.
int flush(Call &c) {
    EncoderInstance *in = c.in;
    if (!packed(in) && in->max_bvop_run > 0) post_frame(c, in->current_frame, source_copy(in));
    if (in->bvop_count == 0) return RESULT_NO_MORE_OUTPUT;
    EncoderFrame *old_reference = in->reference_frame;
    in->reference_frame = in->current_frame;
    in->current_frame = in->bvops[in->bvop_count - 1];
    in->bvops[in->bvop_count - 1] = old_reference;
    --in->bvop_count;
    EncoderFrame *f = in->current_frame;
    f->quantiser = bvop_quant_to_reference(in, f->quantiser);
    // B-VOPs may follow it in the same stream: never dropped.
    encode_pvop(in, f, in->reference_frame, true, &c.writer);
    if (!packed(in) || in->bvop_count > 0) in->bvops_pending = 1;
    else post_frame(c, f, source_copy(in));
    return 0;
}

// An automatic type (t outside 1..3) or the forced one, as a coding type.
int frame_type(Call &c, EncoderFrame *f, int t) {
    EncoderInstance *in = c.in;
    if (t < STATS_I || t > STATS_B) {
        if (in->frames_since_intra != 0 && (in->intra_period < 1 || in->frames_since_intra < in->intra_period)) {
            const EncoderFrame *previous = in->bvop_next < in->max_bvop_run ? in->bvops[in->bvop_next] : nullptr;
            t = decide_frame_type(&in->reference_frame->picture, f, in, in->intra_period, in->frames_since_intra,
                                  in->bvop_count, c.params->bvop_sensitivity, previous);
        } else {
            in->frames_since_intra = 0;
            t = CODING_TYPE_I;
        }
    } else {
        t -= 1;
        // Nothing to predict from before the first intra frame.
        if (in->frames_since_intra == 0) t = CODING_TYPE_I;
    }
    encoder_take_layer(f, t == CODING_TYPE_I ? f->layer_flags : in->layer_flags);
    if (t == CODING_TYPE_B && in->bvop_count >= in->max_bvop_run) t = CODING_TYPE_P;
    ++in->frames_since_intra;
    return t;
}

// Takes the oldest queued picture into a frame record; returns its record.
EncoderFrame *take_input(Call &c, EncoderFrameParams *e) {
    EncoderInstance *in = c.in;
    InputQueueEntry &entry = in->input_queue[in->input_first];
    std::swap(in->reference_frame, in->current_frame);
    EncoderFrame *f = in->current_frame;
    planar_image_swap(&f->picture, &entry.picture);
    --in->input_count;
    in->input_first = (in->input_first + 1) % queue_size(in);
    *e = entry.params;
    f->duration = frame_duration_of(in, *e);
    f->frame_number = in->frame_count;
    f->vop_time = in->next_vop_time;
    in->next_vop_time += f->duration;
    ++in->frame_count;
    f->layer_flags = e->layer_flags;
    f->picture_flags = e->picture_flags;
    f->search_flags = e->search_flags;
    f->fcode_forward = f->fcode_backward = in->next_fcode;
    f->repeats_reference = 0;
    f->analysed = 0;
    if (c.params->picture_flags & PICTURE_FLAG_CLEAN_CHROMA)
        planar_image_clean_chroma(&f->picture, in->geometry.width, in->geometry.height,
                                  uint32_t(in->geometry.padded_width));
    return f;
}

// PRE_FRAME for the frame of the queue entry it was taken from: t and q
// are its type and quantiser. A frame is offered once: one that a closed
// group put back takes the answers it had.
void offer_frame(Call &c, EncoderFrame *f, InputQueueEntry &entry, int *t, int *q) {
    PreFrameAnswer &a = entry.answer;
    if (entry.offered) {
        entry.offered = 0;
        f->layer_flags = a.layer_flags;
        f->picture_flags = a.picture_flags;
        f->search_flags = a.search_flags;
    } else {
        a.frame_type = entry.params.frame_type;
        a.quantiser = entry.params.quantiser;
        dispatch_plugins(c.in, f, nullptr, PLUGIN_OP_PRE_FRAME, &a.frame_type, &a.quantiser, nullptr);
        a.layer_flags = f->layer_flags;
        a.picture_flags = f->picture_flags;
        a.search_flags = f->search_flags;
    }
    *t = a.frame_type;
    *q = a.quantiser;
}

// A closed group: the intra frame goes back to the queue and the last held
// B-VOP becomes the P-VOP that ends the group.
EncoderFrame *close_group(Call &c, EncoderFrame *f) {
    EncoderInstance *in = c.in;
    in->next_vop_time -= f->duration;
    --in->frame_count;
    --in->frames_since_intra;
    ++in->input_count;
    in->input_first = (in->input_first + queue_size(in) - 1) % queue_size(in);
    InputQueueEntry &entry = in->input_queue[in->input_first];
    planar_image_swap(&f->picture, &entry.picture);
    entry.offered = 1;
    EncoderFrame *last = in->bvops[in->bvop_count - 1];
    in->bvops[in->bvop_count - 1] = f;
    in->current_frame = last;
    --in->bvop_count;
    label(in, last, "CLOSED GOP BVOP->PVOP", 5, 100);
    last->quantiser = bvop_quant_to_reference(in, last->quantiser);
    return last;
}

} // namespace

int encoder_encode_frame(EncoderInstance *in, EncoderFrameParams *params, EncoderStats *stats) {
    if (!encoder_version_accepted(params->version) || (stats && !encoder_version_accepted(stats->version)))
        return RESULT_BAD_VERSION;
    if (!params->output) return finish(RESULT_FAIL);
    Call c{in, params, stats, {}, false};
    params->coded_flags = 0;
    if (stats) stats->coded_type = STATS_NOTHING;
    const bool brings_picture = (params->source_picture.format & ~PIXFMT_VFLIP) != PIXFMT_NONE;
    if (params->output_size < 0 || (params->output_size > 0 && params->output_size < call_bound(in, brings_picture)))
        return finish(RESULT_FAIL);
    bit_buffer_init(&c.writer, params->output, 0);
    if (brings_picture) {
        const int result = queue_picture(c);
        if (result < 0) return finish(result);
        c.brought_picture = true;
    }

    for (;;) {
        if (in->bvops_pending) {
            if (in->bvop_next < in->bvop_count) {
                EncoderFrame *b = in->bvops[in->bvop_next];
                encode_bvop(in, b, in->reference_frame, in->current_frame, &c.writer);
                post_frame(c, b, keeps_sources(in) ? &in->source_copy_bvop : nullptr);
                ++in->bvop_next;
                break;
            }
            if (packed(in) && in->bvop_count > 0) {
                write_placeholder(c);
                break;
            }
            in->bvop_count = in->bvops_pending = in->bvop_next = 0;
        }
        if (in->input_count == 0) {
            if (c.brought_picture) break;
            const int result = flush(c);
            if (result < 0) return finish(result);
            if (packed(in) && in->bvop_count > 0) continue;
            break;
        }

        EncoderFrameParams e;
        InputQueueEntry &entry = in->input_queue[in->input_first];
        EncoderFrame *f = take_input(c, &e);
        int t, q;
        offer_frame(c, f, entry, &t, &q);
        f->quantiser = q;
        t = frame_type(c, f, t);
        if (f->picture_flags & PICTURE_FLAG_DEBUG_TEXT)
            planar_image_draw_text(&f->picture, in->geometry.padded_width, in->geometry.height, 5, 5,
                                   "%d  st:%lld  if:%d", f->frame_number, (long long)f->vop_time,
                                   in->frames_since_intra);
        if (t == CODING_TYPE_B) {
            label(in, f, "BVOP", 5, 200);
            f->quantiser = bvop_quant(in, e.quantiser, f->quantiser, in->reference_frame->quantiser);
            EncoderFrame *slot = in->bvops[in->bvop_count];
            in->bvops[in->bvop_count++] = f;
            in->current_frame = in->reference_frame;
            in->reference_frame = slot;
            continue;
        }
        if (!packed(in) && in->max_bvop_run > 0) {
            if (f->frame_number == 0) {
                if (stats) stats->coded_type = STATS_NOTHING;
            } else {
                post_frame(c, in->reference_frame, source_copy(in));
            }
        }
        if (t == CODING_TYPE_I && (in->stream_flags & STREAM_FLAG_CLOSED_GOV) && in->bvop_count > 0) {
            f = close_group(c, f);
            t = CODING_TYPE_P;
        }
        if (t == CODING_TYPE_I) {
            label(in, f, "IVOP", 5, 200);
            encode_ivop(in, f, in->reference_frame, e, &c.writer);
            params->coded_flags |= CODED_FLAG_INTRA;
        } else {
            label(in, f, "PVOP", 5, 200);
            if (!encode_pvop(in, f, in->reference_frame, false, &c.writer)) {
                if (packed(in) || in->max_bvop_run == 0) post_frame(c, f, source_copy(in));
                break;
            }
        }
        in->bvops_pending = 1;
        if (packed(in)) {
            if (in->bvop_count > 0) continue;
            post_frame(c, in->current_frame, source_copy(in));
            break;
        }
        if (in->max_bvop_run == 0) post_frame(c, in->current_frame, source_copy(in));
        break;
    }
    return finish(int(bit_buffer_flush(&c.writer)));
}

} // namespace qelt
