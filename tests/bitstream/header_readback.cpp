/*
 * Parses headers produced by the writers and compares the records field by field. read_back
 * collects each parser result, the VOP headers and the final layer record; the two comparison
 * functions then take the written record as the reference. Its values decide which fields are
 * compared, because some are present only for certain layers or VOP types.
 */
#include "header_readback.h"

#include <gtest/gtest.h>

#include "bitstream/stream_headers.h"

namespace qelt::test {

void read_back(const std::vector<uint8_t> &bytes, ReadBack *out) {
    BitBuffer b;
    bit_buffer_init(&b, bytes.data(), uint32_t(bytes.size()));
    bool layer_seen = false;
    for (;;) {
        // Values no header writes, so that a field the VOP lacks shows.
        VopHeader vop{};
        vop.rounding_type = vop.quant = vop.fcode_forward = vop.fcode_backward = vop.intra_dc_threshold = -9;
        vop.top_field_first = vop.alternate_vertical_scan = -9;
        int result = parse_stream_headers(&b, &out->headers.layer, &out->headers.stream, &vop);
        out->results.push_back(result);
        if (result == PARSE_FAIL) {
            // A failure alone does not end the loop, as data may follow it. It ends when fewer
            // than the four bytes of a start code remain: with 20 bytes, once 17 are used. The
            // limit of 1000 results stops a parser that keeps failing without advancing.
            if (bit_buffer_bytes_used(&b) + 4 > bytes.size() || out->results.size() > 1000) break;
        } else if (result == PARSE_VOL || result == PARSE_VOL_NEW_SIZE) {
            layer_seen = true;
        } else {
            // Any result other than a failure or a layer header counts as a VOP.
            out->vops.push_back(vop);
        }
    }
    // The signatures follow the layer header.
    if (layer_seen) {
        // Copied after the loop, so it holds the state left by the last header. The copy shares
        // the quant_matrices pointer with headers, so it must not outlive them.
        out->layer = out->headers.layer;
        out->layer.visual_object_verid = NOT_KEPT; // the layer's own verid is not kept
    }
}

void expect_same_layer(const LayerHeader &w, const LayerHeader &r) {
// Only the read side is tested for NOT_KEPT, and the field's name is printed on a mismatch.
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
    // For other aspect ratio codes the header carries no explicit width and height, so the written
    // record's values have nothing to match.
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
        // The two records point to separate matrix sets, so the weights are compared and not the
        // pointers.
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
    // The header of a VOP that is not coded ends here, so the remaining fields of the record mean
    // nothing.
    if (!w.vop_coded) return;
    const int type = w.coding_type;
    EXPECT_EQ(r.coding_type, type);
    if (type == CODING_TYPE_P || type == CODING_TYPE_S) {
        EXPECT_EQ(r.rounding_type, w.rounding_type);
    }
    EXPECT_EQ(r.intra_dc_threshold, w.intra_dc_threshold);
    // A progressive layer's VOPs carry neither flag. Expecting 0 there shows that the parser
    // replaced the -9 set by read_back.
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
    // I-VOPs have no motion vectors and so no fcode; P and S carry the forward one, B both.
    if (type != CODING_TYPE_I) {
        EXPECT_EQ(r.fcode_forward, w.fcode_forward);
    }
    if (type == CODING_TYPE_B) {
        EXPECT_EQ(r.fcode_backward, w.fcode_backward);
    }
}

} // namespace qelt::test
