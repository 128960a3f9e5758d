// Global motion estimation of P- and S-VOPs.
#include "encoder/motion/gme.h"

#include <algorithm>
#include <cmath>

#include "bitstream/mv_prediction.h"
#include "core/cpu.h"
#include "core/dispatch.h"
#include "encoder/motion/block_search.h"
#include "kernels/metrics/metrics.h"
#include "recon/gmc.h"

namespace qelt {

namespace {

// Below this many marked macroblocks there is no fit.
constexpr int kMinFitCount = 8;
// Largest difference of a reliable vector from each of its four neighbours'.
constexpr int64_t kNeighbourSpread = 7;
// A macroblock is textured when both one-sample SADs exceed this.
constexpr uint32_t kTextureFloor = 511;
// The residual threshold never falls below this many half samples.
constexpr double kResidualFloor = 0.25;
// The pre-search is not bounded by the fcode: its vectors keep within this.
constexpr int64_t kPreSearchRange = 0x100000;

// A view of the macroblock array in raster order that does not own it. The interior walk leaves
// out the outermost ring, so its body may read all four neighbours, and it visits nothing when
// there are fewer than three rows or columns.
struct MbGrid {
    Macroblock *mbs;
    int columns, rows;
    Macroblock &at(int x, int y) const { return mbs[ptrdiff_t(y) * columns + x]; }
    // Macroblocks off the picture border.
    template <class Body> void interior(Body body) const {
        for (int y = 1; y < rows - 1; ++y)
            for (int x = 1; x < columns - 1; ++x) body(at(x, y), x, y);
    }
};

// The bound is inclusive and holds for each component separately. The differences are taken in 64
// bits so that they cannot overflow.
bool near(MotionVector a, MotionVector b) {
    return std::abs(int64_t(a.x) - b.x) <= kNeighbourSpread && std::abs(int64_t(a.y) - b.y) <= kNeighbourSpread;
}

// Compares the block with itself moved one sample right and one sample down. Plain vertical
// stripes differ only in the first test and are refused, since a vector along them would be
// ambiguous. The reads go one sample past the block, which stays inside the picture for interior
// macroblocks.
bool textured(Sad16Fn sad, const uint8_t *block, int stride) {
    return sad(block, block + 1, stride, SEARCH_NO_COST) > kTextureFloor &&
           sad(block, block + stride, stride, SEARCH_NO_COST) > kTextureFloor;
}

// A point coordinate from the model, truncated toward zero within the
// trajectory's range.
int32_t coordinate(double value) {
    constexpr double limit = WARP_POINT_LIMIT;
    // Written as a negated comparison so that a NaN also ends here and never reaches the integer
    // conversion, which is undefined for it.
    if (!(value >= -limit)) return -WARP_POINT_LIMIT;
    if (value > limit) return WARP_POINT_LIMIT;
    return int32_t(value);
}

int32_t clamp_coordinate(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, -WARP_POINT_LIMIT, WARP_POINT_LIMIT));
}

// vx ~ w cx + r cy + u, vy ~ -r cx + w cy + v over the marked centres.
struct Model {
    // w is the change of the vector along its own axis per luma sample, r the change across it,
    // and (u, v) the vector at the picture origin.
    double w, r, u, v;
};

// Least squares in closed form from one pass of sums; n must be the number of marked interior
// macroblocks. With vectors of (4, 0) everywhere, sa is 4 * sx and sb is 4 * sy, so w and r cancel
// to 0 and u comes out as 4.
Model fit_model(const MbGrid &grid, int n) {
    double sx = 0, sy = 0, su = 0, sv = 0, sa = 0, sb = 0;
    int64_t sq = 0;
    grid.interior([&](const Macroblock &mb, int x, int y) {
        if (!mb.mcsel) return;
        const int64_t cx = 16 * x + 8, cy = 16 * y + 8, vx = mb.vectors[0].x, vy = mb.vectors[0].y;
        sx += double(cx);
        sy += double(cy);
        su += double(vx);
        sv += double(vy);
        sq += cx * cx + cy * cy;
        sa += double(cx * vx + cy * vy);
        sb += double(cy * vx - cx * vy);
    });
    const double dn = n, dq = double(sq);
    // The bracket is zero only when all marked centres coincide. Callers pass more than
    // kMinFitCount macroblocks, whose centres all differ, so it is negative and the division is
    // defined.
    const double k = 1.0 / (sx * sx + sy * sy - dn * dq);
    return {(sx * su - dn * sa + sy * sv) * k, (su * sy - dn * sb - sx * sv) * k, (sy * sb + sx * sa - su * dq) * k,
            (sy * sa - sx * sb - sv * dq) * k};
}

double residual_x(const Model &m, int64_t cx, int64_t cy, int32_t vx) {
    return std::fabs(m.w * double(cx) + m.r * double(cy) + m.u - double(vx));
}
// r enters with the opposite sign to residual_x, as a rotation requires.
double residual_y(const Model &m, int64_t cx, int64_t cy, int32_t vy) {
    return std::fabs(m.w * double(cy) - m.r * double(cx) + m.v - double(vy));
}

// Unmarks the macroblocks whose residual exceeds the mean residual (at
// least kResidualFloor) of its component; returns how many stay marked.
int reject_outliers(const MbGrid &grid, const Model &m, int n) {
    // The means need a full pass before the first macroblock is unmarked, as both thresholds must
    // describe the set the model was fitted to.
    double ex = 0, ey = 0;
    grid.interior([&](const Macroblock &mb, int x, int y) {
        if (!mb.mcsel) return;
        ex += residual_x(m, 16 * x + 8, 16 * y + 8, mb.vectors[0].x);
        ey += residual_y(m, 16 * x + 8, 16 * y + 8, mb.vectors[0].y);
    });
    // 4 * ex > n is the same as a mean above 0.25: n = 20 with ex = 10 gives 0.5, while ex = 4
    // gives the floor. The floor keeps a set that already fits closely from being worn away.
    const double tx = 4 * ex > n ? ex / n : kResidualFloor;
    const double ty = 4 * ey > n ? ey / n : kResidualFloor;
    int kept = 0;
    grid.interior([&](Macroblock &mb, int x, int y) {
        if (!mb.mcsel) return;
        if (residual_x(m, 16 * x + 8, 16 * y + 8, mb.vectors[0].x) > tx ||
            residual_y(m, 16 * x + 8, 16 * y + 8, mb.vectors[0].y) > ty)
            mb.mcsel = 0;
        else
            ++kept;
    });
    return kept;
}

bool within_limit(const WarpPoints &p) {
    return std::all_of(p.begin(), p.end(), [](const WarpPoint &q) {
        return std::abs(q.du) <= WARP_POINT_LIMIT && std::abs(q.dv) <= WARP_POINT_LIMIT;
    });
}

bool same_points(const WarpPoint *a, const WarpPoints &b) {
    // b sets the length, so a must point to at least as many points.
    return std::equal(b.begin(), b.end(), a, [](const WarpPoint &p, const WarpPoint &q) {
        return p.du == q.du && p.dv == q.dv;
    });
}

} // namespace

void eval_candidate_gme(int x, int y, Search *search, int direction) {
    if (!in_search_window(x, y, search)) return;
    const SearchFrame &f = *search->frame;
    const uint8_t *ref = half_sample_block(search->ref[0].luma, {x, y}, f.stride);
    // The cost is the plain SAD; search_mb_for_gme adds the vector bits once the search is over.
    // An equal cost does not replace the earlier candidate.
    const int32_t cost = int32_t(f.kernels.sad16(search->cur_luma, ref, f.stride, SEARCH_NO_COST));
    if (cost < search->best_cost[0]) {
        search->best_cost[0] = cost;
        search->best_vector[0] = {x, y};
        search->improved_direction = direction;
    }
}

void search_mb_for_gme(const EncoderInstance *instance, EncoderFrame *current, const EncoderFrame *reference) {
    if (motion_search_hook) motion_search_hook();
    SearchFrame frame{};
    load_search_kernels(&frame.kernels);
    frame.geometry = instance->geometry;
    const int stride = instance->geometry.padded_width;
    frame.stride = stride;
    frame.rounding = instance->vop_rounding_type;
    frame.fcode_forward = current->fcode_forward;
    Search search{};
    search.frame = &frame;
    const SearchReference planes = frame_reference(*reference);
    const MbGrid grid{current->macroblocks, instance->geometry.mb_columns, instance->geometry.mb_rows};
    for (int y = 0; y < grid.rows; ++y) {
        for (int x = 0; x < grid.columns; ++x) {
            const ptrdiff_t offset = ptrdiff_t(16) * y * stride + 16 * x;
            search.ref[0] = reference_at(planes, offset, 0);
            search.cur_luma = current->picture.y_plane + offset;
            search.best_cost[0] = SEARCH_NO_COST;
            // The prediction reads vectors this loop has already stored, so macroblocks must be
            // visited in raster order.
            const MotionVector predicted = predict_mv(grid.mbs, grid.columns, 0, x, y, 0);
            search.predictor[0] = predicted;
            // Up to one macroblock beyond the picture on every side, at
            // whatever the fcode allows.
            set_window(&search, block_window(instance->geometry, 16 * x, 16 * y, 16, 1, kPreSearchRange));
            search.best_vector[0] = {0, 0};
            // Zero is tried first and wins ties, which favours still vectors in flat areas.
            eval_candidate_gme(0, 0, &search, 255);
            if (predicted.x != 0 || predicted.y != 0) eval_candidate_gme(predicted.x, predicted.y, &search, 255);
            pattern_diamond(search.best_vector[0].x, search.best_vector[0].y, &search, 255, eval_candidate_gme);
            pattern_ring(search.best_vector[0].x, search.best_vector[0].y, &search, eval_candidate_gme, 0);
            Macroblock &mb = grid.at(x, y);
            const MotionVector best = search.best_vector[0];
            // All four entries get the vector, because the prediction of later macroblocks reads
            // them as block vectors.
            std::fill(std::begin(mb.vectors), std::end(mb.vectors), best);
            mb.mb_type = MB_TYPE_INTER;
            // measure_gmc_gain compares this cost with the warped prediction: a SAD of 900 with 6
            // vector bits is stored as 960.
            current->mb_states[ptrdiff_t(y) * grid.columns + x].cost =
                search.best_cost[0] + 10 * vector_bits(best, predicted, frame.fcode_forward, 0);
        }
    }
}

// Works on the vectors search_mb_for_gme left in the macroblocks and uses mcsel as the mark of
// those that take part. The marks outlive the call, as measure_gmc_gain sums over them.
WarpPoints fit_warp_to_vectors(const EncoderInstance *instance, EncoderFrame *current) {
    Macroblock *macroblocks = current->macroblocks;
    const MbGrid grid{macroblocks, instance->geometry.mb_columns, instance->geometry.mb_rows};
    const int stride = instance->geometry.padded_width;
    const uint8_t *luma = current->picture.y_plane;
    const Sad16Fn sad = sad16;
    auto block_textured = [&](int x, int y) {
        return textured(sad, luma + ptrdiff_t(16) * y * stride + 16 * x, stride);
    };
    // The border is cleared too: the interior walks never touch it, but measure_gmc_gain looks at
    // every macroblock.
    for (int i = 0; i < grid.columns * grid.rows; ++i) macroblocks[i].mcsel = 0;

    int marked = 0;
    grid.interior([&](Macroblock &mb, int x, int y) {
        const MotionVector v = mb.vectors[0];
        // The vector tests come first, so the two SADs are computed only where the neighbours
        // agree.
        if (near(v, grid.at(x - 1, y).vectors[0]) && near(v, grid.at(x + 1, y).vectors[0]) &&
            near(v, grid.at(x, y - 1).vectors[0]) && near(v, grid.at(x, y + 1).vectors[0]) && block_textured(x, y)) {
            mb.mcsel = 1;
            ++marked;
        }
    });
    // The fit below uses floating point, which must not start while SAD kernels may have left the
    // MMX state in use.
    clear_mmx_state();

    WarpPoints points{};
    bool fitted = false;
    if (marked > kMinFitCount) {
        int n = marked;
        Model model;
        int kept;
        // Fits and rejects in turn until a round drops nothing, so that the final model belongs to
        // exactly the marked set, or until too few are left. For example 40, 31, 31 stops at the
        // third count. It ends because the count falls in every other round.
        for (;;) {
            model = fit_model(grid, n);
            kept = reject_outliers(grid, model, n);
            if (kept == n || kept <= kMinFitCount) break;
            n = kept;
        }
        if (kept > kMinFitCount) {
            const double w = instance->geometry.width, h = instance->geometry.height;
            // The first point is the vector at the origin; the others are the changes from it at
            // the right and bottom picture edges. With w = 0.02 and a width of 352, 7.04 + 0.5 is
            // cut to 7.
            points[0] = {coordinate(model.u + 0.5), coordinate(model.v + 0.5)};
            points[1] = {coordinate(model.w * w + 0.5), coordinate(0.5 - model.r * w)};
            points[2] = {-coordinate(0.5 - model.r * h), coordinate(model.w * h + 0.5)};
            // The thinning test below needs the count after rejection.
            marked = kept;
            fitted = true;
        }
    }
    if (!fitted) {
        if (!(current->search_flags & SEARCH_GME_REFINE)) return points;
        // The mean translation of every textured macroblock off the border.
        int64_t sum_x = 0, sum_y = 0;
        // Counting restarts without clearing mcsel: a macroblock marked earlier had to be
        // textured, so this walk counts it again and marks and count agree.
        marked = 0;
        grid.interior([&](Macroblock &mb, int x, int y) {
            if (!block_textured(x, y)) return;
            mb.mcsel = 1;
            ++marked;
            sum_x += mb.vectors[0].x;
            sum_y += mb.vectors[0].y;
        });
        // Only the first point is set, a pure translation. The quotient is cut toward zero: a sum
        // of -50 over 12 macroblocks gives -4.
        if (marked > 0) points[0] = {clamp_coordinate(sum_x / marked), clamp_coordinate(sum_y / marked)};
    }
    // Thinning: a fully marked area becomes a checkerboard.
    if (marked > (grid.rows * grid.columns) / 4) {
        // Works in place and relies on raster order, since each test sees the neighbours' thinned
        // marks. In a full area the first row keeps x = 1, 3, 5 and the next one x = 2, 4, 6,
        // which halves the work of each later measurement.
        grid.interior([&](Macroblock &mb, int x, int y) {
            if (grid.at(x - 1, y).mcsel || grid.at(x, y - 1).mcsel) mb.mcsel = 0;
        });
    }
    return points;
}

WarpPoints fit_global_motion(const EncoderInstance *instance, EncoderFrame *current, const EncoderFrame *reference) {
    // Must run first, as the fit reads the vectors it stores in the macroblocks.
    search_mb_for_gme(instance, current, reference);
    return fit_warp_to_vectors(instance, current);
}

// Returns zero or a negative number, lower being better. It needs the marks of fit_warp_to_vectors
// and the costs of search_mb_for_gme, and a buffer of 16 lines of the padded width.
int64_t measure_gmc_gain(const WarpPoint *points, const EncoderInstance *instance, const EncoderFrame *current,
                         const PlanarImage *reference, uint8_t *buffer) {
    GmcWarp warp;
    gmc_setup(3, 3, points, instance->geometry.width, instance->geometry.height, &warp);
    const Sad16Fn sad = sad16;
    const int stride = instance->geometry.padded_width;
    int64_t gain = 0;
    for (int y = 0; y < instance->geometry.mb_rows; ++y) {
        for (int x = 0; x < instance->geometry.mb_columns; ++x) {
            const ptrdiff_t n = ptrdiff_t(y) * instance->geometry.mb_columns + x;
            if (!current->macroblocks[n].mcsel) continue;
            uint8_t *prediction = buffer + 16 * x;
            warp.predict_luma(&warp, prediction, reference->y_plane, stride, stride, x, y, instance->vop_rounding_type);
            const uint8_t *block = current->picture.y_plane + ptrdiff_t(16) * y * stride + 16 * x;
            const int64_t d = int64_t(sad(block, prediction, stride, SEARCH_NO_COST)) - current->mb_states[n].cost;
            // A macroblock the warp predicts worse counts as zero, as if it kept its own vector.
            // With a cost of 960, a warped SAD of 700 adds -260 and one of 1000 adds nothing.
            gain += std::min<int64_t>(d, 0);
        }
    }
    return gain;
}

// Descends in steps of one from the given points to a set where no tried step lowers the gain. The
// points are written only at the end.
int64_t refine_warp_points(WarpPoint *points, const EncoderInstance *instance, const EncoderFrame *current,
                           const EncoderFrame *reference) {
    const PlanarImage *reference_picture = &reference->picture;
    // The copy makes sure the buffer is released through the same heap it came from.
    const GmeScratchHeap heap = gme_scratch_heap;
    auto *buffer = static_cast<uint8_t *>(heap.allocate(size_t(16) * size_t(instance->geometry.padded_width)));
    // Without a buffer the points stay as they are and the result says there is no gain.
    if (!buffer) return 0;
    // The passes come back to points they measured before (the base of the
    // last pass is one step from the new one): each set is measured once.
    struct Measured {
        WarpPoints points;
        int64_t gain;
    };
    std::array<Measured, 64> measured;
    size_t measured_count = 0;
    const auto gain = [&](const WarpPoints &p) {
        for (size_t i = 0; i < measured_count; ++i)
            if (same_points(measured[i].points.data(), p)) return measured[i].gain;
        const int64_t g = measure_gmc_gain(p.data(), instance, current, reference_picture, buffer);
        // When the table is full, further sets are simply measured again; the result does not
        // change, only the time.
        if (measured_count < measured.size()) measured[measured_count++] = {p, g};
        return g;
    };
    WarpPoints best;
    for (size_t i = 0; i < best.size(); ++i) best[i] = {clamp_coordinate(points[i].du), clamp_coordinate(points[i].dv)};
    int64_t result = gain(best);
    // Takes a candidate that lowers the result.
    const auto take = [&](const WarpPoints &candidate) {
        if (!within_limit(candidate)) return false;
        const int64_t g = gain(candidate);
        // Equal gains are refused, so every accepted step lowers the result and the search cannot
        // circle between equal sets.
        if (g >= result) return false;
        best = candidate;
        result = g;
        return true;
    };
    // The warp of an S-VOP reference is a second starting point, used only if it beats the fitted
    // one.
    if (reference->vop_coding_type == CODING_TYPE_S && !same_points(reference->warp_points, best))
        take({reference->warp_points[0], reference->warp_points[1], reference->warp_points[2]});

    struct Step {
        int point;
        bool vertical;
        int delta;
    };
    // The points are passed by value, so the base of the pass is left unchanged.
    const auto moved = [](WarpPoints p, Step s) {
        (s.vertical ? p[size_t(s.point)].dv : p[size_t(s.point)].du) += s.delta;
        return p;
    };
    static constexpr Step kOrigin[] = {{0, false, -1}, {0, false, 1}, {0, true, -1}, {0, true, 1}};
    // The horizontal steps of point 1 are missing here because the pass tries them itself.
    static constexpr Step kRest[] = {{1, true, -1},  {1, true, 1},  {2, false, -1},
                                     {2, false, 1}, {2, true, -1}, {2, true, 1}};
    // One pass around the points at its start; true when it took a step.
    const auto pass = [&] {
        // Every candidate of the pass starts from this copy, even after best has moved on.
        const WarpPoints base = best;
        for (const Step &s : kOrigin)
            if (take(moved(base, s))) return true;
        // A wider picture, alone and with a taller one.
        bool zoomed = take(moved(base, {1, false, 1}));
        // The |= makes this run even when the wider picture alone was accepted; it then has to
        // beat that result.
        zoomed |= take(moved(moved(base, {1, false, 1}), {2, true, 1}));
        if (take(moved(base, {1, false, -1}))) return true;
        // The remaining steps start from the old base and would drop the zoom just taken, so a new
        // pass begins from it instead.
        if (zoomed) return true;
        for (const Step &s : kRest)
            if (take(moved(base, s))) return true;
        return false;
    };
    // Ends because each pass that returns true has lowered an integer that cannot fall below minus
    // the sum of the marked costs.
    while (pass()) {
    }
    heap.release(buffer);
    std::copy(best.begin(), best.end(), points);
    return result;
}

} // namespace qelt
