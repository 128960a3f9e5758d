// Vector rules shared by the decoder and the encoder: the picture bounds of
// a vector, the chroma vectors and the direct-mode vectors of frame and
// field macroblocks.
#pragma once

#include <cstdint>

#include "bitstream/macroblock.h"

namespace qelt {

inline bool same_vectors(const MotionVector v[4]) {
    const auto eq = [](MotionVector a, MotionVector b) { return a.x == b.x && a.y == b.y; };
    return eq(v[0], v[1]) && eq(v[0], v[2]) && eq(v[0], v[3]);
}

// The bounds of a vector component at a macroblock position such that its
// block lies at most one macroblock outside the picture; s = 5 +
// quarter_sample.
struct VectorRange {
    int32_t low, high;
    int32_t clamp(int32_t v) const { return v < low ? low : v > high ? high : v; }
};
inline VectorRange vector_range(int position, uint32_t count, int s) {
    return {int32_t(uint32_t(-1 - position) << s), int32_t((count - uint32_t(position)) << s)};
}
inline int32_t clamp_vector_component(int32_t v, int position, uint32_t count, int s) {
    return vector_range(position, count, s).clamp(v);
}

// Chroma vector component of a one-vector luma component h (half-sample
// units), and of four block components whose sum is s.
inline constexpr int32_t CHROMA_ROUND_1MV[4] = {0, 1, 0, 0};
inline constexpr int32_t CHROMA_ROUND_4MV[16] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1};
inline int32_t chroma_component_1mv(int32_t h) { return (h >> 1) + CHROMA_ROUND_1MV[h & 3]; }
inline int32_t chroma_component_4mv(int32_t s) { return (s >> 3) + CHROMA_ROUND_4MV[s & 15]; }

// How a quarter-sample vector component becomes the half-sample component
// that chroma is predicted from.
enum class ChromaHalving : int32_t {
    TRUNCATE, // v / 2
    KEEP_ODD, // (v >> 1) | (v & 1): streams of the own codec's builds up to 1
};

// A luma vector component in half samples: quarter-sample components
// halved by the rule, half-sample ones as they are.
inline int32_t chroma_halved(int32_t v, bool quarter_sample, ChromaHalving halving) {
    if (!quarter_sample) return v;
    return halving == ChromaHalving::KEEP_ODD ? (v >> 1) | (v & 1) : v / 2;
}

// The chroma vector (half samples) of one luma vector, and of four: the
// rounded mean of their halved components.
inline MotionVector chroma_vector_1mv(MotionVector v, bool quarter_sample, ChromaHalving halving) {
    return {chroma_component_1mv(chroma_halved(v.x, quarter_sample, halving)),
            chroma_component_1mv(chroma_halved(v.y, quarter_sample, halving))};
}
inline MotionVector chroma_vector_4mv(const MotionVector v[4], bool quarter_sample, ChromaHalving halving) {
    int32_t sx = 0, sy = 0;
    for (int k = 0; k < 4; ++k) {
        sx += chroma_halved(v[k].x, quarter_sample, halving);
        sy += chroma_halved(v[k].y, quarter_sample, halving);
    }
    return {chroma_component_4mv(sx), chroma_component_4mv(sy)};
}

// Direct mode: the forward and backward component from a co-located one m,
// the distances trb and trd (trd > 0) and the coded delta.
struct DirectComponents {
    int32_t forward, backward;
};
DirectComponents direct_components(int64_t trb, int64_t trd, int32_t m, int32_t delta);
// The components for the delta from those of delta 0 (zero), without a
// division: a search tries many deltas on the same co-located vector.
inline DirectComponents direct_components_for_delta(DirectComponents zero, int32_t m, int32_t delta) {
    const int32_t forward = int32_t(int64_t(zero.forward) + delta);
    return {forward, delta ? int32_t(int64_t(forward) - m) : zero.backward};
}

// Direct-mode vectors of both directions from the four co-located ones of
// col; four equal co-located vectors (the usual case) are scaled once.
void direct_vectors(const Macroblock &col, int64_t trb, int64_t trd, MotionVector delta, MotionVector forward[4],
                    MotionVector backward[4]);

// The two field vectors of a macroblock: the top field from vector top and
// reference field top_field, the bottom field likewise; vertical components
// in frame units.
struct FieldVectors {
    MotionVector top, bottom;
    int32_t top_field, bottom_field;
};

// Direct mode on a field-predicted co-located macroblock col: both fields
// move by the coded delta alone (the co-located field vectors are not
// scaled), forward from the field that col's vector refers to and backward
// from the same field of the newer reference. Vertical components in frame
// units.
void field_direct_vectors(const Macroblock &col, MotionVector delta, FieldVectors *forward, FieldVectors *backward);

} // namespace qelt
