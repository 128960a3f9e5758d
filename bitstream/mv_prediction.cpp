// Median motion-vector prediction.
#include "bitstream/mv_prediction.h"

#include <algorithm>

namespace qelt {

namespace {

struct CandidatePlace {
    int dx, dy; // macroblock offset
    // Index into that macroblock's four vectors. Offset (0, 0) is the macroblock itself, so its
    // vectors must be predicted and stored in block order 0 to 3.
    int block;
};

// Per block: left, above, above-right.
constexpr CandidatePlace CANDIDATES[4][3] = {
    {{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}},
    {{0, 0, 0}, {0, -1, 3}, {1, -1, 2}},
    {{-1, 0, 3}, {0, 0, 0}, {0, 0, 1}},
    {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}},
};

int median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

template <class VectorOf>
MotionVector predict(const Macroblock *mbs, int mb_columns, int bound, int x, int y, int block, VectorOf vector_of) {
    // Candidates that are left out stay zero and still enter the median: with two valid the third
    // counts as (0, 0), and with none the result is (0, 0).
    MotionVector v[3] = {};
    int valid = 0, last_valid = 0;
    for (int k = 0; k < 3; ++k) {
        const CandidatePlace &c = CANDIDATES[block][k];
        int cx = x + c.dx, index = (y + c.dy) * mb_columns + cx;
        // The column is tested apart from the index: in the last column the above-right offset
        // would otherwise land on column 0 of the current row.
        if (index < bound || index < 0 || cx < 0 || cx >= mb_columns) continue;
        v[k] = vector_of(mbs[index], c.block);
        ++valid;
        last_valid = k;
    }
    // A lone candidate is returned as it is, since the median with two zeros would lose it:
    // median(6, 0, 0) is 0.
    if (valid == 1) return v[last_valid];
    return {median(v[0].x, v[1].x, v[2].x), median(v[0].y, v[1].y, v[2].y)};
}

} // namespace

MotionVector predict_mv(const Macroblock *mbs, int mb_columns, int bound, int x, int y, int block) {
    return predict(mbs, mb_columns, bound, x, y, block, [](const Macroblock &m, int b) { return m.vectors[b]; });
}

MotionVector predict_mv_interlaced(const Macroblock *mbs, int mb_columns, int bound, int x, int y, int block) {
    return predict(mbs, mb_columns, bound, x, y, block, [](const Macroblock &m, int b) {
        return m.field_prediction ? m.field_average_vector : m.vectors[b];
    });
}

MotionVector predict_mv_qpel(const Macroblock *mbs, int mb_columns, int bound, int x, int y, int block) {
    return predict(mbs, mb_columns, bound, x, y, block, [](const Macroblock &m, int b) { return m.qpel_vectors[b]; });
}

} // namespace qelt
