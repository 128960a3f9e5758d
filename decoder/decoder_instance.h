// The decoder's state record. The header parser (bitstream/stream_headers.h)
// fills its layer, stream and VOP records; the video-packet reader reads
// them.
#pragma once

#include <cstdint>

#include "bitstream/header_records.h"
#include "bitstream/macroblock.h"
#include "bitstream/stream_headers.h"
#include "recon/gmc.h"
#include "picture/planar_image.h"
#include "picture/postproc.h"
#include "qelt.h"

namespace qelt {

// 64-byte aligned, zero-filled at create.
struct DecoderInstance {
    // The last layer header with the user-data signatures; width and height
    // change only together with PARSE_VOL_NEW_SIZE (or at create), and a
    // B-VOP clears low_delay.
    LayerHeader layer;
    StreamState stream; // the header parser's state with the VOP times
    // The header of the VOP being decoded. A decode call starts from
    // rounding 0, quant 2, fcodes 1 and threshold 0 where a VOP leaves the
    // field out; the field flags stay from the last VOP that carried them.
    VopHeader vop;
    uint32_t padded_width;
    uint32_t padded_height;
    PlanarImage current;      // the picture being reconstructed
    PlanarImage reference[2]; // [0] the newest I, P, S or not-coded picture, [1] the one before
    // The copy that post-processing works on, and the backward prediction of
    // field-predicted bidirectional macroblocks: allocated when first
    // needed, null before.
    PlanarImage postproc_picture;
    uint8_t *qpel_scratch; // QPEL_SCRATCH_ROWS rows at the luma stride: two-pass quarter-sample prediction
    PostProcState postproc_state;
    uint32_t mb_columns;
    uint32_t mb_rows;
    Macroblock *macroblocks;
    Macroblock *previous_macroblocks;
    int32_t previous_coding_type;
    int32_t frame_count;
    MotionVector forward_predictor;
    MotionVector backward_predictor;
    GmcWarp gmc_warp;
    ExternalPicture *row_output;
    int32_t *quant_map;
    int32_t edges_ready[2];
    // Reference pictures decoded since create, a discontinuity or a flush
    // that delivered: B-VOPs need two.
    int32_t references_decoded;
    // Predictors of the bottom-field vectors of B-VOP macroblocks
    // (forward_predictor and backward_predictor serve the top field).
    MotionVector forward_bottom_predictor;
    MotionVector backward_bottom_predictor;
};

} // namespace qelt
