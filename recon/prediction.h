// Motion-compensated prediction of macroblocks through the kernel slots and
// the current quarter-sample tables: a macroblock from one or four vectors
// with its chroma vector, the two fields of a macroblock, and global motion.
// Vectors are in stream units (quarter samples where the frame says so).
#pragma once

#include <cstdint>

#include "bitstream/macroblock.h"
#include "recon/frame.h"
#include "recon/gmc.h"
#include "recon/vectors.h"

namespace qelt {

// Copies of the four vectors clamped to at most one macroblock outside the
// picture (out may be in); true when the four are equal.
inline bool clamp_vectors(const ReconFrame &f, const MotionVector in[4], MotionVector out[4], int x, int y) {
    const int s = 5 + (f.quarter_sample ? 1 : 0);
    const VectorRange h = vector_range(x, f.mb_columns, s), v = vector_range(y, f.mb_rows, s);
    if (same_vectors(in)) {
        const MotionVector c{h.clamp(in[0].x), v.clamp(in[0].y)};
        for (int k = 0; k < 4; ++k)
            out[k] = c;
        return true;
    }
    for (int k = 0; k < 4; ++k)
        out[k] = {h.clamp(in[k].x), v.clamp(in[k].y)};
    return false;
}

// Macroblock (x, y) of the current picture from ref (one of the frame's
// references): with four vectors each 8x8 luma block from its own vector of
// v and the chroma from their joint chroma vector, else all from v[0]. The
// vectors lie at most one macroblock outside the picture (clamp_vectors).
void predict_mb(const ReconFrame &f, const PlanarImage &ref, int x, int y, const MotionVector v[4], MbVectors count,
                Blend blend);

// Macroblock (x, y) from the forward vectors and reference, averaged with
// the prediction from the backward ones.
void predict_mb_bidir(const ReconFrame &f, int x, int y, const MotionVector forward[4], const MotionVector backward[4],
                      MbVectors count);

// The two field predictions of macroblock (x, y) from ref into the
// macroblock's place of dst; the vectors are clamped here.
void predict_fields(const ReconFrame &f, const PlanarImage &dst, const PlanarImage &ref, const FieldVectors &fields,
                    int x, int y);

// Both directions' field predictions, averaged into the current picture;
// the backward one is built in the macroblock's place of scratch.
void predict_fields_bidir(const ReconFrame &f, const PlanarImage &scratch, const FieldVectors &forward,
                          const FieldVectors &backward, int x, int y);

// Macroblock (x, y) of the current picture from the forward reference by
// the warp.
void predict_gmc_mb(const ReconFrame &f, const GmcWarp &warp, int x, int y);

} // namespace qelt
