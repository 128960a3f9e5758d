// The decoder's header parser.
#include "bitstream/stream_headers.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "bitstream/header_fields.h"
#include "bitstream/start_codes.h"
#include "bitstream/vlc_tables.h"
#include "core/quant_matrix.h"

namespace qelt {

using header_fields::skip;

namespace {

uint32_t get(BitBuffer *b, uint32_t n) { return bit_buffer_get(b, n); }

enum Shape { SHAPE_RECTANGULAR = 0, SHAPE_BINARY = 1, SHAPE_BINARY_ONLY = 2, SHAPE_GRAYSCALE = 3 };

// Version 1 layers code this in one bit, so only the first two values can occur there. A two-bit 3
// matches no mode and reads no sprite fields.
enum SpriteMode { SPRITE_NONE = 0, SPRITE_STATIC = 1, SPRITE_GMC = 2 };

// ---- User-data signatures ----

bool is_scan_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Matches text against a format of literal characters, %d (white space,
// optional sign, digits; saturated to int) and %c, counting conversions the
// way a formatted scan does: the count made before the first mismatch.
int scan_signature(const char *text, const char *format, int *numbers, char *character) {
    int conversions = 0;
    for (const char *f = format; *f; ++f) {
        if (*f != '%') {
            if (*text != *f) return conversions;
            ++text;
            continue;
        }
        // A conversion letter other than c is taken as a number.
        if (*++f == 'c') {
            if (!*text) return conversions;
            *character = *text++;
        } else {
            while (is_scan_space(*text)) ++text;
            bool negative = *text == '-';
            if (*text == '-' || *text == '+') ++text;
            // A sign without digits is a mismatch too, and nothing is stored for that conversion.
            if (*text < '0' || *text > '9') return conversions;
            long long v = 0;
            // Stopping at INT_MAX + 1 keeps long digit strings from overflowing and still lets a
            // negative number reach INT_MIN exactly.
            for (; *text >= '0' && *text <= '9'; ++text) v = std::min(v * 10 + (*text - '0'), (long long)INT_MAX + 1);
            if (negative) v = -v;
            *numbers++ = int(std::clamp(v, (long long)INT_MIN, (long long)INT_MAX));
        }
        ++conversions;
    }
    return conversions;
}

// The text must end in a zero byte, because the scans stop there and do not look at length. Fields
// whose signature does not match keep their values.
void match_signatures(LayerHeader *layer, const char *text, size_t length) {
    int numbers[2];
    char character = 0;
    if (length >= 4 && !std::memcmp(text, "Qelt", 4)) {
        bool flat_content = text[length - 1] == 'C';
        // For text ending "50C" the number is 50 and flat_content is set. The count is already 1
        // after the number, so a mismatch behind it does not reject the build.
        if (scan_signature(text, flat_content ? "Qelt%dC" : "Qelt%d", numbers, &character) >= 1)
            layer->encoder_build = numbers[0];
        if (flat_content) layer->flat_content = 1;
    }
    int found = scan_signature(text, "DivX%dBuild%d%c", numbers, &character);
    // The first format stops after one conversion on a text like "503b1393p" behind the name,
    // because 'b' is not "Build"; this one then makes all three: 503, 1393 and 'p'.
    if (found < 2) found = scan_signature(text, "DivX%db%d%c", numbers, &character);
    if (found >= 2) {
        layer->compat_signature = 1;
        // A matching signature without the trailing 'p' clears the flag again, since %c accepts
        // other characters as well.
        layer->packed_bitstream = found == 3 && character == 'p';
    }
}

// The text up to the zero byte that ends it (left unread: it may begin the
// next start code), at most 255 bytes.
void read_user_data(BitBuffer *b, LayerHeader *layer) {
    // Zero filling and the limit of 255 bytes keep the text terminated. The rest of a longer text
    // is passed over bytewise by the start code search.
    char text[256] = {};
    size_t length = 0;
    while (length < sizeof text - 1 && bit_buffer_show(b, 8)) text[length++] = char(get(b, 8));
    match_signatures(layer, text, length);
}

// ---- Visual object ----

int parse_visual_object(BitBuffer *b, LayerHeader *layer) {
    // The version read here is the default for the layers that follow; parse_vol replaces it
    // locally when a layer carries its own.
    if (get(b, 1)) {
        layer->visual_object_verid = int32_t(get(b, 4));
        skip(b, 3);
    } else {
        layer->visual_object_verid = 1;
    }
    if (get(b, 4) != 1) return PARSE_FAIL; // not a video object
    if (get(b, 1)) {                       // video_signal_type
        skip(b, 4);
        if (get(b, 1)) skip(b, 24);
    }
    return 0;
}

// ---- Video object layer ----

struct FlagGroup {
    // A group is a run of consecutive indices into complexity_estimation_flags, so the constants
    // below depend on the order of the COMPLEXITY_ values.
    int first, count;
};
// In stream order: shape, texture set 1, texture set 2, motion compensation, version 2.
constexpr FlagGroup SHAPE_FLAGS = {COMPLEXITY_OPAQUE, 6};
constexpr FlagGroup TEXTURE1_FLAGS = {COMPLEXITY_INTRA_BLOCKS, 4};
constexpr FlagGroup TEXTURE2_FLAGS = {COMPLEXITY_DCT_COEFS, 4};
constexpr FlagGroup MOTION_FLAGS = {COMPLEXITY_APM, 6};
constexpr FlagGroup VERSION2_FLAGS = {COMPLEXITY_SADCT, 2};

// A group's disable bit, then its flags; a disabled group has none set.
void read_flag_group(BitBuffer *b, LayerHeader *layer, FlagGroup g) {
    // The bit is a disable bit, hence the negation. When it is set no flag bits follow, and the
    // flags are zeroed without reading.
    bool enabled = !get(b, 1);
    for (int i = g.first; i < g.first + g.count; ++i)
        layer->complexity_estimation_flags[i] = enabled ? int32_t(get(b, 1)) : 0;
}

// Reads nothing from the stream; it keeps flags of an earlier layer from making a VOP skip
// counters that it does not have.
void clear_flag_group(LayerHeader *layer, FlagGroup g) {
    for (int i = g.first; i < g.first + g.count; ++i) layer->complexity_estimation_flags[i] = 0;
}

void read_complexity_estimation_header(BitBuffer *b, LayerHeader *layer) {
    layer->estimation_method = int32_t(get(b, 2));
    // Methods 2 and 3 leave the flags as they were. skip_vop_complexity_estimation makes the same
    // test, so those old flags are not used.
    if (layer->estimation_method > 1) return;
    read_flag_group(b, layer, SHAPE_FLAGS);
    read_flag_group(b, layer, TEXTURE1_FLAGS);
    skip(b, 1);
    read_flag_group(b, layer, TEXTURE2_FLAGS);
    read_flag_group(b, layer, MOTION_FLAGS);
    skip(b, 1);
    if (layer->estimation_method == 1) read_flag_group(b, layer, VERSION2_FLAGS);
    else clear_flag_group(layer, VERSION2_FLAGS);
}

// Up to 64 weights in zigzag order; a 0 ends the list and the last weight
// fills the rest. false when the first weight is 0 (no usable matrix).
bool read_matrix(BitBuffer *b, uint8_t weights[64]) {
    // Stays 0 until a weight is stored, so it serves both as the fill value and as the test for an
    // empty list. The bytes 8, 17, 0 give 8 at zigzag position 0 and 17 at positions 1 to 63.
    uint8_t previous = 0;
    int k = 0;
    for (; k < 64; ++k) {
        uint8_t v = uint8_t(get(b, 8));
        if (!v) break;
        weights[SCAN_ORDERS[0][k]] = previous = v;
    }
    // After a full list k is 64 and nothing is filled; no terminating zero is read in that case.
    for (int i = k; i < 64; ++i) weights[SCAN_ORDERS[0][i]] = previous;
    return previous != 0;
}

void read_matrices(BitBuffer *b, QuantMatrixSet *set) {
    uint8_t weights[64];
    // The list is read only when its load bit is set. An empty list still consumes its zero byte
    // and then falls back to the default, so a matrix of an earlier layer does not survive.
    bool custom = get(b, 1) && read_matrix(b, weights);
    quant_matrix_load_intra(set, custom ? weights : quant_matrix_default_intra());
    custom = get(b, 1) && read_matrix(b, weights);
    quant_matrix_load_inter(set, custom ? weights : quant_matrix_default_inter());
}

// The flag makes parse_vop fail for the VOPs that follow until accept_layer clears it. Other layer
// fields may already hold values of the refused header.
int refuse_layer(StreamState *state) {
    state->layer_refused = 1;
    return PARSE_FAIL;
}

// The size is stored only here, so a header refused after its size fields leaves the previous
// width and height in place.
int accept_layer(LayerHeader *layer, StreamState *state, int result, int32_t width, int32_t height) {
    state->layer_refused = 0;
    layer->width = width;
    layer->height = height;
    return result;
}

// After the start code.
int parse_vol(BitBuffer *b, LayerHeader *layer, StreamState *state) {
    skip(b, 1); // random_accessible_vol
    layer->object_type = int32_t(get(b, 8));
    // The version decides which later fields exist and how wide they are, so it has to be settled
    // before them.
    int32_t verid = layer->visual_object_verid;
    if (get(b, 1)) {
        verid = int32_t(get(b, 4));
        skip(b, 3);
    }
    layer->aspect_ratio_info = int32_t(get(b, 4));
    if (layer->aspect_ratio_info == 15) {
        layer->par_width = int32_t(get(b, 8));
        layer->par_height = int32_t(get(b, 8));
    }
    if (get(b, 1)) { // vol_control_parameters
        skip(b, 2);  // chroma_format
        layer->low_delay = int32_t(get(b, 1));
        // The whole group is 79 bits with its marker bits and is passed in one step.
        if (get(b, 1)) skip(b, 79); // vbv_parameters
    } else {
        // Without control parameters the stream does not say, so the value preset in the state is
        // taken.
        layer->low_delay = state->assume_low_delay;
    }
    layer->layer_shape = int32_t(get(b, 2));
    if (layer->layer_shape == SHAPE_GRAYSCALE && verid != 1) skip(b, 4);

    skip(b, 1);
    layer->time_increment_resolution = int32_t(get(b, 16));
    uint32_t resolution = uint32_t(layer->time_increment_resolution);
    // Bits needed for 0..resolution - 1, at least one: 25 gives 5 bits (for 24), and 1 gives 1.
    // Resolution 0 is handled apart because the subtraction would wrap.
    layer->time_increment_bits = resolution ? int32_t(std::max(significant_bits(resolution - 1), 1u)) : 1;
    skip(b, 1);
    // This field has the width just computed, as do the time increments of the VOPs.
    layer->fixed_vop_time_increment = get(b, 1) ? int32_t(get(b, uint32_t(layer->time_increment_bits))) : 0;

    // A binary-only layer ends here: it has no size or texture fields, keeps the previous size and
    // does not report a new one.
    if (layer->layer_shape == SHAPE_BINARY_ONLY) {
        if (verid != 1) {
            layer->scalability = int8_t(get(b, 1));
            if (layer->scalability) {
                skip(b, 4 + 4 * 5);
                return refuse_layer(state);
            }
        }
        layer->resync_marker_disable = int32_t(get(b, 1));
        return accept_layer(layer, state, PARSE_VOL, layer->width, layer->height);
    }

    // Only a rectangular layer carries a size; the other shapes keep the one already stored.
    int32_t width = layer->width, height = layer->height;
    int result = PARSE_VOL;
    if (layer->layer_shape == SHAPE_RECTANGULAR) {
        skip(b, 1);
        width = int32_t(get(b, 13));
        skip(b, 1);
        height = int32_t(get(b, 13));
        skip(b, 1);
        if (!width || !height) return refuse_layer(state);
        if (width != layer->width || height != layer->height) {
            // With a fixed size a layer of the same size is still accepted; otherwise the
            // different result tells the caller that the dimensions changed.
            if (state->size_fixed) return refuse_layer(state);
            result = PARSE_VOL_NEW_SIZE;
        }
    }

    layer->interlaced = int32_t(get(b, 1));
    skip(b, 1); // obmc_disable
    // One bit for version 1, two for later ones; the wrong width would shift every field after it.
    layer->sprite_enable = int32_t(get(b, verid == 1 ? 1 : 2));
    if (layer->sprite_enable == SPRITE_STATIC || layer->sprite_enable == SPRITE_GMC) {
        // Four fields of 13 bits, each with a marker bit.
        if (layer->sprite_enable == SPRITE_STATIC) skip(b, 4 * 14); // sprite size and position
        layer->no_of_sprite_warping_points = int32_t(get(b, 6));
        layer->sprite_warping_accuracy = int32_t(get(b, 2));
        layer->sprite_brightness_change = int32_t(get(b, 1));
        if (layer->sprite_enable == SPRITE_STATIC) skip(b, 1); // low_latency_sprite_enable
    }
    if (verid != 1 && layer->layer_shape != SHAPE_RECTANGULAR) skip(b, 1); // sadct_disable

    if (get(b, 1)) { // not_8_bit
        // Width in bits of the quantiser in each VOP header, where parse_vop hands it to
        // read_quant; 5 when the layer does not give one.
        layer->quant_precision = int32_t(get(b, 4));
        skip(b, 4);
    } else {
        layer->quant_precision = 5;
    }
    if (layer->layer_shape == SHAPE_GRAYSCALE) skip(b, 3);

    layer->quant_type = int32_t(get(b, 1));
    // With quant_type 0 the matrix set is left untouched.
    if (layer->quant_type) {
        read_matrices(b, layer->quant_matrices);
        if (layer->layer_shape == SHAPE_GRAYSCALE) return refuse_layer(state);
    }
    layer->quarter_sample = verid != 1 ? int32_t(get(b, 1)) : 0;

    layer->complexity_estimation_disable = int32_t(get(b, 1));
    // When estimation is disabled the old flags remain, but parse_vop checks the disable field
    // before it uses them.
    if (!layer->complexity_estimation_disable) read_complexity_estimation_header(b, layer);

    layer->resync_marker_disable = int32_t(get(b, 1));
    // The second bit is present only when the first is set; neither is kept.
    if (get(b, 1)) skip(b, 1); // data_partitioned, reversible_vlc

    if (verid != 1) {
        layer->newpred_enable = int32_t(get(b, 1));
        if (layer->newpred_enable) skip(b, 3);
        layer->reduced_resolution_vop_enable = int32_t(get(b, 1));
    } else {
        // Version 1 has no such bits. Both must be reset, because parse_vop reads extra fields
        // when they are set.
        layer->newpred_enable = 0;
        layer->reduced_resolution_vop_enable = 0;
    }

    layer->scalability = int8_t(get(b, 1));
    if (layer->scalability) {
        skip(b, 1 + 4 + 1 + 4 * 5 + 1);
        if (layer->layer_shape == SHAPE_BINARY) skip(b, 2 + 4 * 5);
        return refuse_layer(state);
    }
    return accept_layer(layer, state, result, width, height);
}

// ---- VOP ----

// The complexity counters of each coding type, in stream order.
constexpr int8_t I_VOP_COUNTERS[] = {
    COMPLEXITY_OPAQUE, COMPLEXITY_TRANSPARENT, COMPLEXITY_INTRA_CAE, COMPLEXITY_INTER_CAE,
    COMPLEXITY_NO_UPDATE, COMPLEXITY_UPSAMPLING, COMPLEXITY_INTRA_BLOCKS, COMPLEXITY_NOT_CODED_BLOCKS,
    COMPLEXITY_DCT_COEFS, COMPLEXITY_DCT_LINES, COMPLEXITY_VLC_SYMBOLS, COMPLEXITY_VLC_BITS,
    COMPLEXITY_SADCT, -1,
};
// P- and B-VOPs; interpolate_mc_q is counted in B-VOPs only.
constexpr int8_t INTER_VOP_COUNTERS[] = {
    COMPLEXITY_OPAQUE, COMPLEXITY_TRANSPARENT, COMPLEXITY_INTRA_CAE, COMPLEXITY_INTER_CAE,
    COMPLEXITY_NO_UPDATE, COMPLEXITY_UPSAMPLING, COMPLEXITY_INTRA_BLOCKS, COMPLEXITY_NOT_CODED_BLOCKS,
    COMPLEXITY_DCT_COEFS, COMPLEXITY_DCT_LINES, COMPLEXITY_VLC_SYMBOLS, COMPLEXITY_VLC_BITS,
    COMPLEXITY_INTER_BLOCKS, COMPLEXITY_INTER4V_BLOCKS, COMPLEXITY_APM, COMPLEXITY_NPM,
    COMPLEXITY_INTERPOLATE_MC_Q, COMPLEXITY_FORW_BACK_MC_Q, COMPLEXITY_HALFPEL2, COMPLEXITY_HALFPEL4,
    COMPLEXITY_SADCT, COMPLEXITY_QUARTERPEL, -1,
};
// In each list -1 ends the walk. Every flagged counter takes eight bits, so which entries a list
// holds decides the distance skipped, not their order.
constexpr int8_t STATIC_S_VOP_COUNTERS[] = {
    COMPLEXITY_INTRA_BLOCKS, COMPLEXITY_NOT_CODED_BLOCKS, COMPLEXITY_DCT_COEFS, COMPLEXITY_DCT_LINES,
    COMPLEXITY_VLC_SYMBOLS, COMPLEXITY_VLC_BITS, COMPLEXITY_INTER_BLOCKS, COMPLEXITY_INTER4V_BLOCKS,
    COMPLEXITY_APM, COMPLEXITY_NPM, COMPLEXITY_FORW_BACK_MC_Q, COMPLEXITY_HALFPEL2,
    COMPLEXITY_HALFPEL4, COMPLEXITY_INTERPOLATE_MC_Q, -1,
};

// One sprite-trajectory coordinate: length class, value bits, marker.
bool read_warp_value(BitBuffer *b, int32_t *value) {
    int n = read_warp_length_code(b);
    // No length code matched: nothing was consumed and the value is not written.
    if (n < 0) return false;
    // A leading 1 bit means positive, a leading 0 the complement of the magnitude: with n = 3, 101
    // is 5 and 010 is -(2 ^ 7) = -5. Length 0 is tested first because the shift by n - 1 would be
    // invalid.
    uint32_t v = get(b, uint32_t(n));
    *value = n == 0 || (v >> (n - 1)) ? int32_t(v) : -int32_t(v ^ ((1u << n) - 1));
    skip(b, 1);
    return true;
}

// VOP times in 64 bits, trd and trb in 32 bits, wrapping where the stream
// makes them overflow.
void update_vop_times(StreamState *t, int32_t time_increment_resolution, int coding_type, uint64_t seconds,
                      uint32_t increment) {
    // The sums are made in unsigned types because signed overflow is undefined, while these wrap.
    uint64_t resolution = uint64_t(int64_t(time_increment_resolution));
    // A B-VOP counts from the time base before the latest reference, which is decoded first but
    // shown later. It leaves the time bases and the reference time alone.
    if (coding_type == CODING_TYPE_B) {
        t->vop_time = int64_t((uint64_t(t->previous_modulo_seconds) + seconds) * resolution + increment);
        // The distance from the earlier reference. With references at ticks 0 and 3, trd is 3, and
        // a B-VOP at tick 1 gets 3 + (1 - 3) = 1.
        t->trb = int32_t(uint32_t(t->trd) + uint32_t(uint64_t(t->vop_time) - uint64_t(t->last_reference_time)));
        return;
    }
    // The old base must be saved before the seconds are added, and trd taken below before
    // last_reference_time is replaced.
    t->previous_modulo_seconds = t->modulo_seconds;
    t->modulo_seconds = int64_t(uint64_t(t->modulo_seconds) + seconds);
    t->vop_time = int64_t(uint64_t(t->modulo_seconds) * resolution + increment);
    t->trd = int32_t(uint32_t(uint64_t(t->vop_time) - uint64_t(t->last_reference_time)));
    t->last_reference_time = t->vop_time;
}

// After the start code: the time code (hours, minutes, marker, seconds)
// becomes the time base that the next VOP's modulo_time_base counts from;
// closed_gov and broken_link are skipped.
void read_gov_time_code(BitBuffer *b, StreamState *state) {
    const int64_t hours = get(b, 5), minutes = get(b, 6);
    skip(b, 1);
    const int64_t seconds = get(b, 6);
    skip(b, 2);
    // 1:02:03 gives 3723. Both bases are set, so a B-VOP straight after the group counts from it
    // as well. The last reference time is not changed.
    state->modulo_seconds = state->previous_modulo_seconds = (hours * 60 + minutes) * 60 + seconds;
}

// After the start code.
int parse_vop(BitBuffer *b, const LayerHeader *layer, StreamState *state, VopHeader *vop) {
    if (state->layer_refused) return PARSE_FAIL;
    // Cleared before the first field is read, so no warp points of an earlier VOP remain on any
    // later return.
    vop->sprite_point_count = 0;
    for (WarpPoint &p : vop->sprite_points) p = {0, 0};

    int type = int(get(b, 2));
    uint64_t seconds = header_fields::read_modulo_time_base(b);
    skip(b, 1);
    uint32_t increment = get(b, uint32_t(layer->time_increment_bits));
    skip(b, 1);
    // Done before vop_coded is read, so a VOP that is not coded still advances the clock.
    update_vop_times(state, layer->time_increment_resolution, type, seconds, increment);
    vop->coding_type = type;
    // Only this stored copy is capped; the times above used the full count.
    vop->modulo_time_base = int32_t(std::min<uint64_t>(seconds, INT32_MAX));
    vop->time_increment = int32_t(increment);

    vop->vop_coded = int32_t(get(b, 1));
    // The remaining fields, such as quant and the fcodes, keep their values from an earlier VOP.
    if (!vop->vop_coded) return CODING_TYPE_NOT_CODED;
    if (layer->newpred_enable) header_fields::skip_newpred_fields(b, layer->time_increment_bits);

    int shape = layer->layer_shape;
    // VOPs without this bit keep the rounding_type already in the header.
    if (shape != SHAPE_BINARY_ONLY &&
        (type == CODING_TYPE_P || (type == CODING_TYPE_S && layer->sprite_enable == SPRITE_GMC)))
        vop->rounding_type = int32_t(get(b, 1));
    if (layer->reduced_resolution_vop_enable && shape == SHAPE_RECTANGULAR &&
        (type == CODING_TYPE_I || type == CODING_TYPE_P))
        skip(b, 1);
    if (shape != SHAPE_RECTANGULAR) {
        // An I-VOP of a static sprite carries no geometry of its own.
        if (!(layer->sprite_enable == SPRITE_STATIC && type == CODING_TYPE_I)) header_fields::skip_vop_geometry(b);
        skip(b, 1); // change_conv_ratio_disable
        if (get(b, 1)) skip(b, 8); // vop_constant_alpha
    }
    if (shape != SHAPE_BINARY_ONLY) {
        if (!layer->complexity_estimation_disable) skip_vop_complexity_estimation(b, layer, type);
        vop->intra_dc_threshold = INTRA_DC_THRESHOLDS[get(b, 3)];
        // Reset first, because a progressive layer sends neither bit and must not inherit them.
        vop->top_field_first = 0;
        vop->alternate_vertical_scan = 0;
        if (layer->interlaced) {
            vop->top_field_first = int32_t(get(b, 1));
            vop->alternate_vertical_scan = int32_t(get(b, 1));
        }
    }
    if ((layer->sprite_enable == SPRITE_STATIC || layer->sprite_enable == SPRITE_GMC) && type == CODING_TYPE_S) {
        // All points are read, even those beyond MAX_SPRITE_POINTS, so that the position is right
        // for the quantiser; only the first ones are stored.
        for (int i = 0; i < layer->no_of_sprite_warping_points; ++i) {
            WarpPoint p;
            if (!read_warp_value(b, &p.du) || !read_warp_value(b, &p.dv)) return PARSE_FAIL;
            if (i < MAX_SPRITE_POINTS) vop->sprite_points[i] = p;
        }
        // Set after all points were read, so a failure in the loop leaves the count at 0.
        vop->sprite_point_count = std::clamp(layer->no_of_sprite_warping_points, 0, MAX_SPRITE_POINTS);
    }
    vop->quant = header_fields::read_quant(b, layer->quant_precision);
    // An I-VOP leaves both fcodes as they were, and only a B-VOP replaces the backward one.
    if (type != CODING_TYPE_I) vop->fcode_forward = header_fields::read_fcode(b);
    if (type == CODING_TYPE_B) vop->fcode_backward = header_fields::read_fcode(b);
    if (!layer->scalability && shape != SHAPE_RECTANGULAR && type != CODING_TYPE_I) skip(b, 1);
    return type;
}

// A 32-bit start code must still fit from the current byte on: with 10 bytes, byte 6 passes and
// byte 7 does not.
bool data_left(const BitBuffer *b) { return bit_buffer_position(b) / 8 + 4 <= b->byte_length; }

} // namespace

void layer_header_init(LayerHeader *layer, QuantMatrixSet *matrices) {
    *layer = {};
    // These defaults serve streams that lack the headers which set them. The matrix pointer is
    // kept, not copied, so the set must outlive the layer; this function does not load it.
    layer->time_increment_resolution = 1;
    layer->visual_object_verid = 1;
    layer->encoder_build = ENCODER_BUILD_UNKNOWN;
    layer->quant_matrices = matrices;
}

void skip_vop_complexity_estimation(BitBuffer *buffer, const LayerHeader *layer, int coding_type) {
    // Such a method has no flags read from the stream, so there is nothing to skip.
    if (layer->estimation_method >= 2) return;
    const int8_t *counters = nullptr;
    switch (coding_type) {
    case CODING_TYPE_I: counters = I_VOP_COUNTERS; break;
    case CODING_TYPE_P:
    case CODING_TYPE_B: counters = INTER_VOP_COUNTERS; break;
    default:
        // Among sprite VOPs only those of a static sprite have counters to skip here.
        if (layer->sprite_enable != SPRITE_STATIC) return;
        counters = STATIC_S_VOP_COUNTERS;
    }
    // The inter list serves both P- and B-VOPs, so the interpolate entry is passed over in P-VOPs
    // even when its flag is set.
    for (; *counters >= 0; ++counters)
        if (layer->complexity_estimation_flags[*counters] &&
            (*counters != COMPLEXITY_INTERPOLATE_MC_Q || coding_type != CODING_TYPE_P))
            skip(buffer, 8);
}

// The index of the matching code is the number of value bits that read_warp_value reads next.
int read_warp_length_code(BitBuffer *buffer) {
    for (int k = 0; k < int(WARP_LENGTH_CODES.size()); ++k) {
        const VlcCode &c = WARP_LENGTH_CODES[size_t(k)];
        if (bit_buffer_show(buffer, c.length) == c.code) {
            skip(buffer, c.length);
            return k;
        }
    }
    return -1;
}

// Returns at the first layer or VOP header, with the position behind it, so a stream is parsed by
// repeated calls. Other headers only update the layer or state and the search goes on.
int parse_stream_headers(BitBuffer *buffer, LayerHeader *layer, StreamState *state, VopHeader *vop) {
    BitBuffer *b = buffer;
    while (data_left(b)) {
        bit_buffer_byte_align(b);
        uint32_t code = bit_buffer_show(b, 32);
        // Not a start code: the search moves on by one byte. For 00 00 00 01 B6 the first look
        // gives 0x00000001, the second 0x000001B6.
        if (code < VIDEO_OBJECT_FIRST || code > VOP) {
            skip(b, 8);
            continue;
        }
        if (code <= VIDEO_OBJECT_LAST) {
            skip(b, 32);
        } else if (code <= VIDEO_OBJECT_LAYER_LAST) {
            // Taken before the code is skipped, so that it marks the start code and not the first
            // field behind it.
            state->layer_header_start = bit_buffer_bytes_used(b);
            skip(b, 32);
            return parse_vol(b, layer, state);
        } else if (code == VISUAL_OBJECT_SEQUENCE) {
            skip(b, 32);
            layer->profile_level = int32_t(get(b, 8));
        } else if (code == VISUAL_OBJECT_SEQUENCE_END) {
            // The end code does not stop the search; headers of a following sequence in the same
            // buffer are still read.
            skip(b, 32);
        } else if (code == USER_DATA) {
            skip(b, 32);
            read_user_data(b, layer);
        } else if (code == GROUP_OF_VOP) {
            skip(b, 32);
            read_gov_time_code(b, state);
        } else if (code == VISUAL_OBJECT) {
            skip(b, 32);
            if (parse_visual_object(b, layer) == PARSE_FAIL) return PARSE_FAIL;
        } else if (code == VOP) {
            skip(b, 32);
            return parse_vop(b, layer, state, vop);
        } else {
            // Codes inside the range without a branch above, such as 0x1B4, are stepped over
            // bytewise and their contents searched like other data.
            skip(b, 8);
        }
    }
    // Running out of data gives the same result as a header that cannot be used.
    return PARSE_FAIL;
}

} // namespace qelt
