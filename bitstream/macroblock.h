// The per-macroblock record shared by the decoder, the encoder and the
// syntax and prediction functions, with the macroblock types, the coding
// types and the results of the header parser.
#pragma once

#include <cstdint>

namespace qelt {

// Half-sample units, or quarter-sample units where the layer says so.
struct MotionVector {
    int32_t x;
    int32_t y;
};

// Macroblock types of P-, S- and I-VOPs; 0..4 are the MCBPC types as coded.
inline constexpr int32_t MB_TYPE_INTER = 0;
inline constexpr int32_t MB_TYPE_INTER_Q = 1;
inline constexpr int32_t MB_TYPE_INTER4V = 2;
inline constexpr int32_t MB_TYPE_INTRA = 3;
inline constexpr int32_t MB_TYPE_INTRA_Q = 4;
inline constexpr int32_t MB_TYPE_SKIPPED = 16;     // not coded, zero vector
inline constexpr int32_t MB_TYPE_SKIPPED_GMC = 17; // not coded in an S-VOP
// Macroblock types of B-VOPs.
inline constexpr int32_t MB_TYPE_DIRECT = 0;
inline constexpr int32_t MB_TYPE_INTERPOLATE = 1;
inline constexpr int32_t MB_TYPE_BACKWARD = 2;
inline constexpr int32_t MB_TYPE_FORWARD = 3;
inline constexpr int32_t MB_TYPE_DIRECT_SKIPPED = 4;
inline constexpr int32_t MB_TYPE_DIRECT_1MV = 5; // encoder only
inline constexpr int32_t MB_TYPE_UNDECIDED = -1; // also an invalid B MB_TYPE code

// VOP coding types; the header parser returns one of them for a VOP.
inline constexpr int32_t CODING_TYPE_I = 0;
inline constexpr int32_t CODING_TYPE_P = 1;
inline constexpr int32_t CODING_TYPE_B = 2;
inline constexpr int32_t CODING_TYPE_S = 3;
inline constexpr int32_t CODING_TYPE_NOT_CODED = 4;

// The header parser's other results.
inline constexpr int32_t PARSE_FAIL = -1;         // nothing decodable
inline constexpr int32_t PARSE_VOL = -2;          // a layer header was parsed
inline constexpr int32_t PARSE_VOL_NEW_SIZE = -3; // a layer header with a new picture size

struct Macroblock {
    MotionVector vectors[4];          // per 8x8 luma block, raster order; forward vectors in B-VOPs
    int16_t acdc_predictors[6][15];   // per block: DC x dc_scaler, first row 1..7, first column
    int32_t ac_pred_direction[6];     // 0 none, 1 from above (row), 2 from the left (column)
    int32_t mb_type;                  // MB_TYPE_ code
    int32_t quantiser;                // 1..31
    int32_t dct_type;                 // 1 field DCT
    int32_t field_prediction;         // 1 two field vectors
    int32_t top_field_reference;      // reference field of the top-field vector
    int32_t bottom_field_reference;   // reference field of the bottom-field vector
    MotionVector vector_deltas[4];    // encoder: coded differences
    MotionVector qpel_vectors[4];     // encoder: quarter-sample vectors
    int32_t dquant;                   // encoder: -2..2
    int32_t cbp;                      // bit 5 block 0 ... bit 0 block 5
    MotionVector back_vectors[4];     // backward vectors of B-VOP macroblocks
    MotionVector gmc_vector;          // average global-motion vector
    int32_t mcsel;                    // encoder: global-motion prediction
    MotionVector field_average_vector; // decoder: the two field vectors averaged
};

} // namespace qelt
