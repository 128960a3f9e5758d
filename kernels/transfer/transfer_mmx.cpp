#include "kernels/transfer/transfer_mmx_form.h"
#include "kernels/transfer/transfer.h"

namespace qelt {

using namespace mmx;

void transfer_8to16_mmx(int16_t *dst, const uint8_t *src, int stride) { widen(dst, src, stride); }

void transfer_16to8_mmx(uint8_t *dst, const int16_t *src, int stride) { narrow(dst, src, stride); }

void transfer_8to8_mmx(uint8_t *dst, const uint8_t *src, int stride) { copy_rows(dst, src, stride, 8); }

void transfer_8to4_mmx(uint8_t *dst, const uint8_t *src, int stride) { copy_rows(dst, src, stride, 4); }

void transfer_16to8add_mmx(uint8_t *dst, const int16_t *src, int stride) { add_narrow(dst, src, stride); }

void transfer_8to16sub_mmx(int16_t *dct, uint8_t *cur, const uint8_t *ref, int stride) {
    residual<true>(dct, cur, cur, stride, rows_of(ref, stride));
}

void transfer_8to16diff_mmx(int16_t *dct, const uint8_t *cur, const uint8_t *ref, int stride) {
    residual<false>(dct, nullptr, cur, stride, rows_of(ref, stride));
}

void transfer_8to16sub2_mmx(int16_t *dct, uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {
    residual<true>(dct, cur, cur, stride, mean_rows_widened(ref1, ref2, stride));
}

} // namespace qelt
