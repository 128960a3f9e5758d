// The records of the stream headers: what a video object layer header and a
// VOP header say. The parser fills them; the writers write them.
#pragma once

#include <cstdint>

namespace qelt {

struct QuantMatrixSet;

// One sprite-trajectory point of an S-VOP.
struct WarpPoint {
    int32_t du;
    int32_t dv;
};

inline constexpr int MAX_SPRITE_POINTS = 4;

inline constexpr int COMPLEXITY_ESTIMATION_FLAG_COUNT = 23;

// encoder_build when the stream carries no own-codec signature.
inline constexpr int32_t ENCODER_BUILD_UNKNOWN = 0xffff;
// Builds of the own signature below this one reconstructed their pictures
// with the inverse transform of the processor setting, this one and later
// ones with the precise inverse transform.
inline constexpr int32_t FIRST_ACCURATE_IDCT_BUILD = 47;

// Object types of video_object_type_indication.
inline constexpr int32_t OBJECT_TYPE_SIMPLE = 1;
inline constexpr int32_t OBJECT_TYPE_ADVANCED_SIMPLE = 17;

// The visual object sequence, visual object and video object layer headers
// with the user-data signatures that go with them.
struct LayerHeader {
    int32_t profile_level;       // profile_and_level_indication
    int32_t visual_object_verid; // 1 or 2
    int32_t object_type;         // video_object_type_indication
    int32_t layer_shape;         // 0 rectangular, 1 binary, 2 binary only, 3 grayscale
    int32_t aspect_ratio_info;
    int32_t par_width;
    int32_t par_height;
    int32_t low_delay;
    int32_t time_increment_resolution;
    int32_t time_increment_bits;
    int32_t fixed_vop_time_increment; // 0: no fixed rate
    int32_t width;
    int32_t height;
    int32_t interlaced;
    int32_t sprite_enable; // 0 none, 1 static, 2 global motion
    int32_t no_of_sprite_warping_points;
    int32_t sprite_warping_accuracy;
    int32_t sprite_brightness_change;
    int32_t quant_precision;
    int32_t quant_type; // 0 H.263, 1 MPEG weight matrices
    QuantMatrixSet *quant_matrices;
    int32_t quarter_sample;
    int32_t complexity_estimation_disable;
    int32_t estimation_method;
    int32_t complexity_estimation_flags[COMPLEXITY_ESTIMATION_FLAG_COUNT];
    int32_t resync_marker_disable;
    int32_t newpred_enable;
    int32_t reduced_resolution_vop_enable;
    int8_t scalability;
    // User-data signatures: the build of the own signature
    // (ENCODER_BUILD_UNKNOWN without one), its flat-content mark, and the
    // compatibility signature with its packed-stream mark.
    int32_t encoder_build;
    int32_t flat_content;
    int32_t compat_signature;
    int32_t packed_bitstream;
};

// A VOP header.
struct VopHeader {
    int32_t coding_type; // CODING_TYPE_I, _P, _B or _S
    int32_t modulo_time_base;
    int32_t time_increment;
    int32_t vop_coded;
    int32_t rounding_type;
    int32_t intra_dc_threshold;
    int32_t top_field_first;
    int32_t alternate_vertical_scan;
    int32_t sprite_point_count;
    WarpPoint sprite_points[MAX_SPRITE_POINTS];
    int32_t quant;
    int32_t fcode_forward;
    int32_t fcode_backward;
};

} // namespace qelt
