// Variable-length code tables of the macroblock layer, the scans and the
// small constant tables of the syntax functions.
//
// The static tables are laid out for direct lookup. The coefficient decode
// and encode tables and the sprite-trajectory value codes are built by
// init_vlc_lookup_tables at every initialisation and are read-only
// otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qelt {

// A code of a static decode table; length 0 marks indexes where no code
// begins (value -1 there, except in the motion tables).
struct VlcDecodeEntry {
    int32_t value;
    int32_t length; // bits to consume
};

// A right-aligned code.
struct VlcCode {
    uint32_t code;
    uint32_t length;
};

// One coefficient code of the lists: length without the sign bit.
struct CoeffVlc {
    uint32_t code;
    uint32_t length;
    uint8_t last;
    uint8_t run;
    uint8_t level;
};

// Indexed by the next 12 bits; level 0 means no code begins there.
struct CoeffDecodeEntry {
    uint8_t length; // without the sign bit
    uint8_t last;
    uint8_t run;
    int8_t level;
};

// length 128: no code, the writer emits the fixed-length escape itself;
// length 0: a combination that never occurs.
struct CoeffEncodeEntry {
    uint32_t code;
    uint8_t length;
};

struct WarpValueCode {
    uint32_t value;
    uint8_t length_class;
};

inline constexpr int COEFF_CODES_PER_LIST = 102;
inline constexpr uint8_t COEFF_ENCODE_ESCAPE = 128;
inline constexpr int WARP_VALUE_LIMIT = 16383;

// [0] inter codes, [1] intra codes.
extern const std::array<std::array<CoeffVlc, COEFF_CODES_PER_LIST>, 2> COEFF_VLC_LIST;
// [intra][last][run]: the largest level with a code, 0 where the run has none.
extern const std::array<std::array<std::array<uint8_t, 64>, 2>, 2> COEFF_MAX_LEVEL;
// [intra][last][level]: the largest run with a code, 0 where the level has none.
extern const std::array<std::array<std::array<uint8_t, 64>, 2>, 2> COEFF_MAX_RUN;

// Run-time tables. Decode: [0] inter, [1] intra. Encode: [intra][last][row][run],
// inter rows level + 32 with the sign as the code's last bit, intra rows the
// magnitude with a 0 sign bit that the writer sets for negative levels.
extern CoeffDecodeEntry coeff_decode_tables[2][4096];
extern CoeffEncodeEntry coeff_encode_tables[2][2][64][64];
// Indexed by the differential + WARP_VALUE_LIMIT.
extern WarpValueCode warp_value_codes[2 * WARP_VALUE_LIMIT + 1];
void init_vlc_lookup_tables();

// Static decode tables: value = mb_type | cbpc << 4.
extern const std::array<VlcDecodeEntry, 64> MCBPC_INTRA_DECODE;  // next 9 bits >> 3
extern const std::array<VlcDecodeEntry, 257> MCBPC_INTER_DECODE; // next 9 bits, 256 for 256 or more
extern const std::array<VlcDecodeEntry, 64> CBPY_DECODE;         // next 6 bits; intra cbpy
// Motion codes after their first 0 bit, by the next 12 bits g: the signed
// motion code and the bits that follow the 0, sign included.
extern const std::array<VlcDecodeEntry, 14> MV_VLC_DECODE_SHORT;  // (g >> 8) - 2, g >= 512
extern const std::array<VlcDecodeEntry, 96> MV_VLC_DECODE_MEDIUM; // (g >> 2) - 32, 128 <= g < 512
extern const std::array<VlcDecodeEntry, 124> MV_VLC_DECODE_LONG;  // g - 4, 4 <= g < 128
extern const std::array<VlcDecodeEntry, 8> DC_SIZE_LUMA_DECODE;   // next 3 bits: {size, length}
inline constexpr int32_t DQUANT_DECODE[4] = {-1, -2, 1, 2};

// Static encode tables.
extern const std::array<VlcCode, 32> MCBPC_INTER_ENCODE; // cbpc * 8 + mb_type
extern const std::array<VlcCode, 16> MCBPC_INTRA_ENCODE; // cbpc * 4 + ((mb_type >> 1) & 3)
extern const std::array<VlcCode, 16> CBPY_ENCODE;        // intra cbpy
extern const std::array<VlcCode, 65> MV_VLC_ENCODE;      // motion code + 32, with sign
extern const std::array<VlcCode, 511> DC_LUMA_ENCODE;    // differential + 255: size code and field
extern const std::array<VlcCode, 511> DC_CHROMA_ENCODE;
extern const std::array<VlcCode, 13> DC_SIZE_LUMA_ENCODE;  // dct_dc_size codes by size 0..12
extern const std::array<VlcCode, 13> DC_SIZE_CHROMA_ENCODE;
extern const std::array<VlcCode, 15> WARP_LENGTH_CODES;  // by length class
inline constexpr int32_t DQUANT_ENCODE[5] = {1, 0, -1, 2, 3}; // dquant + 2

// [0] zigzag, [1] alternate horizontal, [2] alternate vertical: the raster
// position of the i-th coefficient.
extern const uint16_t SCAN_ORDERS[3][64];

// By intra_dc_vlc_thr: the quantiser below which intra DC is coded apart.
inline constexpr int32_t INTRA_DC_THRESHOLDS[8] = {32, 13, 15, 17, 19, 21, 23, 1};

// Significant bits of a 4-bit value.
inline constexpr uint8_t NIBBLE_BIT_LENGTH[16] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};

// Significant bits of v, by steps of 16, 8 and 4 bits and NIBBLE_BIT_LENGTH.
constexpr uint32_t significant_bits(uint32_t v) {
    uint32_t n = 0;
    if (v >> 16) { v >>= 16; n += 16; }
    if (v >> 8) { v >>= 8; n += 8; }
    if (v >> 4) { v >>= 4; n += 4; }
    return n + NIBBLE_BIT_LENGTH[v];
}

} // namespace qelt
