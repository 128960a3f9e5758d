// The encoder's state: the instance, its frame records and input queue, and
// the entry operations.
#pragma once

#include <cstdint>

#include "bitstream/bit_buffer.h"
#include "bitstream/header_records.h"
#include "bitstream/macroblock.h"
#include "bitstream/macroblock_writer.h"
#include "encoder/geometry.h"
#include "picture/planar_image.h"
#include "qelt.h"
#include "recon/frame.h"
#include "recon/gmc.h"

namespace qelt {

struct QuantMatrixSet;

// Largest width or height that create accepts.
inline constexpr int32_t ENCODER_MAX_DIMENSION = 8191;

// What the frame-type analysis found for one macroblock of an analysed
// group.
struct AnalysedMacroblock {
    MotionVector vector; // full-sample
    int32_t cost;        // motion cost, less the early stop's allowance
    int32_t intra;       // 1: it moves more than its texture and the margin
};

// What the encoder alone keeps of a macroblock, beside the shared record:
// the costs the motion searches compare (of the chosen mode and of each
// 8x8 block; a P search reads its reference's too) and the backward
// quarter-sample vectors of B-frames.
struct EncoderMacroblock {
    int32_t cost;
    int32_t block_costs[4];
    MotionVector back_qpel_vectors[4];
};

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
    // The half-sample luma planes of the picture, vertical, horizontal and
    // diagonal (chroma pointers null), as the searches and the prediction
    // of later frames read them, built with halfpel_rounding.
    PlanarImage halfpel_h;
    PlanarImage halfpel_v;
    PlanarImage halfpel_hv;
    Macroblock *macroblocks;      // mb_columns x mb_rows, raster order
    EncoderMacroblock *mb_states; // beside macroblocks, in the same order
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
    int32_t halfpel_rounding; // of the half-sample planes built from the picture, -1 none
    int32_t report_due;       // coded and not yet handed to POST_FRAME
    AnalysedMacroblock *analysis; // mb_columns x mb_rows: the frame-type analysis of the picture, when analysed
    int32_t analysed;
    int32_t repeats_reference; // dropped: the picture, planes and macroblocks are its reference's
};

// What PRE_FRAME answered for a frame.
struct PreFrameAnswer {
    int32_t frame_type;
    int32_t quantiser;
    uint32_t layer_flags;
    uint32_t picture_flags;
    uint32_t search_flags;
};

// A queued input picture with its frame record and matrix copies.
struct InputQueueEntry {
    EncoderFrameParams params; // matrix pointers redirected to the copies
    uint8_t intra_matrix[64];
    uint8_t inter_matrix[64];
    PlanarImage picture;
    int32_t offered;       // taken and put back: answer holds PRE_FRAME's answers
    PreFrameAnswer answer;
};

// 64-byte aligned, zero-filled at create.
struct EncoderInstance {
    FrameGeometry geometry;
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
    PlanarImage prediction;  // the global-motion prediction of an S-frame, then each macroblock's as it is coded
    uint8_t *search_scratch; // the motion searches' interpolated blocks: search_scratch_bytes
    int32_t input_first;
    int32_t input_next_free;
    int32_t input_count;
    InputQueueEntry *input_queue; // max_bvop_run + 1 entries, a ring
    int32_t bvop_next;
    int32_t bvop_count;
    int32_t bvops_pending;
    EncoderFrame **bvops; // max_bvop_run records
    int32_t frame_count; // frames taken from the queue
    float vector_deviation; // -1 after create and after every intra frame
};

// A record's version word is accepted when its major number (byte 2) is 1.
inline bool encoder_version_accepted(int32_t version) { return ((uint32_t(version) >> 16) & 0xFF) == 1; }

int encoder_create_instance(EncoderCreateParams *params);
int encoder_destroy_instance(EncoderInstance *instance);
int encoder_encode_frame(EncoderInstance *instance, EncoderFrameParams *frame, EncoderStats *stats);

// Calls the plugins for one operation on frame (PLUGIN_OP_PRE_FRAME,
// PLUGIN_OP_QUANT_MAP or PLUGIN_OP_POST_FRAME) and takes back what they
// return. frame_type and quant are read and written by PRE_FRAME; QUANT_MAP
// writes the frame quantiser they return into quant when it is given;
// source_copy is the picture POST_FRAME compares with (null: none); stats,
// when given, receives the report of POST_FRAME.
void dispatch_plugins(EncoderInstance *instance, EncoderFrame *frame, PlanarImage *source_copy, int op,
                      int *frame_type, int *quant, EncoderStats *stats);

// The frame coders. Each codes its frame into writer against the
// references given, keeps the source copy when the instance keeps them and
// marks the frame's report due.

// An I-VOP after the stream headers, with the layer settings of the frame
// and of entry, its queued record (aspect ratio, weight matrices), latched.
void encode_ivop(EncoderInstance *instance, EncoderFrame *frame, EncoderFrame *reference,
                 const EncoderFrameParams &entry, BitBuffer *writer);

// A P- or S-VOP of current against reference; 1 when coded, 0 when dropped
// (a not-coded VOP is written instead and current repeats its reference),
// which with never_drop it never is.
int encode_pvop(EncoderInstance *instance, EncoderFrame *current, EncoderFrame *reference, bool never_drop,
                BitBuffer *writer);

// A B-VOP of frame between the forward reference and the backward one.
void encode_bvop(EncoderInstance *instance, EncoderFrame *frame, EncoderFrame *forward, EncoderFrame *backward,
                 BitBuffer *writer);

// The stream headers before an intra frame, and the header of a VOP of
// frame (vop_coded 0: a not-coded VOP), from the instance and the frame.
void encoder_write_stream_headers(BitBuffer *writer, const EncoderInstance *instance, const EncoderFrame *frame);
void encoder_write_vop_header(BitBuffer *writer, const EncoderInstance *instance, const EncoderFrame *frame,
                              int coded, int quant);

// The layer and VOP records that the header writers write.
void encoder_layer_header(const EncoderInstance *instance, const EncoderFrame *frame, LayerHeader *out);
void encoder_vop_header(const EncoderFrame *frame, int coded, int quant, VopHeader *out);

// time_increment and modulo_time_base of frame, against the reference
// before it (its seconds are the base of the count).
void encoder_set_vop_time_fields(const EncoderInstance *instance, EncoderFrame *frame, const EncoderFrame *base);

// Helpers of the frame coders.

// Extends the edges of frame's picture once and, with build_planes, builds
// its half-sample planes at rounding unless they are.
void encoder_prepare_reference(const EncoderInstance *instance, EncoderFrame *frame, int rounding, bool build_planes);

// The frame quantiser from quant (limited to 1..31), then each
// macroblock's from the running sum of the dquants.
void encoder_set_mb_quantisers(const EncoderInstance *instance, EncoderFrame *frame, int quant);

// The frame is coded in a layer of these flags: a progressive layer has no
// field order or alternate scan.
void encoder_take_layer(EncoderFrame *frame, uint32_t layer_flags);

// The frame's picture copied into copy when the instance keeps sources.
void encoder_keep_source(const EncoderInstance *instance, PlanarImage *copy, const EncoderFrame *frame);

// What the macroblock writers take from the frame.
MacroblockWriteContext encoder_write_context(const EncoderFrame *frame);

// What the shared reconstruction of coded blocks reads of frame: its picture
// as the current one, the geometry and the quantisation of the instance's
// latched layer. Neither references nor motion settings: the prediction
// has a record of its own (encoder_prediction).
ReconFrame encoder_recon_frame(const EncoderInstance *instance, const EncoderFrame *frame);

// Codes and writes macroblock (x, y) of frame as an intra macroblock.
void encoder_code_intra_mb(EncoderInstance *instance, EncoderFrame *frame, const MacroblockWriteContext *context,
                           int x, int y, BitBuffer *writer);

// a and b (both > 0) divided by their greatest common divisor and, when
// either then exceeds limit, both scaled so that the larger becomes limit
// (truncated; the smaller may become 0).
void encoder_reduce_ratio(int32_t *a, int32_t *b, int32_t limit);

// Stuffing to the next byte boundary: 1 to 8 bits, or with always false
// none when aligned.
void encoder_stuff(BitBuffer *writer, bool always);

// Test seams: each is unused while it is null (the allocation countdown
// while it is negative).
struct EncoderTestSeams {
    // Allocations left before one fails (then it stays negative again).
    int32_t alloc_countdown = -1;
    // Replaces the global-motion estimation of a frame: writes three warp
    // points and returns 1 (the warp then pays), or returns 0 (estimate).
    int (*warp_points)(EncoderInstance *instance, EncoderFrame *frame, WarpPoint points[3]) = nullptr;
    // After the P-, S- or B-frame search: may rewrite the decisions in the
    // frame's macroblocks and fcodes (consistent deltas included). trb and
    // trd are the B-frame's distances (0 for P- and S-frames).
    void (*decided)(EncoderInstance *instance, EncoderFrame *frame, int64_t trb, int64_t trd) = nullptr;
};
inline EncoderTestSeams encoder_test_seams;

} // namespace qelt
