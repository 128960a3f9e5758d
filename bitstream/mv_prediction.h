// Motion-vector predictors of P- and S-VOPs: the component-wise median of
// the left, above and above-right candidates in the macroblock array.
#pragma once

#include "bitstream/macroblock.h"

namespace qelt {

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
