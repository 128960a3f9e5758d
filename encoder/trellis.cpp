/*
 * Replaces a block's levels with a cheaper sequence in rate and distortion, found by dynamic
 * programming along the scan. The code lengths come from a table built once from the inter codes
 * and their escapes. For each scan position the search keeps the best path that codes a
 * coefficient there, and separately the best place to stop, because a last event has its own
 * codes. Levels are rewritten only after the search, by walking back from the chosen end.
 */
#include "encoder/trellis.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bitstream/vlc_tables.h"

namespace qelt {

namespace {

// The inter code lengths (sign included) by [last][level][run], 0 where the
// event has no code of its own.
using OwnLengths = uint8_t[2][64][64];

void own_lengths(OwnLengths &own) {
    std::memset(own, 0, sizeof own);
    for (const CoeffVlc &c : COEFF_VLC_LIST[0]) own[c.last][c.level][c.run] = uint8_t(c.length + 1);
}

// The shortest code of an inter event: its own, else the shorter of the
// escapes with the level reduced (8 bits more) or the run reduced (9 bits
// more), else the fixed-length escape.
int event_bits(const OwnLengths &own, int last, int level, int run) {
    if (own[last][level][run]) return own[last][level][run];
    const auto &max_level = COEFF_MAX_LEVEL[0][size_t(last)];
    const auto &max_run = COEFF_MAX_RUN[0][size_t(last)];
    int bits = TRELLIS_ESCAPE_BITS;
    // If the longest coded level for this run is 12, level 14 is sent as level 2 behind the
    // escape. The range test rejects levels without a code, whose length 0 would pass for a cheap
    // event.
    const int level1 = level - max_level[size_t(run)];
    if (level1 >= 1 && level1 <= max_level[size_t(run)]) bits = 8 + own[last][level1][run];
    // If the codes for this level reach run 10, run 13 is sent as 13 - 10 - 1 = 2.
    const int run2 = run - max_run[size_t(level)] - 1;
    if (run2 >= 0 && max_level[size_t(run2)] >= level) bits = std::min(bits, 9 + int(own[last][level][run2]));
    return bits;
}

TrellisBitTables build_bit_tables() {
    OwnLengths own;
    own_lengths(own);
    TrellisBitTables t{};
    // Rows beyond these hold the fixed escape, which lets row 25 stand for every larger level in
    // trellis_bits.
    constexpr int rows[2] = {24, 6}; // levels with a row, by last
    for (int last = 0; last < 2; ++last)
        for (int level = 0; level <= TRELLIS_LEVEL_ROWS; ++level)
            for (int run = 0; run < 64; ++run)
                t.length[last][level][run] = uint8_t(level >= 1 && level <= rows[last]
                                                         ? event_bits(own, last, level, run)
                                                         : TRELLIS_ESCAPE_BITS);
    return t;
}

constexpr int64_t BIT_COST = 2048;
// Worth two bits, and charged to coded paths but not to the all-zero block, so coding must win by
// more than that.
constexpr int64_t START_COST = 4096;

} // namespace

const TrellisBitTables TRELLIS_BIT_TABLES = build_bit_tables();

int trellis_requant_block(int16_t levels[64], const int16_t coeff[64], int q, const uint16_t zigzag[64],
                          const uint16_t weights[64], int last_index, int level_sum) {
    // This also keeps q inside TRELLIS_LAMBDA, which has 32 entries.
    if (q < 1 || q > 31) return level_sum;
    if (last_index > 63) last_index = 63;
    int last_pos = -1;
    // Positions past the last non-zero level stay zero on every path, so their distortion is left
    // out of the comparison.
    for (int n = last_index; n >= 0; --n)
        if (levels[zigzag[n]]) {
            last_pos = n;
            break;
        }
    if (last_pos < 0) return 0;

    const TrellisBitTables &bits = TRELLIS_BIT_TABLES;
    const int64_t lambda = TRELLIS_LAMBDA[size_t(q)];
    // Node costs with the start node first: cost[p + 1] is the best path
    // whose latest coded coefficient is at scan position p.
    int64_t cost[65];
    int16_t node_level[64];
    // Steps back to the previous coded position, 1 to 64; a step that lands on -1 reaches the
    // start node.
    uint8_t node_distance[64];
    cost[0] = START_COST;

    int64_t best_terminated = 0; // the all-zero block so far
    int end = -1, end_level = 0, end_distance = 0;
    int window = -1;            // first live predecessor
    int64_t window_min = START_COST;

    for (int n = 0; n <= last_pos; ++n) {
        const int k = zigzag[n];
        const int32_t u = coeff[k], level = levels[k];
        const int64_t zero_cost = lambda * u * u;
        // A block that ended before n leaves this coefficient at zero and pays for its whole
        // energy.
        best_terminated += zero_cost;
        const int32_t scaled = (q * int32_t(weights[k])) >> 4;
        // Reconstruction is magnitude * step + offset. With scaled = 4, step is 8 and offset 3, so
        // level 2 gives 19.
        const int32_t step = 2 * scaled, offset = (scaled - 1) | 1;
        const int32_t magnitude = std::abs(level);
        const int32_t sign = level < 0 ? -1 : 1;

        int64_t best = INT64_MAX;
        int best_level = 0, best_distance = 0;
        // p is the previous coded position, and cost[p + 1] already includes the zeros between.
        // With p = -1 and n = 3 the run is 3.
        for (int p = window; p < n; ++p) {
            const int64_t base = cost[p + 1];
            const int run = n - p - 1;
            int64_t node, terminated;
            int node_choice, terminated_choice;
            // Lowering such a level by one still costs the 30-bit escape, so it is kept and its
            // distortion is not counted.
            if (magnitude > 25) {
                node = terminated = base + TRELLIS_ESCAPE_BITS * BIT_COST;
                node_choice = terminated_choice = level;
            } else if (magnitude >= 2) {
                // At q 4 and weight 16, u = 17 with level 2 gives d1 = 2 and d2 = -6. Lambda is
                // 127, so the errors cost 508 and 4572, and lowering must save at least two bits.
                const int64_t d1 = int64_t(sign) * (magnitude * step + offset) - u;
                const int64_t d2 = d1 - sign * step;
                const int64_t kept = base + lambda * d1 * d1;
                const int64_t lowered = base + lambda * d2 * d2;
                const auto choose = [&](int last, int64_t &out, int &choice) {
                    const int64_t a = kept + BIT_COST * trellis_bits(bits, last, magnitude, run);
                    const int64_t b = lowered + BIT_COST * trellis_bits(bits, last, magnitude - 1, run);
                    out = b < a ? b : a;
                    choice = b < a ? level - sign : level;
                };
                choose(0, node, node_choice);
                choose(1, terminated, terminated_choice);
            } else {
                // +-1 with the sign of the coefficient; a zero coefficient takes +1.
                const int64_t d = step + offset - std::abs(u);
                // At q 4 and weight 16, u = 10 is rebuilt as 11 and costs 127 plus its bits;
                // leaving it zero costs 12700, just over six bits.
                const int64_t with = base + lambda * d * d;
                node = with + BIT_COST * trellis_bits(bits, 0, 1, run);
                terminated = with + BIT_COST * trellis_bits(bits, 1, 1, run);
                node_choice = terminated_choice = u < 0 ? -1 : 1;
            }
            if (node < best) {
                best = node;
                best_level = node_choice;
                best_distance = n - p;
            }
            if (terminated < best_terminated) {
                best_terminated = terminated;
                end = n;
                end_level = terminated_choice;
                end_distance = n - p;
            }
        }
        cost[n + 1] = best;
        node_level[n] = int16_t(best_level);
        node_distance[n] = uint8_t(best_distance);

        // window_min equals cost[window + 1]. If coding n is cheaper than leaving it zero after
        // that node, all earlier predecessors are dropped.
        if (best < window_min + zero_cost) {
            window_min = best;
            window = n;
        } else {
            while (window < n - 1 && cost[window + 1] > window_min + BIT_COST) ++window;
            // Live predecessors may still jump over n, so they pay for its zero; this is how a
            // level can vanish altogether. Node n has coded its coefficient and is left out.
            for (int p = window; p < n; ++p) cost[p + 1] += zero_cost;
            window_min += zero_cost;
        }
    }

    if (end < 0) return level_sum;
    for (int i = 0; i < 64; ++i) levels[i] = 0;
    // end_level can differ from node_level[end], which was chosen with the codes for events that
    // are not last.
    levels[zigzag[end]] = int16_t(end_level);
    int sum = std::abs(end_level);
    for (int pos = end - end_distance; pos >= 0; pos -= node_distance[pos]) {
        levels[zigzag[pos]] = node_level[pos];
        sum += std::abs(node_level[pos]);
    }
    return sum;
}

} // namespace qelt
