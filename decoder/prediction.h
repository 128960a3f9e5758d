// Motion-compensated block predictions of the decoder, through the kernel
// slots and the current quarter-sample tables. add averages the prediction
// into what the destination holds.
#pragma once

#include <cstdint>

#include "bitstream/macroblock.h"
#include "decoder/decoder.h"
#include "decoder/decoder_instance.h"

namespace qelt {

inline bool same_vectors(const MotionVector v[4]) {
    const auto eq = [](MotionVector a, MotionVector b) { return a.x == b.x && a.y == b.y; };
    return eq(v[0], v[1]) && eq(v[0], v[2]) && eq(v[0], v[3]);
}

// Copies of the four vectors clamped to at most one macroblock outside the
// picture (out may be in).
inline void clamp_vectors(const DecoderInstance *d, const MotionVector in[4], MotionVector out[4], int x, int y) {
    const int s = 5 + (d->layer.quarter_sample ? 1 : 0);
    const VectorRange h = vector_range(x, d->mb_columns, s), v = vector_range(y, d->mb_rows, s);
    if (same_vectors(in)) {
        const MotionVector c{h.clamp(in[0].x), v.clamp(in[0].y)};
        for (int k = 0; k < 4; ++k)
            out[k] = c;
        return;
    }
    for (int k = 0; k < 4; ++k)
        out[k] = {h.clamp(in[k].x), v.clamp(in[k].y)};
}

// Macroblock (x, y) of the current picture from ref, vectors in stream
// units: with four, each 8x8 luma block from its own vector of v and the
// chroma from their joint chroma vector, else all from v[0]. add averages
// the prediction into what the picture holds.
void predict_mb(DecoderInstance *d, const PlanarImage &ref, int x, int y, const MotionVector v[4], bool four,
                int rounding, bool add);

} // namespace qelt
