#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kernels/dct/dct.h"
#include "kernels/dct/dct_mmx_form.h"
#include "kernels/dct/idct_forms.h"

namespace qelt {

void fdct_mmx(int16_t *block) { dct::fdct_form64<dct::MmxShuffle>(block); }
void idct_mmx(int16_t *block) { dct::idct_form64<dct::MmxShuffle>(block, dct::IDCT_ROW_TABLES_MMX); }
void idct_accurate_mmx(int16_t *block) {
    dct::idct_accurate_form64<dct::MmxShuffle>(block, dct::ACCURATE_ROW_LAYOUT_MMX);
}
void idct_precise_mmx(int16_t *block) {
    dct::idct_precise_form64<dct::MmxShuffle>(block, dct::ACCURATE_ROW_LAYOUT_MMX);
}

// The SIMD form's sparse forms in MMX code: the coded rows through the row
// pass in a copy of the block whose other rows are zero (a zero row from
// row 3 on gives zeros), the column pass, and the sum with the prediction.
namespace {

// dst += values, saturated as transfer_16to8add_mmx does.
void add_values(uint8_t *dst, int32_t stride, const int16_t *values) {
    const __m64 zero = _mm_setzero_si64();
    for (int r = 0; r < 8; ++r) {
        uint8_t *d = dst + std::ptrdiff_t(r) * stride;
        const __m64 p = mmx::load8(d);
        const __m64 lo = _mm_adds_pi16(_mm_unpacklo_pi8(p, zero), mmx::load8_aligned(values + 8 * r));
        const __m64 hi = _mm_adds_pi16(_mm_unpackhi_pi8(p, zero), mmx::load8_aligned(values + 8 * r + 4));
        mmx::store8(d, _mm_packs_pu16(lo, hi));
    }
}

template <bool Last> void add_4x4(uint8_t *dst, int32_t stride, const int16_t *block) {
    alignas(8) int16_t b[64] = {};
    std::memcpy(b, block, 4 * 8 * sizeof(int16_t));
    for (int r = 0; r < 4; ++r) dct::idct_row64<dct::MmxShuffle>(b + 8 * r, r, dct::IDCT_ROW_TABLES_MMX);
    if constexpr (Last) {
        b[63] = block[63];
        dct::idct_row64<dct::MmxShuffle>(b + 56, 7, dct::IDCT_ROW_TABLES_MMX);
        dct::idct_column_pass64<8>(b);
    } else {
        dct::idct_column_pass64<4>(b);
    }
    add_values(dst, stride, b);
}

} // namespace

void idct_dc_add_mmx(uint8_t *dst, int32_t stride, const int16_t *block) {
    const dct::DcRows v = dct::simd_dc_rows(block[0]);
    alignas(8) int16_t b[64];
    for (int r = 0; r < 8; ++r) std::fill(b + 8 * r, b + 8 * r + 8, dct::dc_row_value(v, r));
    add_values(dst, stride, b);
}

void idct_4x4_add_mmx(uint8_t *dst, int32_t stride, const int16_t *block) { add_4x4<false>(dst, stride, block); }
void idct_4x4_63_add_mmx(uint8_t *dst, int32_t stride, const int16_t *block) { add_4x4<true>(dst, stride, block); }

} // namespace qelt
