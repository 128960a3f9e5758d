// The layer and VOP header records of the encoder's stream, derived from the
// instance's settings and the frame being written.
#include <algorithm>
#include <bit>

#include "bitstream/stream_writer.h"
#include "encoder/encoder.h"

namespace qelt {

// Turns the instance's settings and the state of one frame into header records, which the stream
// writer then serialises. The layer record depends mostly on the instance, the VOP record on the
// frame alone plus the caller's coded flag and quantiser. Both writing functions build their
// records on the stack at each call, so a changed setting shows in the next header. The time
// fields stored by encoder_set_vop_time_fields are copied into the VOP record, so they must be set
// first.
void encoder_layer_header(const EncoderInstance *in, const EncoderFrame *frame, LayerHeader *out) {
    const uint32_t flags = in->layer_flags;
    // In MPEG-4 Visual the quarter-sample bit and the GMC sprite mode exist only in layer headers
    // with a verid other than 1, so either tool forces 2.
    const bool verid2 = flags & (LAYER_FLAG_QUARTER_PEL | LAYER_FLAG_GMC);
    const bool advanced = (flags & (LAYER_FLAG_MPEG_QUANT | LAYER_FLAG_QUARTER_PEL | LAYER_FLAG_GMC |
                                    LAYER_FLAG_INTERLACED)) ||
                          in->max_bvop_run > 0;
    *out = {};
    out->object_type = advanced ? OBJECT_TYPE_ADVANCED_SIMPLE : OBJECT_TYPE_SIMPLE;
    out->profile_level = in->profile_level ? in->profile_level : advanced ? 0xF5 : 3;
    out->visual_object_verid = verid2 ? 2 : 1;
    out->layer_shape = 0;
    out->aspect_ratio_info = in->aspect_ratio;
    out->par_width = in->par_width;
    out->par_height = in->par_height;
    out->low_delay = in->max_bvop_run == 0;
    out->time_increment_resolution = in->time_resolution;
    // Bits needed for the largest increment, resolution - 1: a resolution of 25 gives
    // bit_width(24) = 5. A resolution of 1 would give 0, hence the minimum of one bit.
    out->time_increment_bits = std::max(1, int(std::bit_width(uint32_t(in->time_resolution - 1))));
    out->fixed_vop_time_increment = in->frame_duration;
    out->width = in->geometry.width;
    out->height = in->geometry.height;
    out->interlaced = (flags & LAYER_FLAG_INTERLACED) != 0;
    if (flags & LAYER_FLAG_GMC) {
        out->sprite_enable = 2;
        out->no_of_sprite_warping_points = 3;
        out->sprite_warping_accuracy = 3;
    }
    out->quant_precision = 5;
    out->quant_type = (flags & LAYER_FLAG_MPEG_QUANT) != 0;
    out->quant_matrices = in->quant_matrices;
    out->quarter_sample = (flags & LAYER_FLAG_QUARTER_PEL) != 0;
    out->complexity_estimation_disable = 1;
    out->resync_marker_disable = 1;
    out->encoder_build =
        in->stream_flags & STREAM_FLAG_SETTING_IDCT ? QELT_SETTING_IDCT_SIGNATURE_BUILD : QELT_SIGNATURE_BUILD;
    out->flat_content = (frame->picture_flags & PICTURE_FLAG_FLAT_CONTENT) != 0;
    out->compat_signature = (in->stream_flags & STREAM_FLAG_COMPAT_SIGNATURE) != 0;
    // Packing joins B-VOPs to other frames, so the flag has no effect in a stream without them.
    out->packed_bitstream = (in->stream_flags & STREAM_FLAG_PACKED) && in->max_bvop_run > 0;
}

void encoder_vop_header(const EncoderFrame *frame, int coded, int quant, VopHeader *out) {
    *out = {};
    out->coding_type = frame->vop_coding_type;
    out->modulo_time_base = frame->modulo_time_base;
    out->time_increment = frame->time_increment;
    out->vop_coded = coded;
    out->rounding_type = frame->vop_rounding_type;
    out->top_field_first = (frame->picture_flags & PICTURE_FLAG_TOP_FIELD_FIRST) != 0;
    out->alternate_vertical_scan = (frame->picture_flags & PICTURE_FLAG_ALTERNATE_SCAN) != 0;
    if (frame->vop_coding_type == CODING_TYPE_S) {
        out->sprite_point_count = 3;
        for (int i = 0; i < 3; ++i)
            out->sprite_points[i] = frame->warp_points[i];
    }
    out->quant = quant;
    out->fcode_forward = frame->fcode_forward;
    out->fcode_backward = frame->fcode_backward;
}

void encoder_write_stream_headers(BitBuffer *writer, const EncoderInstance *instance, const EncoderFrame *frame) {
    LayerHeader layer;
    encoder_layer_header(instance, frame, &layer);
    write_stream_headers(writer, &layer);
}

void encoder_write_vop_header(BitBuffer *writer, const EncoderInstance *instance, const EncoderFrame *frame,
                              int coded, int quant) {
    LayerHeader layer;
    VopHeader vop;
    encoder_layer_header(instance, frame, &layer);
    encoder_vop_header(frame, coded, quant, &vop);
    write_frame_header(writer, &layer, &vop);
}

void encoder_set_vop_time_fields(const EncoderInstance *instance, EncoderFrame *frame, const EncoderFrame *base) {
    const int64_t r = instance->time_resolution;
    frame->time_increment = int32_t(frame->vop_time % r);
    // Counts the whole seconds crossed since base, not the elapsed time. With r = 25, vop_time 52
    // and base 49, the increment is 2 and the modulo is 2 - 1 = 1, although only three ticks have
    // passed.
    frame->modulo_time_base = int32_t(frame->vop_time / r - base->vop_time / r);
}

} // namespace qelt
