// The encoder's state: the instance, its frame records and input queue, and
// the entry operations.
#pragma once

#include <cstdint>

#include "bitstream/header_records.h"
#include "bitstream/macroblock.h"
#include "picture/planar_image.h"
#include "qelt.h"
#include "recon/gmc.h"

namespace qelt {

struct QuantMatrixSet;

// Largest width or height that create accepts.
inline constexpr int32_t ENCODER_MAX_DIMENSION = 8191;

// One frame: the picture being coded (then a reference) with its
// macroblocks and what coding it gave. 64-byte aligned.
struct EncoderFrame {
    int32_t frame_number;
    int32_t duration;
    uint32_t layer_flags;
    uint32_t picture_flags;
    uint32_t search_flags;
    int32_t vop_coding_type;
    int32_t quantiser;
    int32_t vop_rounding_type;
    int32_t fcode_forward;
    int32_t fcode_backward;
    int32_t modulo_time_base;
    int32_t time_increment;
    int64_t vop_time; // ticks
    PlanarImage picture;
    Macroblock *macroblocks; // mb_columns x mb_rows, raster order
    WarpPoint warp_points[3];
    GmcWarp gmc;
    int32_t frame_bytes;
    int32_t texture_bits;
    int64_t vector_square_sum;
    int32_t vector_count;
    int32_t intra_mbs;
    int32_t inter_mbs;
    int32_t static_mbs;
    int32_t edges_ready;
    int32_t halfpel_rounding; // rounding of the half-sample planes last built from this picture, -1 none
};

// A queued input picture with its frame record and matrix copies.
struct InputQueueEntry {
    EncoderFrameParams params; // matrix pointers redirected to the copies
    uint8_t intra_matrix[64];
    uint8_t inter_matrix[64];
    PlanarImage picture;
};

// 64-byte aligned, zero-filled at create.
struct EncoderInstance {
    int32_t width;
    int32_t height;
    int32_t padded_width;
    int32_t padded_height;
    int32_t mb_columns;
    int32_t mb_rows;
    uint32_t plugin_needs;
    int32_t frame_duration;  // reduced
    int32_t time_resolution; // reduced
    int32_t profile_level;
    uint32_t stream_flags;
    int32_t bvop_quant_scale;
    int32_t bvop_quant_offset;
    int32_t drop_threshold;
    int32_t quant_floor[3];
    int32_t quant_ceiling[3];
    int32_t aspect_ratio;
    int32_t par_width;
    int32_t par_height;
    int32_t intra_period;
    int32_t max_bvop_run;
    int32_t vop_rounding_type; // of the last P-VOP
    int32_t next_fcode;
    uint32_t layer_flags; // latched at intra frames
    int64_t next_vop_time;
    QuantMatrixSet *quant_matrices;
    int32_t frames_since_intra;
    int32_t zone_count;
    EncoderZone *zone_list; // copy
    int32_t plugin_count;
    EncoderPlugin *plugin_list; // copy: the handles the plugins returned
    int32_t *quant_change_map;  // with PLUGIN_WANTS_QUANT_MAP
    EncoderFrame *current_frame;   // the frame being coded, afterwards the newest reference
    EncoderFrame *reference_frame; // the previous reference
    PlanarImage source_copy;       // with PLUGIN_WANTS_SOURCE
    PlanarImage source_copy_bvop;
    PlanarImage halfpel_h; // half-sample planes of the newest reference
    PlanarImage halfpel_v;
    PlanarImage halfpel_hv;
    PlanarImage gmc_picture;
    int32_t input_first;
    int32_t input_next_free;
    int32_t input_count;
    InputQueueEntry *input_queue; // max_bvop_run + 1 entries, a ring
    int32_t bvop_next;
    int32_t bvop_count;
    int32_t bvops_pending;
    EncoderFrame **bvops; // max_bvop_run records
    PlanarImage past_halfpel_h; // half-sample planes of the older reference
    PlanarImage past_halfpel_v;
    PlanarImage past_halfpel_hv;
    int32_t frame_count; // frames taken from the queue
    float vector_deviation; // -1 after create and after every intra frame
};

int encoder_create_instance(EncoderCreateParams *params);
int encoder_destroy_instance(EncoderInstance *instance);
int encoder_encode_frame(EncoderInstance *instance, EncoderFrameParams *frame, EncoderStats *stats);

} // namespace qelt
