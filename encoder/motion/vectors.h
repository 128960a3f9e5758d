// Vector and window helpers of the motion searches: vector arithmetic, the
// chroma vectors of half-sample luma vectors, the candidate window of a
// block and the direct-mode vectors of a delta.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bitstream/macroblock.h"
#include "encoder/geometry.h"
#include "recon/vectors.h"

namespace qelt {

inline bool same(MotionVector a, MotionVector b) { return a.x == b.x && a.y == b.y; }
inline MotionVector sum(MotionVector a, MotionVector b) { return {a.x + b.x, a.y + b.y}; }
inline MotionVector difference(MotionVector a, MotionVector b) { return {a.x - b.x, a.y - b.y}; }
// Quarter-sample units to half-sample ones, each component truncated toward
// zero, and back.
inline MotionVector halved(MotionVector v) { return {v.x / 2, v.y / 2}; }
inline MotionVector doubled(MotionVector v) { return {2 * v.x, 2 * v.y}; }
// Each half-sample component truncated toward zero to a full-sample position.
inline MotionVector full_sample(MotionVector v) { return {v.x / 2 * 2, v.y / 2 * 2}; }
// The component-wise median.
inline MotionVector median(MotionVector a, MotionVector b, MotionVector c) {
    const auto m = [](int32_t p, int32_t q, int32_t r) {
        return std::max(std::min(p, q), std::min(std::max(p, q), r));
    };
    return {m(a.x, b.x, c.x), m(a.y, b.y, c.y)};
}

// The magnitude that an fcode must cover for v: its largest component, a
// negative one c counting as -1 - c.
inline int32_t vector_magnitude(MotionVector v) {
    const auto m = [](int32_t c) { return c < 0 ? -1 - c : c; };
    return std::max(m(v.x), m(v.y));
}

// The chroma vector of one half-sample luma vector, and of four whose
// components sum to s.
inline MotionVector chroma_vector_of(MotionVector h) { return {chroma_component_1mv(h.x), chroma_component_1mv(h.y)}; }
inline MotionVector chroma_vector_of_sum(MotionVector s) {
    return {chroma_component_4mv(s.x), chroma_component_4mv(s.y)};
}

// Inclusive candidate bounds.
struct SearchWindow {
    int32_t max_x, min_x, max_y, min_y;
};

inline bool in_window(int x, int y, const SearchWindow &w) {
    return x <= w.max_x && x >= w.min_x && y <= w.max_y && y >= w.min_y;
}
inline MotionVector clamped(MotionVector v, const SearchWindow &w) {
    return {std::clamp(v.x, w.min_x, w.max_x), std::clamp(v.y, w.min_y, w.max_y)};
}

// A window no candidate lies in.
inline constexpr SearchWindow EMPTY_WINDOW{0, 1, 0, 1};

// No bound but the picture's.
inline constexpr int64_t NO_VECTOR_RANGE = INT32_MAX;

// The vectors, in units of 1 << shift per sample (0 full, 1 half, 2
// quarter samples), that keep a size x size block at pixel (px, py) at most
// one block outside the picture, within -range .. range - 1.
inline SearchWindow block_window(const FrameGeometry &g, int px, int py, int size, int shift, int64_t range) {
    const auto high = [&](int64_t extent, int p) { return int32_t(std::min((extent - p) << shift, range - 1)); };
    const auto low = [&](int p) { return int32_t(std::max(-((int64_t(p) + size) << shift), -range)); };
    return {high(g.width, px), low(px), high(g.height, py), low(py)};
}

// The range of vectors an fcode (1..7) codes, in quarter-sample units with
// quarter_units in quarter-sample layers, else in half-sample units.
inline int64_t fcode_range(int fcode, int quarter_pel, bool quarter_units) {
    return int64_t(1) << (std::clamp(fcode, 1, 7) + 4 - (quarter_pel && !quarter_units ? 1 : 0));
}

// The forward and backward vectors of a direct-mode block for the delta:
// those of the zero delta, the forward one moved by the delta, and each
// backward component with a delta the forward one less the co-located one.
struct DirectPair {
    MotionVector forward, backward;
};
inline DirectPair direct_pair(MotionVector forward, MotionVector backward, MotionVector colocated, MotionVector delta) {
    const DirectComponents x = direct_components_for_delta({forward.x, backward.x}, colocated.x, delta.x);
    const DirectComponents y = direct_components_for_delta({forward.y, backward.y}, colocated.y, delta.y);
    return {{x.forward, y.forward}, {x.backward, y.backward}};
}

} // namespace qelt
