// The decoder's state record. The header parser (bitstream/stream_headers.h)
// fills its stream and frame fields; the video-packet reader reads them.
#pragma once

#include <cstdint>

#include "bitstream/header_records.h"
#include "bitstream/macroblock.h"
#include "recon/gmc.h"
#include "picture/planar_image.h"
#include "picture/postproc.h"
#include "qelt.h"

namespace qelt {

struct QuantMatrixSet;

// 64-byte aligned, zero-filled at create.
struct DecoderInstance {
    int32_t time_increment_resolution; // 1 at create
    int32_t time_increment_bits;
    int32_t layer_shape;         // 0 rectangular, 1 binary, 2 binary only, 3 grayscale
    int32_t visual_object_verid; // 1 at create
    int32_t quant_precision;
    int32_t quant_type;          // 0 H.263, 1 MPEG weight matrices
    QuantMatrixSet *quant_matrices;
    int32_t quarter_sample;
    int32_t suppress_film_noise;
    int32_t complexity_estimation_disable;
    int32_t estimation_method;
    int32_t complexity_estimation_flags[COMPLEXITY_ESTIMATION_FLAG_COUNT]; // COMPLEXITY_ slots
    int32_t interlaced;
    int32_t top_field_first;         // per VOP
    int32_t alternate_vertical_scan; // per VOP
    int32_t aspect_ratio_info;
    int32_t par_width;
    int32_t par_height;
    int32_t sprite_enable; // 0 none, 1 static, 2 global motion
    int32_t no_of_sprite_warping_points;
    int32_t sprite_warping_accuracy;
    int32_t sprite_brightness_change;
    int32_t newpred_enable;
    int32_t reduced_resolution_vop_enable;
    int32_t encoder_build; // ENCODER_BUILD_UNKNOWN at create
    int32_t size_fixed;
    int32_t width;  // changed by the parser only together with PARSE_VOL_NEW_SIZE
    int32_t height;
    uint32_t padded_width;
    uint32_t padded_height;
    PlanarImage current;          // the picture being reconstructed
    PlanarImage reference[2];     // [0] the newest I, P, S or not-coded picture, [1] the one before
    PlanarImage postproc_picture; // the copy that post-processing works on
    PlanarImage qpel_scratch;     // its luma plane: scratch of two-pass quarter-sample prediction
    PostProcState postproc_state;
    uint32_t mb_columns;
    uint32_t mb_rows;
    Macroblock *macroblocks;
    Macroblock *previous_macroblocks;
    int32_t previous_coding_type;
    int32_t frame_count;
    int32_t packed_bitstream;
    int8_t scalability;
    MotionVector forward_predictor;
    MotionVector backward_predictor;
    int64_t vop_time;
    int64_t modulo_seconds;
    int64_t previous_modulo_seconds;
    int64_t last_reference_time;
    // Ticks between the last two references, and from the older one to the
    // B-VOP, as the stream gives them: trd <= 0, trb < 0 or trd <= trb is a
    // broken B-VOP, and direct-mode products of them need 64 bits.
    int32_t trd;
    int32_t trb;
    int32_t low_delay;
    int32_t assume_low_delay;
    GmcWarp gmc_warp;
    ExternalPicture *row_output;
    int32_t *quant_map;
    int32_t edges_ready[2];
    // 1 after a layer header the parser refused: the layer's VOPs are not
    // decodable until an acceptable layer header arrives.
    int32_t layer_refused;
    // Reference pictures decoded since create, a discontinuity or a flush
    // that delivered: B-VOPs need two.
    int32_t references_decoded;
    // Predictors of the bottom-field vectors of B-VOP macroblocks
    // (forward_predictor and backward_predictor serve the top field).
    MotionVector forward_bottom_predictor;
    MotionVector backward_bottom_predictor;
    // Bytes from the reader's start to the start code of the last layer
    // header parsed.
    uint32_t layer_header_start;
};

} // namespace qelt
