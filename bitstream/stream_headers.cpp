// The decoder's header parser.
#include "bitstream/stream_headers.h"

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
        if (*++f == 'c') {
            if (!*text) return conversions;
            *character = *text++;
        } else {
            while (is_scan_space(*text)) ++text;
            bool negative = *text == '-';
            if (*text == '-' || *text == '+') ++text;
            if (*text < '0' || *text > '9') return conversions;
            long long v = 0;
            for (; *text >= '0' && *text <= '9'; ++text) v = std::min(v * 10 + (*text - '0'), (long long)INT_MAX + 1);
            if (negative) v = -v;
            *numbers++ = int(std::clamp(v, (long long)INT_MIN, (long long)INT_MAX));
        }
        ++conversions;
    }
    return conversions;
}

void match_signatures(DecoderInstance *d, const char *text, size_t length) {
    int numbers[2];
    char character = 0;
    if (length >= 4 && !std::memcmp(text, "Qelt", 4)) {
        bool film_noise_off = text[length - 1] == 'C';
        if (scan_signature(text, film_noise_off ? "Qelt%dC" : "Qelt%d", numbers, &character) >= 1)
            d->encoder_build = numbers[0];
        if (film_noise_off) d->suppress_film_noise = 1;
    }
    int found = scan_signature(text, "DivX%dBuild%d%c", numbers, &character);
    if (found < 2) found = scan_signature(text, "DivX%db%d%c", numbers, &character);
    if (found >= 2) d->packed_bitstream = found == 3 && character == 'p';
}

// The text up to the zero byte that ends it (left unread: it may begin the
// next start code), at most 255 bytes.
void read_user_data(BitBuffer *b, DecoderInstance *d) {
    char text[256] = {};
    size_t length = 0;
    while (length < sizeof text - 1 && bit_buffer_show(b, 8)) text[length++] = char(get(b, 8));
    match_signatures(d, text, length);
}

// ---- Visual object ----

int parse_visual_object(BitBuffer *b, DecoderInstance *d) {
    if (get(b, 1)) {
        d->visual_object_verid = int32_t(get(b, 4));
        skip(b, 3);
    } else {
        d->visual_object_verid = 1;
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
    int first, count;
};
// In stream order: shape, texture set 1, texture set 2, motion compensation, version 2.
constexpr FlagGroup SHAPE_FLAGS = {COMPLEXITY_OPAQUE, 6};
constexpr FlagGroup TEXTURE1_FLAGS = {COMPLEXITY_INTRA_BLOCKS, 4};
constexpr FlagGroup TEXTURE2_FLAGS = {COMPLEXITY_DCT_COEFS, 4};
constexpr FlagGroup MOTION_FLAGS = {COMPLEXITY_APM, 6};
constexpr FlagGroup VERSION2_FLAGS = {COMPLEXITY_SADCT, 2};

// A group's disable bit, then its flags; a disabled group has none set.
void read_flag_group(BitBuffer *b, DecoderInstance *d, FlagGroup g) {
    bool enabled = !get(b, 1);
    for (int i = g.first; i < g.first + g.count; ++i)
        d->complexity_estimation_flags[i] = enabled ? int32_t(get(b, 1)) : 0;
}

void clear_flag_group(DecoderInstance *d, FlagGroup g) {
    for (int i = g.first; i < g.first + g.count; ++i) d->complexity_estimation_flags[i] = 0;
}

void read_complexity_estimation_header(BitBuffer *b, DecoderInstance *d) {
    d->estimation_method = int32_t(get(b, 2));
    if (d->estimation_method > 1) return;
    read_flag_group(b, d, SHAPE_FLAGS);
    read_flag_group(b, d, TEXTURE1_FLAGS);
    skip(b, 1);
    read_flag_group(b, d, TEXTURE2_FLAGS);
    read_flag_group(b, d, MOTION_FLAGS);
    skip(b, 1);
    if (d->estimation_method == 1) read_flag_group(b, d, VERSION2_FLAGS);
    else clear_flag_group(d, VERSION2_FLAGS);
}

// Up to 64 weights in zigzag order; a 0 ends the list and the last weight
// fills the rest. false when the first weight is 0 (no usable matrix).
bool read_matrix(BitBuffer *b, uint8_t weights[64]) {
    uint8_t previous = 0;
    int k = 0;
    for (; k < 64; ++k) {
        uint8_t v = uint8_t(get(b, 8));
        if (!v) break;
        weights[SCAN_ORDERS[0][k]] = previous = v;
    }
    for (int i = k; i < 64; ++i) weights[SCAN_ORDERS[0][i]] = previous;
    return previous != 0;
}

void read_matrices(BitBuffer *b, QuantMatrixSet *set) {
    uint8_t weights[64];
    bool custom = get(b, 1) && read_matrix(b, weights);
    quant_matrix_load_intra(set, custom ? weights : quant_matrix_default_intra());
    custom = get(b, 1) && read_matrix(b, weights);
    quant_matrix_load_inter(set, custom ? weights : quant_matrix_default_inter());
}

int refuse_layer(DecoderInstance *d) {
    d->layer_refused = 1;
    return PARSE_FAIL;
}

int accept_layer(DecoderInstance *d, int result, int32_t width, int32_t height) {
    d->layer_refused = 0;
    d->width = width;
    d->height = height;
    return result;
}

// After the start code.
int parse_vol(BitBuffer *b, DecoderInstance *d) {
    skip(b, 1 + 8); // random_accessible_vol, video_object_type_indication
    int32_t verid = d->visual_object_verid;
    if (get(b, 1)) {
        verid = int32_t(get(b, 4));
        skip(b, 3);
    }
    d->aspect_ratio_info = int32_t(get(b, 4));
    if (d->aspect_ratio_info == 15) {
        d->par_width = int32_t(get(b, 8));
        d->par_height = int32_t(get(b, 8));
    }
    if (get(b, 1)) { // vol_control_parameters
        skip(b, 2);  // chroma_format
        d->low_delay = int32_t(get(b, 1));
        if (get(b, 1)) skip(b, 79); // vbv_parameters
    } else {
        d->low_delay = d->assume_low_delay;
    }
    d->layer_shape = int32_t(get(b, 2));
    if (d->layer_shape == SHAPE_GRAYSCALE && verid != 1) skip(b, 4);

    skip(b, 1);
    d->time_increment_resolution = int32_t(get(b, 16));
    uint32_t resolution = uint32_t(d->time_increment_resolution);
    d->time_increment_bits = resolution ? int32_t(std::max(significant_bits(resolution - 1), 1u)) : 1;
    skip(b, 1);
    if (get(b, 1)) skip(b, uint32_t(d->time_increment_bits)); // fixed_vop_time_increment

    if (d->layer_shape == SHAPE_BINARY_ONLY) {
        if (verid != 1) {
            d->scalability = int8_t(get(b, 1));
            if (d->scalability) {
                skip(b, 4 + 4 * 5);
                return refuse_layer(d);
            }
        }
        skip(b, 1); // resync_marker_disable
        return accept_layer(d, PARSE_VOL, d->width, d->height);
    }

    int32_t width = d->width, height = d->height;
    int result = PARSE_VOL;
    if (d->layer_shape == SHAPE_RECTANGULAR) {
        skip(b, 1);
        width = int32_t(get(b, 13));
        skip(b, 1);
        height = int32_t(get(b, 13));
        skip(b, 1);
        if (!width || !height) return refuse_layer(d);
        if (width != d->width || height != d->height) {
            if (d->size_fixed) return refuse_layer(d);
            result = PARSE_VOL_NEW_SIZE;
        }
    }

    d->interlaced = int32_t(get(b, 1));
    skip(b, 1); // obmc_disable
    d->sprite_enable = int32_t(get(b, verid == 1 ? 1 : 2));
    if (d->sprite_enable == SPRITE_STATIC || d->sprite_enable == SPRITE_GMC) {
        if (d->sprite_enable == SPRITE_STATIC) skip(b, 4 * 14); // sprite size and position
        d->no_of_sprite_warping_points = int32_t(get(b, 6));
        d->sprite_warping_accuracy = int32_t(get(b, 2));
        d->sprite_brightness_change = int32_t(get(b, 1));
        if (d->sprite_enable == SPRITE_STATIC) skip(b, 1); // low_latency_sprite_enable
    }
    if (verid != 1 && d->layer_shape != SHAPE_RECTANGULAR) skip(b, 1); // sadct_disable

    if (get(b, 1)) { // not_8_bit
        d->quant_precision = int32_t(get(b, 4));
        skip(b, 4);
    } else {
        d->quant_precision = 5;
    }
    if (d->layer_shape == SHAPE_GRAYSCALE) skip(b, 3);

    d->quant_type = int32_t(get(b, 1));
    if (d->quant_type) {
        read_matrices(b, d->quant_matrices);
        if (d->layer_shape == SHAPE_GRAYSCALE) return refuse_layer(d);
    }
    d->quarter_sample = verid != 1 ? int32_t(get(b, 1)) : 0;

    d->complexity_estimation_disable = int32_t(get(b, 1));
    if (!d->complexity_estimation_disable) read_complexity_estimation_header(b, d);

    skip(b, 1); // resync_marker_disable
    if (get(b, 1)) skip(b, 1); // data_partitioned, reversible_vlc

    if (verid != 1) {
        d->newpred_enable = int32_t(get(b, 1));
        if (d->newpred_enable) skip(b, 3);
        d->reduced_resolution_vop_enable = int32_t(get(b, 1));
    } else {
        d->newpred_enable = 0;
        d->reduced_resolution_vop_enable = 0;
    }

    d->scalability = int8_t(get(b, 1));
    if (d->scalability) {
        skip(b, 1 + 4 + 1 + 4 * 5 + 1);
        if (d->layer_shape == SHAPE_BINARY) skip(b, 2 + 4 * 5);
        return refuse_layer(d);
    }
    return accept_layer(d, result, width, height);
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
constexpr int8_t STATIC_S_VOP_COUNTERS[] = {
    COMPLEXITY_INTRA_BLOCKS, COMPLEXITY_NOT_CODED_BLOCKS, COMPLEXITY_DCT_COEFS, COMPLEXITY_DCT_LINES,
    COMPLEXITY_VLC_SYMBOLS, COMPLEXITY_VLC_BITS, COMPLEXITY_INTER_BLOCKS, COMPLEXITY_INTER4V_BLOCKS,
    COMPLEXITY_APM, COMPLEXITY_NPM, COMPLEXITY_FORW_BACK_MC_Q, COMPLEXITY_HALFPEL2,
    COMPLEXITY_HALFPEL4, COMPLEXITY_INTERPOLATE_MC_Q, -1,
};

// One sprite-trajectory coordinate: length class, value bits, marker.
bool read_warp_value(BitBuffer *b, int32_t *value) {
    int n = read_warp_length_code(b);
    if (n < 0) return false;
    uint32_t v = get(b, uint32_t(n));
    *value = n == 0 || (v >> (n - 1)) ? int32_t(v) : -int32_t(v ^ ((1u << n) - 1));
    skip(b, 1);
    return true;
}

// VOP times in 64 bits, trd and trb in 32 bits, wrapping where the stream
// makes them overflow.
void update_vop_times(DecoderInstance *d, int coding_type, uint64_t seconds, uint32_t increment) {
    uint64_t resolution = uint64_t(int64_t(d->time_increment_resolution));
    if (coding_type == CODING_TYPE_B) {
        d->vop_time = int64_t((uint64_t(d->previous_modulo_seconds) + seconds) * resolution + increment);
        d->trb = int32_t(uint32_t(d->trd) + uint32_t(uint64_t(d->vop_time) - uint64_t(d->last_reference_time)));
        return;
    }
    d->previous_modulo_seconds = d->modulo_seconds;
    d->modulo_seconds = int64_t(uint64_t(d->modulo_seconds) + seconds);
    d->vop_time = int64_t(uint64_t(d->modulo_seconds) * resolution + increment);
    d->trd = int32_t(uint32_t(uint64_t(d->vop_time) - uint64_t(d->last_reference_time)));
    d->last_reference_time = d->vop_time;
}

// After the start code: the time code (hours, minutes, marker, seconds)
// becomes the time base that the next VOP's modulo_time_base counts from;
// closed_gov and broken_link are skipped.
void read_gov_time_code(BitBuffer *b, DecoderInstance *d) {
    const int64_t hours = get(b, 5), minutes = get(b, 6);
    skip(b, 1);
    const int64_t seconds = get(b, 6);
    skip(b, 2);
    d->modulo_seconds = d->previous_modulo_seconds = (hours * 60 + minutes) * 60 + seconds;
}

// After the start code.
int parse_vop(BitBuffer *b, DecoderInstance *d, int *rounding, int *quant, int *fcode_forward,
              int *fcode_backward, int *intra_dc_threshold, WarpPoint *sprite_points) {
    if (d->layer_refused) return PARSE_FAIL;
    for (int i = 0; i < MAX_SPRITE_POINTS; ++i) sprite_points[i] = {0, 0};

    int type = int(get(b, 2));
    uint64_t seconds = header_fields::read_modulo_time_base(b);
    skip(b, 1);
    uint32_t increment = get(b, uint32_t(d->time_increment_bits));
    skip(b, 1);
    update_vop_times(d, type, seconds, increment);

    if (!get(b, 1)) return CODING_TYPE_NOT_CODED;
    if (d->newpred_enable) header_fields::skip_newpred_fields(b, d->time_increment_bits);

    int shape = d->layer_shape;
    if (shape != SHAPE_BINARY_ONLY &&
        (type == CODING_TYPE_P || (type == CODING_TYPE_S && d->sprite_enable == SPRITE_GMC)))
        *rounding = int(get(b, 1));
    if (d->reduced_resolution_vop_enable && shape == SHAPE_RECTANGULAR &&
        (type == CODING_TYPE_I || type == CODING_TYPE_P))
        skip(b, 1);
    if (shape != SHAPE_RECTANGULAR) {
        if (!(d->sprite_enable == SPRITE_STATIC && type == CODING_TYPE_I)) header_fields::skip_vop_geometry(b);
        skip(b, 1); // change_conv_ratio_disable
        if (get(b, 1)) skip(b, 8); // vop_constant_alpha
    }
    if (shape != SHAPE_BINARY_ONLY) {
        if (!d->complexity_estimation_disable) skip_vop_complexity_estimation(b, d, type);
        *intra_dc_threshold = INTRA_DC_THRESHOLDS[get(b, 3)];
        d->top_field_first = 0;
        d->alternate_vertical_scan = 0;
        if (d->interlaced) {
            d->top_field_first = int32_t(get(b, 1));
            d->alternate_vertical_scan = int32_t(get(b, 1));
        }
    }
    if ((d->sprite_enable == SPRITE_STATIC || d->sprite_enable == SPRITE_GMC) && type == CODING_TYPE_S) {
        for (int i = 0; i < d->no_of_sprite_warping_points; ++i) {
            WarpPoint p;
            if (!read_warp_value(b, &p.du) || !read_warp_value(b, &p.dv)) return PARSE_FAIL;
            if (i < MAX_SPRITE_POINTS) sprite_points[i] = p;
        }
    }
    *quant = header_fields::read_quant(b, d->quant_precision);
    if (type != CODING_TYPE_I) *fcode_forward = header_fields::read_fcode(b);
    if (type == CODING_TYPE_B) *fcode_backward = header_fields::read_fcode(b);
    if (!d->scalability && shape != SHAPE_RECTANGULAR && type != CODING_TYPE_I) skip(b, 1);
    return type;
}

bool data_left(const BitBuffer *b) { return bit_buffer_position(b) / 8 + 4 <= b->byte_length; }

} // namespace

void skip_vop_complexity_estimation(BitBuffer *buffer, const DecoderInstance *instance, int coding_type) {
    if (instance->estimation_method >= 2) return;
    const int8_t *counters = nullptr;
    switch (coding_type) {
    case CODING_TYPE_I: counters = I_VOP_COUNTERS; break;
    case CODING_TYPE_P:
    case CODING_TYPE_B: counters = INTER_VOP_COUNTERS; break;
    default:
        if (instance->sprite_enable != SPRITE_STATIC) return;
        counters = STATIC_S_VOP_COUNTERS;
    }
    for (; *counters >= 0; ++counters)
        if (instance->complexity_estimation_flags[*counters] &&
            (*counters != COMPLEXITY_INTERPOLATE_MC_Q || coding_type != CODING_TYPE_P))
            skip(buffer, 8);
}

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

int parse_stream_headers(BitBuffer *buffer, DecoderInstance *instance, int *rounding, int *quant,
                         int *fcode_forward, int *fcode_backward, int *intra_dc_threshold,
                         WarpPoint *sprite_points) {
    BitBuffer *b = buffer;
    while (data_left(b)) {
        bit_buffer_byte_align(b);
        uint32_t code = bit_buffer_show(b, 32);
        if (code < VIDEO_OBJECT_FIRST || code > VOP) {
            skip(b, 8);
            continue;
        }
        if (code <= VIDEO_OBJECT_LAST) {
            skip(b, 32);
        } else if (code <= VIDEO_OBJECT_LAYER_LAST) {
            instance->layer_header_start = bit_buffer_bytes_used(b);
            skip(b, 32);
            return parse_vol(b, instance);
        } else if (code == VISUAL_OBJECT_SEQUENCE) {
            skip(b, 32 + 8);
        } else if (code == VISUAL_OBJECT_SEQUENCE_END) {
            skip(b, 32);
        } else if (code == USER_DATA) {
            skip(b, 32);
            read_user_data(b, instance);
        } else if (code == GROUP_OF_VOP) {
            skip(b, 32);
            read_gov_time_code(b, instance);
        } else if (code == VISUAL_OBJECT) {
            skip(b, 32);
            if (parse_visual_object(b, instance) == PARSE_FAIL) return PARSE_FAIL;
        } else if (code == VOP) {
            skip(b, 32);
            return parse_vop(b, instance, rounding, quant, fcode_forward, fcode_backward, intra_dc_threshold,
                             sprite_points);
        } else {
            skip(b, 8);
        }
    }
    return PARSE_FAIL;
}

} // namespace qelt
