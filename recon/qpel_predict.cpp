/*
 * Builds a block's prediction from quarter-sample interpolation passes. Both entry points share
 * one template whose Add flag fixes at compile time whether the last pass stores or averages. The
 * fractions decide the route: a copy, one pass, or a horizontal pass into tmp that a vertical pass
 * then reads.
 */
#include "recon/qpel_predict.h"

#include <cstddef>

#include "kernels/interp/interp.h"
#include "kernels/qpel/qpel.h"
#include "kernels/transfer/transfer.h"

namespace qelt {

namespace {

using Pass = QpelPassFn QpelOps::*;

// By line length (16, 8) and fraction (1 qlo, 2 half, 3 qhi).
constexpr Pass kHorizontal[2][4] = {
    {nullptr, &QpelOps::h16_qlo, &QpelOps::h16_half, &QpelOps::h16_qhi},
    {nullptr, &QpelOps::h8_qlo, &QpelOps::h8_half, &QpelOps::h8_qhi},
};
// Entry 0 is null in both tables, so predict must test for a zero fraction before it indexes them.
constexpr Pass kVertical[2][4] = {
    {nullptr, &QpelOps::v16_qlo, &QpelOps::v16_half, &QpelOps::v16_qhi},
    {nullptr, &QpelOps::v8_qlo, &QpelOps::v8_half, &QpelOps::v8_qhi},
};

template <bool Add>
void predict(uint8_t *dst, const uint8_t *ref, uint8_t *tmp, int size, int x, int y, int dx, int dy, int32_t stride,
             int32_t rounding) {
    // The shift rounds down, so the fraction left by & 3 is never negative: x = 16, dx = -3 gives
    // column 61 >> 2 = 15 and fx = 1, that is 15.25.
    const uint8_t *src = ref + ptrdiff_t((4 * y + dy) >> 2) * stride + ((4 * x + dx) >> 2);
    dst += ptrdiff_t(y) * stride + x;
    const int fx = dx & 3, fy = dy & 3, n = size == 16 ? 0 : 1;
    const QpelOps &first = *qpel_put_table, &last = Add ? *qpel_add_table : *qpel_put_table;
    if (fx == 0 && fy == 0 && size == 16) {
        (Add ? interp16_copy_add : interp16_copy)(dst, src, stride, rounding);
    } else if (fx == 0 && fy == 0) {
        // Size 16 was taken above, so a size of 8 runs these loops once, with at = 0.
        for (int by = 0; by < size; by += 8)
            for (int bx = 0; bx < size; bx += 8) {
                const ptrdiff_t at = ptrdiff_t(by) * stride + bx;
                if constexpr (Add)
                    interp_copy_add(dst + at, src + at, stride, rounding);
                else
                    transfer_8to8(dst + at, src + at, stride);
            }
    } else if (fy == 0) {
        (last.*kHorizontal[n][fx])(dst, src, size, stride, rounding);
    } else if (fx == 0) {
        (last.*kVertical[n][fy])(dst, src, size, stride, rounding);
    } else {
        (first.*kHorizontal[n][fx])(tmp, src, size + 1, stride, rounding);
        (last.*kVertical[n][fy])(dst, tmp, size, stride, rounding);
    }
}

} // namespace

void qpel_predict_block(uint8_t *dst, const uint8_t *ref, uint8_t *tmp, int size, int x, int y, int dx, int dy,
                        int32_t stride, int32_t rounding) {
    predict<false>(dst, ref, tmp, size, x, y, dx, dy, stride, rounding);
}

void qpel_predict_block_add(uint8_t *dst, const uint8_t *ref, uint8_t *tmp, int size, int x, int y, int dx, int dy,
                            int32_t stride, int32_t rounding) {
    predict<true>(dst, ref, tmp, size, x, y, dx, dy, stride, rounding);
}

} // namespace qelt
