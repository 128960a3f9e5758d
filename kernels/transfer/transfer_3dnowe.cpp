// Chosen under the 3DNow! extension: MMX code, and the MMX extension for
// the mean of two references.
#include "kernels/transfer/transfer_mmx_form.h"
#include "kernels/transfer/transfer.h"

namespace qelt {

using namespace mmx;

void transfer_8to16_3dnowe(int16_t *dst, const uint8_t *src, int stride) { widen_by_halves(dst, src, stride); }

void transfer_16to8_3dnowe(uint8_t *dst, const int16_t *src, int stride) { narrow(dst, src, stride); }

void transfer_8to8_3dnowe(uint8_t *dst, const uint8_t *src, int stride) { copy_rows(dst, src, stride, 8); }

void transfer_8to4_3dnowe(uint8_t *dst, const uint8_t *src, int stride) { copy_rows(dst, src, stride, 4); }

void transfer_16to8add_3dnowe(uint8_t *dst, const int16_t *src, int stride) { add_narrow(dst, src, stride); }

void transfer_8to16sub_3dnowe(int16_t *dct, uint8_t *cur, const uint8_t *ref, int stride) {
    residual<true>(dct, cur, cur, stride, rows_of(ref, stride));
}

void transfer_8to16diff_3dnowe(int16_t *dct, const uint8_t *cur, const uint8_t *ref, int stride) {
    residual<false>(dct, nullptr, cur, stride, rows_of(ref, stride));
}

void transfer_8to16sub2_3dnowe(int16_t *dct, uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2,
                               int stride) {
    residual<true>(dct, cur, cur, stride, mean_rows_pavgb(ref1, ref2, stride));
}

} // namespace qelt
