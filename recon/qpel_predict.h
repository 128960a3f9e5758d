// Quarter-sample prediction of one luma block: the passes of the current
// tables (qpel_put_table, qpel_add_table) chained by the vector's
// fractions; whole-sample vectors go through interp16_copy and
// interp16_copy_add (16x16), transfer_8to8 and interp_copy_add (8x8).
//
//  dst, ref  plane origins sharing `stride`; the block is size x size
//            (8 or 16) at (x, y) of dst, its source at
//            ((4x + dx) >> 2, (4y + dy) >> 2) of ref.
//  dx, dy    the vector in quarter samples; fractions 1, 2, 3 select the
//            qlo, half and qhi passes.
//  tmp       scratch of size + 1 rows at `stride` (size samples each),
//            written when both fractions are non-zero.
//  rounding  0 or 1, given to every pass.
// ref is read over at most size + 1 rows and columns from the source
// position: a block at most one macroblock outside the picture stays in
// the 64-sample luma margin. The add form averages the prediction into
// what dst holds, (d + p + 1) >> 1; the first of two passes still puts
// into tmp. Neither clears the MMX state.
#pragma once

#include <cstdint>

namespace qelt {

void qpel_predict_block(uint8_t *dst, const uint8_t *ref, uint8_t *tmp, int size, int x, int y, int dx, int dy,
                        int32_t stride, int32_t rounding);
void qpel_predict_block_add(uint8_t *dst, const uint8_t *ref, uint8_t *tmp, int size, int x, int y, int dx, int dy,
                            int32_t stride, int32_t rounding);

} // namespace qelt
