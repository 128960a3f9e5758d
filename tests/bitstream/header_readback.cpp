#include "header_readback.h"

#include <gtest/gtest.h>

#include "bitstream/stream_headers.h"
#include "core/quant_matrix.h"

namespace qelt::test {

namespace {

constexpr int32_t PACKED_UNSEEN = -1; // no compatibility signature read

void fill_layer(const DecoderInstance &d, LayerHeader *l) {
    l->profile_level = NOT_KEPT;
    l->visual_object_verid = NOT_KEPT; // the layer's own verid is not kept
    l->object_type = NOT_KEPT;
    l->layer_shape = d.layer_shape;
    l->aspect_ratio_info = d.aspect_ratio_info;
    l->par_width = d.par_width;
    l->par_height = d.par_height;
    l->low_delay = d.low_delay;
    l->time_increment_resolution = d.time_increment_resolution;
    l->time_increment_bits = d.time_increment_bits;
    l->fixed_vop_time_increment = NOT_KEPT;
    l->width = d.width;
    l->height = d.height;
    l->interlaced = d.interlaced;
    l->sprite_enable = d.sprite_enable;
    l->no_of_sprite_warping_points = d.no_of_sprite_warping_points;
    l->sprite_warping_accuracy = d.sprite_warping_accuracy;
    l->sprite_brightness_change = d.sprite_brightness_change;
    l->quant_precision = d.quant_precision;
    l->quant_type = d.quant_type;
    l->quant_matrices = d.quant_matrices;
    l->quarter_sample = d.quarter_sample;
    l->complexity_estimation_disable = d.complexity_estimation_disable;
    l->resync_marker_disable = NOT_KEPT;
    l->newpred_enable = d.newpred_enable;
    l->reduced_resolution_vop_enable = d.reduced_resolution_vop_enable;
    l->scalability = d.scalability;
    l->encoder_build = d.encoder_build;
    l->flat_content = d.suppress_film_noise;
    l->compat_signature = d.packed_bitstream != PACKED_UNSEEN;
    l->packed_bitstream = d.packed_bitstream == 1;
}

VopHeader vop_from(const DecoderInstance &d, int result, const int (&values)[5], const WarpPoint *points) {
    VopHeader v{};
    const int64_t r = d.time_increment_resolution;
    v.vop_coded = result != CODING_TYPE_NOT_CODED;
    v.coding_type = v.vop_coded ? result : NOT_KEPT;
    // The parser keeps times: a B-VOP counts from the older reference's
    // second, other VOPs move the second on.
    v.modulo_time_base = int32_t(result == CODING_TYPE_B ? d.vop_time / r - d.previous_modulo_seconds
                                                         : d.modulo_seconds - d.previous_modulo_seconds);
    v.time_increment = int32_t(d.vop_time % r);
    v.rounding_type = values[0];
    v.quant = values[1];
    v.fcode_forward = values[2];
    v.fcode_backward = values[3];
    v.intra_dc_threshold = values[4];
    v.top_field_first = d.top_field_first;
    v.alternate_vertical_scan = d.alternate_vertical_scan;
    v.sprite_point_count = result == CODING_TYPE_S ? std::min(d.no_of_sprite_warping_points, MAX_SPRITE_POINTS) : 0;
    for (int i = 0; i < MAX_SPRITE_POINTS; ++i) v.sprite_points[i] = points[i];
    return v;
}

} // namespace

void read_back(const std::vector<uint8_t> &bytes, ReadBack *out) {
    DecoderInstance &d = out->decoder.d;
    d.packed_bitstream = PACKED_UNSEEN;
    BitBuffer b;
    bit_buffer_init(&b, bytes.data(), uint32_t(bytes.size()));
    bool layer_seen = false;
    for (;;) {
        // Values no header writes, so that a field the VOP lacks shows.
        int values[5] = {-9, -9, -9, -9, -9};
        WarpPoint points[MAX_SPRITE_POINTS];
        int result = parse_stream_headers(&b, &d, &values[0], &values[1], &values[2], &values[3], &values[4], points);
        out->results.push_back(result);
        if (result == PARSE_FAIL) {
            if (bit_buffer_bytes_used(&b) + 4 > bytes.size() || out->results.size() > 1000) break;
        } else if (result == PARSE_VOL || result == PARSE_VOL_NEW_SIZE) {
            layer_seen = true;
        } else {
            out->vops.push_back(vop_from(d, result, values, points));
        }
    }
    // The signatures follow the layer header.
    if (layer_seen) fill_layer(d, &out->layer);
}

void expect_same_layer(const LayerHeader &w, const LayerHeader &r) {
#define SAME(field) \
    do {                                                     \
        if (r.field != NOT_KEPT) {                                     \
            EXPECT_EQ(r.field, w.field) << #field;                     \
        }                                                              \
    } while (0)
    SAME(profile_level);
    SAME(visual_object_verid);
    SAME(object_type);
    SAME(layer_shape);
    SAME(aspect_ratio_info);
    if (w.aspect_ratio_info == 15) {
        SAME(par_width);
        SAME(par_height);
    }
    SAME(low_delay);
    SAME(time_increment_resolution);
    SAME(time_increment_bits);
    SAME(fixed_vop_time_increment);
    SAME(width);
    SAME(height);
    SAME(interlaced);
    SAME(sprite_enable);
    if (w.sprite_enable) {
        SAME(no_of_sprite_warping_points);
        SAME(sprite_warping_accuracy);
        SAME(sprite_brightness_change);
    }
    SAME(quant_precision);
    SAME(quant_type);
    SAME(quarter_sample);
    SAME(complexity_estimation_disable);
    SAME(resync_marker_disable);
    SAME(newpred_enable);
    SAME(reduced_resolution_vop_enable);
    SAME(scalability);
    SAME(encoder_build);
    SAME(flat_content);
    SAME(compat_signature);
    SAME(packed_bitstream);
#undef SAME
    if (w.quant_type) {
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(r.quant_matrices->intra_weight[i], w.quant_matrices->intra_weight[i]) << "intra " << i;
            EXPECT_EQ(r.quant_matrices->inter_weight[i], w.quant_matrices->inter_weight[i]) << "inter " << i;
        }
    }
}

void expect_same_vop(const VopHeader &w, const VopHeader &r, const LayerHeader &layer) {
    EXPECT_EQ(r.vop_coded, w.vop_coded);
    EXPECT_EQ(r.modulo_time_base, w.modulo_time_base);
    EXPECT_EQ(r.time_increment, w.time_increment);
    if (!w.vop_coded) return;
    const int type = w.coding_type;
    EXPECT_EQ(r.coding_type, type);
    if (type == CODING_TYPE_P || type == CODING_TYPE_S) {
        EXPECT_EQ(r.rounding_type, w.rounding_type);
    }
    EXPECT_EQ(r.intra_dc_threshold, w.intra_dc_threshold);
    EXPECT_EQ(r.top_field_first, layer.interlaced ? w.top_field_first : 0);
    EXPECT_EQ(r.alternate_vertical_scan, layer.interlaced ? w.alternate_vertical_scan : 0);
    if (type == CODING_TYPE_S) {
        EXPECT_EQ(r.sprite_point_count, w.sprite_point_count);
        for (int i = 0; i < w.sprite_point_count; ++i) {
            EXPECT_EQ(r.sprite_points[i].du, w.sprite_points[i].du) << "point " << i;
            EXPECT_EQ(r.sprite_points[i].dv, w.sprite_points[i].dv) << "point " << i;
        }
    }
    EXPECT_EQ(r.quant, w.quant);
    if (type != CODING_TYPE_I) {
        EXPECT_EQ(r.fcode_forward, w.fcode_forward);
    }
    if (type == CODING_TYPE_B) {
        EXPECT_EQ(r.fcode_backward, w.fcode_backward);
    }
}

} // namespace qelt::test
