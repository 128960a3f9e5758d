// Motion-vector predictors of P- and S-VOPs: the component-wise median of
// the left, above and above-right candidates in the macroblock array; and
// the wrap of a predictor plus its coded difference into the fcode range.
#pragma once

#include <cstdint>

#include "bitstream/macroblock.h"

namespace qelt {

// v wrapped into the range of fcode: -(32 << (fcode - 1)) .. (32 << (fcode - 1)) - 1.
inline int32_t wrap_vector_component(int32_t v, int fcode) {
    const int32_t range = 64 << (fcode - 1), low = -(32 << (fcode - 1)), high = (32 << (fcode - 1)) - 1;
    return v < low ? v + range : v > high ? v - range : v;
}

// The predictor of block 0..3 of macroblock (x, y) from the neighbours'
// vectors (a one-vector macroblock uses block 0). Candidates before index
// bound (the first macroblock of the video packet) do not count.
MotionVector predict_mv(const Macroblock *mbs, int mb_columns, int bound, int x, int y, int block);

// predict_mv in interlaced VOPs: a field-predicted neighbour contributes
// its field_average_vector to every block.
MotionVector predict_mv_interlaced(const Macroblock *mbs, int mb_columns, int bound, int x, int y, int block);

// predict_mv over the neighbours' qpel_vectors.
MotionVector predict_mv_qpel(const Macroblock *mbs, int mb_columns, int bound, int x, int y, int block);

} // namespace qelt
