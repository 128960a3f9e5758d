// Block-edge deblocking: per line of ten samples across the edge, a strong
// 9-tap smoothing where the line is flat, else a small correction of the
// two edge samples, optionally followed by a 3-tap smoothing.
#include <algorithm>
#include <cstdlib>

#include "picture/postproc.h"

namespace qelt {

void postproc_init_lookup_tables(PostProcState *state) {
    for (int d = -255; d <= 255; ++d) {
        state->small_diff[d + 255] = (d >= -1 && d <= 1) ? 1 : 0;
        state->abs_table[d + 255] = uint8_t(std::abs(d));
    }
}

namespace {

// The line's samples s0..s9 are p[(k - 5) * step]; the edge lies between
// s4 and s5. Every decision reads the samples as they were on entry.
inline void filter_line(const PostProcState &st, uint8_t *p, ptrdiff_t step, int quant, bool extra) {
    int s[10];
    for (int k = 0; k < 10; ++k) s[k] = p[(k - 5) * step];
    auto small = [&](int d) { return st.small_diff[d + 255]; };
    auto absd = [&](int d) { return int(st.abs_table[d + 255]); };
    int o[10];
    std::copy(s, s + 10, o);

    int eq = 0;
    for (int k = 0; k < 8; ++k) eq += small(s[k] - s[k + 1]);
    if (eq > 5) {
        const auto [mn, mx] = std::minmax_element(s + 1, s + 9);
        if (*mx - *mn >= 2 * quant) return;
        const int p0 = absd(s[1] - s[0]) < quant ? s[0] : s[1];
        const int p9 = absd(s[8] - s[9]) < quant ? s[9] : s[8];
        o[1] = (6 * p0 + 4 * s[1] + 2 * s[2] + 2 * s[3] + s[4] + s[5] + 8) >> 4;
        o[2] = (4 * p0 + 2 * s[1] + 4 * s[2] + 2 * s[3] + 2 * s[4] + s[5] + s[6] + 8) >> 4;
        o[3] = (2 * p0 + 2 * s[1] + 2 * s[2] + 4 * s[3] + 2 * s[4] + 2 * s[5] + s[6] + s[7] + 8) >> 4;
        o[4] = (p0 + s[1] + 2 * s[2] + 2 * s[3] + 4 * s[4] + 2 * s[5] + 2 * s[6] + s[7] + s[8] + 8) >> 4;
        o[5] = (s[1] + s[2] + 2 * s[3] + 2 * s[4] + 4 * s[5] + 2 * s[6] + 2 * s[7] + s[8] + p9 + 8) >> 4;
        o[6] = (s[2] + s[3] + 2 * s[4] + 2 * s[5] + 4 * s[6] + 2 * s[7] + 2 * s[8] + 2 * p9 + 8) >> 4;
        o[7] = (s[3] + s[4] + 2 * s[5] + 2 * s[6] + 4 * s[7] + 2 * s[8] + 4 * p9 + 8) >> 4;
        o[8] = (s[4] + s[5] + 2 * s[6] + 2 * s[7] + 4 * s[8] + 6 * p9 + 8) >> 4;
    } else if (extra) {
        // replaces any edge correction: every output comes from the entry values
        const int t = quant + 2;
        bool run[10];
        bool any = false;
        for (int k = 0; k < 9; ++k) run[k] = any = any || absd(s[k] - s[k + 1]) > t;
        run[9] = run[8];
        for (int k = 1; k <= 8; ++k) {
            if (run[k]) o[k] = s[k];
            else if (run[k + 1]) o[k] = (s[k - 1] + s[k]) >> 1;
            else o[k] = (s[k - 1] + 2 * s[k] + s[k + 1]) >> 2;
        }
    } else if (absd(s[4] - s[5]) < quant) {
        const int a0 = 2 * s[3] - 5 * s[4] + 5 * s[5] - 2 * s[6];
        const int a1 = 2 * s[1] - 5 * s[2] + 5 * s[3] - 2 * s[4];
        const int a2 = 2 * s[5] - 5 * s[6] + 5 * s[7] - 2 * s[8];
        const int m = std::min({std::abs(a0), std::abs(a1), std::abs(a2)});
        const int a0p = a0 > 0 ? m : -m;
        int d = (5 * (a0p - a0) + 32) >> 6;
        const int limit = (s[4] - s[5]) / 2;
        d = limit > 0 ? std::clamp(d, 0, limit) : std::clamp(d, limit, 0);
        o[4] = s[4] - d;
        o[5] = s[5] + d;
    }
    for (int k = 1; k <= 8; ++k) p[(k - 5) * step] = uint8_t(o[k]);
}

} // namespace

void deblock_h_edge(const PostProcState *state, uint8_t *p, int stride, int quant, int extra) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) filter_line(*state, p + i, stride, quant, extra != 0);
}

void deblock_v_edge(const PostProcState *state, uint8_t *p, int stride, int quant, int extra) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) filter_line(*state, p + ptrdiff_t(i) * stride, 1, quant, extra != 0);
}

} // namespace qelt
