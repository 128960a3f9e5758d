/*
 * MMX forms of the pattern and the DCT choice; neither issues EMMS, so that is left to the caller
 * before x87 code.
 */
#include "kernels/transfer/cbp.h"
#include "kernels/transfer/transfer_mmx_form.h"

namespace qelt {

using namespace mmx;

uint32_t calc_cbp_mmx(const int16_t coeff[6 * 64]) {
    // Arguments run from the high lane down, so the final 0 clears coefficient 0.
    const __m64 no_dc = _mm_set_pi16(-1, -1, -1, 0);
    return coded_blocks(coeff, [no_dc](__m64 first) { return _mm_and_si64(first, no_dc); });
}

namespace {

// |a - b| in 16-bit lanes.
__m64 abs_diff(__m64 a, __m64 b) {
    __m64 d = _mm_sub_pi16(a, b);
    // The sign is 0 or -1: for d = -5 the XOR gives 4, and subtracting -1 gives 5.
    __m64 sign = _mm_srai_pi16(d, 15);
    return _mm_sub_pi16(_mm_xor_si64(d, sign), sign);
}

} // namespace

// Lane j sums column j of each four-column group of the 16 columns.
int mb_field_dct_decide_mmx(const int16_t luma[4 * 64]) {
    auto group = [luma](int y, int g) { return load8(luma + 64 * (2 * (y / 8) + g / 2) + 8 * (y % 8) + 4 * (g % 2)); };
    // Each lane takes 14 row pairs times 4 groups, 56 differences of at most 510, so 28560 still
    // fits a signed word.
    __m64 frame = _mm_setzero_si64(), field = _mm_setzero_si64();
    for (int y = 0; y < 15; ++y)
        for (int g = 0; g < 4; ++g) {
            __m64 line = group(y, g);
            if (y != 7) frame = _mm_add_pi16(frame, abs_diff(group(y + 1, g), line));
            if (y < 14) field = _mm_add_pi16(field, abs_diff(group(y + 2, g), line));
        }
    return uint32_t(sum_lanes(frame)) >= uint32_t(sum_lanes(field)) + FIELD_DCT_THRESHOLD;
}

} // namespace qelt
