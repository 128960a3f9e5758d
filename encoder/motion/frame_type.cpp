// Frame-type decision by a coarse motion analysis of one 32x32 group out of
// every 2x2 macroblocks.
#include "encoder/motion/frame_type.h"

#include <algorithm>
#include <cstddef>

#include "core/cpu.h"
#include "core/dispatch.h"

namespace qelt {

// Picks I, P or B by weighing how well coarse motion vectors predict the picture against how much
// texture it has. Groups are searched in raster order, and their results go into the frame's
// analysis array, where later groups find predictors and a later frame's analysis may find start
// vectors. Costs and texture are summed over the groups, and the ratio is held against thresholds
// that depend on the distance from the last intra frame and the number of held B-frames. Too many
// intra macroblocks end the analysis early with I.
FrameTypeThresholds frame_type_thresholds(int intra_period, int frames_since_intra, int bvop_count,
                                          int bvop_sensitivity) {
    const int64_t m = frames_since_intra, p = intra_period;
    FrameTypeThresholds t{2000, 90, int64_t(bvop_sensitivity) + 40 - 18 * int64_t(bvop_count)};
    // Soon after an intra frame another one is harder to get: m = 1 adds 15 * 81 = 1215 to the
    // margin and sets i to 206, while m = 9 adds only 15.
    if (m >= 1 && m <= 9) t.intra += 15 * (10 - m) * (10 - m);
    if (m >= 1 && m <= 29) t.i = 210 - 4 * m;
    // Without periodic intra frames (p <= 0) both stay as they are.
    if (m >= 30 && p > 0 && 3 * (p - m) < p) {
        const int64_t k = (3 * m - 2 * p) / p;
        t.intra -= 2000 * k;
        t.i -= 90 * k;
    }
    // With sensitivity 0, two held B-frames give 40 - 36 = 4, which becomes 5, so a very low ratio
    // can still give B after any number of them.
    if (t.b <= 4) t.b = 5;
    return t;
}

void eval_analysis_candidate(int x, int y, Search *search, int direction) {
    if (!in_search_window(x, y, search)) return;
    const Sad16Fn sad = search->frame->kernels.sad16;
    const int stride = search->frame->stride;
    int32_t blocks[4];
    const uint32_t total =
        split_quarters<16>(search->cur_luma, search->ref[0].luma[0] + x + ptrdiff_t(y) * stride, stride, blocks,
                           [sad](const uint8_t *c, const uint8_t *r, int s) { return sad(c, r, s, SEARCH_NO_COST); });
    if (int64_t(total) < search->best_cost[0]) {
        search->best_cost[0] = int32_t(total);
        search->best_vector[0] = {x, y};
        search->improved_direction = direction;
    }
    // A quarter can improve when the whole group does not, so the four vectors may come from
    // different candidates.
    for (int k = 0; k < 4; ++k)
        if (blocks[k] < search->best_cost[1 + k]) {
            search->best_cost[1 + k] = blocks[k];
            search->best_vector[1 + k] = {x, y};
        }
}

namespace {

// Searches the group at macroblock (x, y) from the start vector and returns
// its stage: 2 or 1 for an early stop, 0 after the full search. found holds
// the vectors of the groups searched before.
int search_group(Search *c, const AnalysedMacroblock *found, int mb_columns, int x, int y, MotionVector start) {
    eval_analysis_candidate(start.x, start.y, c, 0);
    if (c->best_cost[0] <= 200) return 1;

    const MotionVector zero{0, 0};
    if (!same(start, zero)) eval_analysis_candidate(0, 0, c, 1);
    const auto at = [&](int column, int row) { return found[row * mb_columns + column].vector; };
    MotionVector predictor;
    // Groups start at odd positions, so the macroblocks at x - 1 and y - 1 belong to groups
    // already searched, and their vectors are final.
    if (x == 1 && y == 1)
        predictor = zero;
    else if (x == 1)
        predictor = at(1, y - 1);
    else if (y == 1)
        predictor = at(x - 1, 1);
    else // the median of the left, above and above-right macroblocks
        predictor = median(at(x - 1, y), at(x, y - 1), at(x + 1, y - 1));
    if (!same(predictor, start) && !same(predictor, zero)) eval_analysis_candidate(predictor.x, predictor.y, c, 2);
    if (c->best_cost[0] <= 500) return 2;

    // The order must match the directions 0, 1 and 2 passed to the checks above, since the
    // winner's direction is the index here.
    const MotionVector candidates[3] = {start, zero, predictor};
    const int mask = direction_mask(candidates[std::clamp(c->improved_direction, 0, 2)], candidates, 3);
    pattern_diamond(c->best_vector[0].x, c->best_vector[0].y, c, mask, eval_analysis_candidate);
    if (c->best_cost[0] <= 500) return 1;
    pattern_ring(c->best_vector[0].x, c->best_vector[0].y, c, eval_analysis_candidate, 0);
    return 0;
}

// One coordinate of a held B-frame's vector scaled to the next frame.
int32_t extrapolate(int32_t v, int n) { return int32_t((int64_t(n) + 1) * v / n); }

// The decision returns through here on every path, because MMX code shares its registers with x87
// floating point.
int finish(int type) {
    clear_mmx_state();
    return type;
}

} // namespace

int decide_frame_type(const PlanarImage *reference, EncoderFrame *current, const EncoderInstance *instance,
                      int intra_period, int frames_since_intra, int bvop_count, int bvop_sensitivity,
                      const EncoderFrame *previous) {
    const FrameTypeThresholds thresholds =
        frame_type_thresholds(intra_period, frames_since_intra, bvop_count, bvop_sensitivity);
    int64_t texture_sum = 0, cost_sum = 0, divisor = 10;
    int intra_count = 0;
    if (motion_search_hook) motion_search_hook();

    const int columns = instance->geometry.mb_columns, rows = instance->geometry.mb_rows;
    const ptrdiff_t stride = instance->geometry.padded_width;
    AnalysedMacroblock *found = current->analysis;
    current->analysed = 1;
    // Requiring bvop_count > 0 also keeps extrapolate from dividing by zero. With two held frames
    // a coordinate of 6 becomes 3 * 6 / 2 = 9.
    const AnalysedMacroblock *held = bvop_count > 0 && previous && previous->analysed ? previous->analysis : nullptr;
    // Half the macroblocks off the border: 22 by 18 macroblocks give 16 * 20 / 2 = 160, so the
    // 161st intra one decides for I.
    const int64_t intra_limit = (int64_t(rows) - 2) * (int64_t(columns) - 2) / 2;

    SearchFrame frame{};
    load_search_kernels(&frame.kernels);
    frame.geometry = instance->geometry;
    frame.stride = instance->geometry.padded_width;
    frame.fcode_forward = current->fcode_forward;
    frame.quarter_pel = (instance->layer_flags & LAYER_FLAG_QUARTER_PEL) ? 1 : 0;
    const int64_t range = fcode_range(frame.fcode_forward, frame.quarter_pel, false) / 2; // full samples
    Search c{};
    c.frame = &frame;

    for (int y = 1; y < rows - 1; y += 2) {
        for (int x = 1; x < columns - 1; x += 2) {
            divisor += 10;
            MotionVector start{0, 0};
            if (held) {
                const MotionVector v = held[y * columns + x].vector;
                start = {extrapolate(v.x, bvop_count), extrapolate(v.y, bvop_count)};
            }

            // The search state is shared by all groups. If no candidate lies in the window, the
            // start vector and SEARCH_NO_COST are what remains.
            std::fill_n(c.best_cost, 5, SEARCH_NO_COST);
            std::fill_n(c.best_vector, 5, start);
            c.improved_direction = 0;
            set_window(&c, block_window(instance->geometry, 16 * x, 16 * y, 16, 0, range));
            c.ref[0].luma[0] = reference->y_plane + 16 * (y * stride + x);
            c.cur_luma = current->picture.y_plane + 16 * (y * stride + x);

            const int stage = search_group(&c, found, columns, x, y, start);

            // An early stop earns a discount of 128 per stage, not below zero: a cost of 700 at
            // stage 2 is stored as 444.
            for (int k = 0; k < 4; ++k) {
                AnalysedMacroblock &mb = found[(y + (k >> 1)) * columns + x + (k & 1)];
                mb.vector = c.best_vector[1 + k];
                mb.cost = std::max(c.best_cost[1 + k] - 128 * stage, 0);
                mb.intra = 0;
            }
            for (int k = 0; k < 4; ++k) {
                AnalysedMacroblock &mb = found[(y + (k >> 1)) * columns + x + (k & 1)];
                const int64_t t = frame.kernels.dev16(c.cur_luma + 16 * ((k >> 1) * stride + (k & 1)), frame.stride);
                texture_sum += std::max<int64_t>(t, 300);
                if (t + thresholds.intra < mb.cost) {
                    mb.intra = 1;
                    if (++intra_count > intra_limit) return finish(CODING_TYPE_I);
                }
                // A textured macroblock that matches well without moving adds 512, which raises
                // the ratio and so works against B.
                if (mb.vector.x == 0 && mb.vector.y == 0 && t > 1000 && mb.cost < 1000) cost_sum += 512;
                cost_sum += t >= 3000 ? mb.cost / 2 : mb.cost;
            }
        }
    }

    // The divisor starts at 10, so a picture too small for any group does not divide by zero. One
    // group with textures of 1280 and costs of 3000 gives 12000 / (40 + 80) = 100.
    const int64_t ratio = cost_sum / ((texture_sum >> 7) + 4 * divisor);
    if (ratio > thresholds.i) return finish(CODING_TYPE_I);
    if (ratio > thresholds.b) return finish(CODING_TYPE_P);
    return finish(CODING_TYPE_B);
}

} // namespace qelt
