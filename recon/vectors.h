// Vector rules shared by the decoder and the encoder: the picture bounds of
// a vector, the wrap into the fcode range, the chroma vector and
// direct-mode scaling.
#pragma once

#include <cstdint>

namespace qelt {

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

// v wrapped into the range of fcode: -(32 << (fcode - 1)) .. (32 << (fcode - 1)) - 1.
inline int32_t wrap_vector_component(int32_t v, int fcode) {
    const int32_t range = 64 << (fcode - 1), low = -(32 << (fcode - 1)), high = (32 << (fcode - 1)) - 1;
    return v < low ? v + range : v > high ? v - range : v;
}

// Chroma vector component of a one-vector luma component h (half-sample
// units), and of four block components whose sum is s.
inline constexpr int32_t CHROMA_ROUND_1MV[4] = {0, 1, 0, 0};
inline constexpr int32_t CHROMA_ROUND_4MV[16] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1};
inline int32_t chroma_component_1mv(int32_t h) { return (h >> 1) + CHROMA_ROUND_1MV[h & 3]; }
inline int32_t chroma_component_4mv(int32_t s) { return (s >> 3) + CHROMA_ROUND_4MV[s & 15]; }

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

} // namespace qelt
