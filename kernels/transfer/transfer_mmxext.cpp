/*
 * Residuals against the rounded mean of two references, averaged with pavgb; the sub2 form also
 * passes cur as the block to overwrite, while diff2 passes null and leaves cur const.
 */
#include "kernels/transfer/transfer_mmx_form.h"

namespace qelt {

using namespace mmx;

void transfer_8to16sub2_mmxext(int16_t *dct, uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2,
                               int stride) {
    residual<true>(dct, cur, cur, stride, mean_rows<Pavgb>(ref1, ref2, stride));
}

void transfer_8to16diff2_mmxext(int16_t *dct, const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2,
                                int stride) {
    residual<false>(dct, nullptr, cur, stride, mean_rows<Pavgb>(ref1, ref2, stride));
}

} // namespace qelt
