// Reciprocal tables and the scalar rules that the plain and SIMD quantisers
// share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qelt::quant {

// entry[k] = numerator / (k * factor) + 1, entry[0] = 0.
template <std::size_t N> constexpr std::array<uint32_t, N> reciprocals(uint32_t numerator, uint32_t factor) {
    std::array<uint32_t, N> r{};
    for (uint32_t k = 1; k < N; ++k) r[k] = numerator / (k * factor) + 1;
    return r;
}

// Division by 2q as (v * m) >> 16.
inline constexpr auto QUANT_H263_RECIPROCALS = reciprocals<32>(65536, 2);
// The MPEG levels: t / (2q) as (t * M) >> 17, t being 16 |x| / w.
inline constexpr auto QUANT_MPEG_RECIPROCALS = reciprocals<32>(65536, 1);
inline constexpr auto DC_SCALER_RECIPROCALS = reciprocals<256>(65536, 1);
inline constexpr auto DC_SCALER_RECIPROCALS_MPEG = reciprocals<256>(131072, 1);

// Rows of eight equal 16-bit words, one per quantiser, for the SIMD
// variants (an MMX variant loads the first four): a runtime broadcast would
// take an instruction that plain MMX lacks.
struct alignas(16) WordRow {
    uint16_t word[8];
};
template <class F> constexpr std::array<WordRow, 32> word_rows(F value_of_quant) {
    std::array<WordRow, 32> rows{};
    for (uint32_t q = 1; q < 32; ++q)
        for (uint16_t &w : rows[q].word) w = uint16_t(value_of_quant(q));
    return rows;
}

// The odd step of the H.263 dequantisers.
constexpr int32_t odd_step(uint32_t quant) { return (quant & 1) ? int32_t(quant) : int32_t(quant) - 1; }

// The rounding term of the MPEG intra levels.
constexpr uint32_t mpeg_intra_bias(uint32_t quant) { return (3 * quant + 2) >> 2; }

inline constexpr auto QUANT_H263_RECIPROCAL_ROWS = word_rows([](uint32_t q) { return QUANT_H263_RECIPROCALS[q]; });
inline constexpr auto QUANT_MPEG_RECIPROCAL_ROWS =
    word_rows([](uint32_t q) { return QUANT_MPEG_RECIPROCALS[q] > 0xFFFF ? 0xFFFF : QUANT_MPEG_RECIPROCALS[q]; });
inline constexpr auto QUANT_HALF_STEP_ROWS = word_rows([](uint32_t q) { return q >> 1; });
inline constexpr auto QUANT_STEP_ROWS = word_rows([](uint32_t q) { return q; });
inline constexpr auto DEQUANT_DOUBLE_STEP_ROWS = word_rows([](uint32_t q) { return 2 * q; });
inline constexpr auto DEQUANT_ODD_STEP_ROWS = word_rows(odd_step);
inline constexpr auto QUANT_MPEG_INTRA_BIAS = word_rows(mpeg_intra_bias);

// The intra DC level: rounded away from zero, truncated toward zero.
inline int16_t quant_intra_dc(int32_t x, uint32_t dc_scaler) {
    const int32_t d = int32_t(dc_scaler);
    return int16_t(x > 0 ? (x + (d >> 1)) / d : (x - (d >> 1)) / d);
}

// The same by reciprocal: (v * reciprocal) >> shift on the wrapping 32-bit
// product, plus 1 when negative.
inline int16_t quant_intra_dc_by_reciprocal(int32_t x, uint32_t dc_scaler, uint32_t reciprocal, int shift) {
    const int32_t d = int32_t(dc_scaler);
    const int32_t v = x > 0 ? x + (d >> 1) : x - (d >> 1);
    const int32_t level = int32_t(uint32_t(v) * reciprocal) >> shift;
    return int16_t(level < 0 ? level + 1 : level);
}
inline int16_t quant_intra_dc_by_h263_reciprocal(int32_t x, uint32_t dc_scaler) {
    return quant_intra_dc_by_reciprocal(x, dc_scaler, DC_SCALER_RECIPROCALS[dc_scaler], 16);
}
inline int16_t quant_intra_dc_by_mpeg_reciprocal(int32_t x, uint32_t dc_scaler) {
    return quant_intra_dc_by_reciprocal(x, dc_scaler, DC_SCALER_RECIPROCALS_MPEG[dc_scaler], 17);
}

inline int16_t clamp_coefficient(int32_t v) { return int16_t(v < -2048 ? -2048 : v > 2047 ? 2047 : v); }

// Dequantised DC from the product's low 16 bits.
inline int16_t dequant_intra_dc(int32_t x, uint32_t dc_scaler) {
    return clamp_coefficient(int16_t(uint32_t(x) * dc_scaler));
}

// Dequantised DC from the whole product.
inline int16_t dequant_intra_dc_full(int32_t x, uint32_t dc_scaler) {
    return clamp_coefficient(x * int32_t(dc_scaler));
}

// A dequantised magnitude v with the sign of a non-zero x, in -2048..2047.
inline int16_t signed_clamped(uint32_t v, bool negative) {
    if (negative) return int16_t(v > 2048 ? -2048 : -int32_t(v));
    return int16_t(v > 2047 ? 2047 : v);
}

} // namespace qelt::quant
