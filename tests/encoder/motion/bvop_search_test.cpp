// B-frame motion estimation on synthetic pictures.
#include "encoder/motion/bvop_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "support/test_support.h"

namespace qelt {
namespace {

using Paint = std::function<int(int, int)>;

// Keeps the top 8 bits of a 32-bit product, so the result is 0 to 255 and fits a sample as it is.
// The same position and seed give the same value in every run, which makes the noise pictures
// repeatable; the unsigned arithmetic may wrap freely.
int hash(int x, int y, uint32_t seed) {
    return int(((uint32_t(x * 7919 + y * 104729) ^ (seed * 0x9E3779B9u)) * 2654435761u) >> 24);
}
// Captures the seed by value, as the returned function outlives the call. Pictures of different
// seeds have no motion in common, so no vector predicts one well from the other.
Paint noise(uint32_t seed = 1) {
    return [=](int x, int y) { return hash(x, y, seed); };
}
// Smooth texture, shifted by (dx, dy) samples.
Paint smooth(int dx = 0, int dy = 0) {
    // What smooth() shows at (x, y), the shifted picture shows at (x + dx, y + dy). A block of
    // smooth() is therefore found in smooth(3, -2) at the vector (3, -2) in samples, which is (6,
    // -4) in half samples.
    return [=](int x, int y) {
        const double u = x - dx, v = y - dy;
        // The waves add up to at most 80 either way, so the values stay within 48 to 208 and the
        // cast to a byte never wraps.
        return int(128 + 50 * std::sin(u * 0.21) * std::cos(v * 0.17) + 30 * std::sin((u + v) * 0.09));
    };
}
Paint flat(int value) {
    return [=](int, int) { return value; };
}

// A B-frame between a forward and a backward reference with their
// half-sample planes, and the future frame's macroblocks, all one-vector
// inter macroblocks at the zero vector with quantiser 4 at first.
class BFrame {
public:
    // Leaves the frame ready but unpainted. A test then paints, changes co-located macroblocks and
    // flags as it needs, and calls search last, since search builds the half-sample planes from
    // the paint.
    BFrame(int width, int height, uint32_t layer_flags = 0) {
        test::init_forced(0);
        in_.geometry = frame_geometry(width, height);
        // The scratch size depends on the padded width, so the geometry must be set first.
        scratch_.resize(size_t(search_scratch_bytes(in_.geometry.padded_width)));
        in_.search_scratch = scratch_.data();
        in_.layer_flags = layer_flags;
        for (PlanarImage *p : pictures()) EXPECT_EQ(planar_image_alloc(p, pw(), ph()), 0);
        Macroblock inter{};
        inter.mb_type = MB_TYPE_INTER;
        inter.quantiser = 4;
        future_mbs_.assign(size_t(in_.geometry.mb_columns * in_.geometry.mb_rows), inter);
        Macroblock stale{};
        // No real type: a macroblock that the search fails to write keeps 99 and fails the
        // comparisons with an expected type.
        stale.mb_type = 99;
        b_mbs_.assign(future_mbs_.size(), stale);
        future_states_.assign(future_mbs_.size(), EncoderMacroblock{});
        b_states_.assign(future_mbs_.size(), EncoderMacroblock{});
        // The frames only point into the vectors, which must not grow or be reassigned from here
        // on.
        future_.macroblocks = future_mbs_.data();
        future_.mb_states = future_states_.data();
        future_.vop_coding_type = CODING_TYPE_P;
        future_.fcode_forward = 1;
        b_.macroblocks = b_mbs_.data();
        b_.mb_states = b_states_.data();
        b_.quantiser = 4;
        // The flags are kept in the instance and in the frame; both must agree, as the tests here
        // read them from the instance.
        b_.layer_flags = layer_flags;
    }
    ~BFrame() {
        for (PlanarImage *p : pictures()) planar_image_free(p, pw());
    }

    // Paints every sample of the picture, margins included.
    void paint(PlanarImage *p, const Paint &luma, const Paint &chroma = flat(128)) {
        // The origin is the first visible sample, so the loops start at minus the margin and cover
        // the whole allocation. For a width of 48 the stride is 176, and x takes 176 values from
        // -margin on. Since the margins continue the pattern instead of repeating the edge, blocks
        // at the border can be predicted as exactly as those inside.
        const auto fill = [](uint8_t *origin, int stride, int rows, int margin, const Paint &f) {
            for (int y = -margin; y < rows - margin; ++y)
                for (int x = -margin; x < stride - margin; ++x) origin[y * stride + x] = uint8_t(f(x, y));
        };
        fill(p->y_plane, pw(), ph(), PICTURE_LUMA_MARGIN, luma);
        // Both chroma planes get the same paint; the default of flat 128 fits at every vector, so
        // luma alone decides.
        fill(p->u_plane, pw() / 2, ph() / 2, PICTURE_CHROMA_MARGIN, chroma);
        fill(p->v_plane, pw() / 2, ph() / 2, PICTURE_CHROMA_MARGIN, chroma);
    }
    void paint_all(const Paint &forward, const Paint &current, const Paint &backward) {
        paint(&forward_.picture, forward);
        paint(&b_.picture, current);
        paint(&future_.picture, backward);
    }

    // The B-frame trf ticks before the future frame, the forward reference
    // trd before it.
    void search(int64_t trf = 1, int64_t trd = 2) {
        // The planes between the samples depend on the vector precision, so the builder must be
        // told the one the search will use.
        const int qpel = (in_.layer_flags & LAYER_FLAG_QUARTER_PEL) ? 1 : 0;
        // Only the references are interpolated; the B-frame is compared as it is and has no
        // half-sample planes in this class.
        for (EncoderFrame *f : {&forward_, &future_})
            planar_image_build_halfpel(&f->picture, &f->halfpel_h, &f->halfpel_v, &f->halfpel_hv, pw(), ph(), qpel, 0);
        // With the default distances the forward reference is at 98, the B-frame at 99 and the
        // future frame at 100. Negative or zero distances can be passed to try impossible orders.
        future_.vop_time = 100;
        b_.vop_time = future_.vop_time - trf;
        forward_.vop_time = future_.vop_time - trd;
        search_bvop_motion(&in_, &b_, &forward_, &future_);
    }

    Macroblock &mb(int x, int y) { return b_mbs_[size_t(y * in_.geometry.mb_columns + x)]; }
    EncoderMacroblock &state(int x, int y) { return b_states_[size_t(y * in_.geometry.mb_columns + x)]; }
    // Finds the index by pointer difference, so m must be an element of the B-frame's own vector.
    // A copy would give a meaningless index, which is why the loops bind by reference.
    const EncoderMacroblock &state(const Macroblock &m) const { return b_states_[size_t(&m - b_mbs_.data())]; }
    Macroblock &colocated(int x, int y) { return future_mbs_[size_t(y * in_.geometry.mb_columns + x)]; }
    std::vector<Macroblock> &colocated() { return future_mbs_; }
    std::vector<Macroblock> &macroblocks() { return b_mbs_; }
    EncoderFrame &frame() { return b_; }
    EncoderFrame &future() { return future_; }
    int columns() const { return in_.geometry.mb_columns; }
    int rows() const { return in_.geometry.mb_rows; }
    bool quarter() const { return in_.layer_flags & LAYER_FLAG_QUARTER_PEL; }

    // The fcodes the law gives for the largest vectors coded in each direction.
    void expect_fcode_law() {
        // Recomputes the largest reach per direction from the stored macroblocks, independently of
        // what the search kept while running. Without any coded vector both stay 0.
        int32_t mf = 0, mb = 0;
        const auto raise = [](int32_t &m, MotionVector v) {
            // The range has one more step on the negative side, so -1 - c is used for negative
            // values: -32 counts as 31, the same as +31, and needs no larger fcode.
            for (const int32_t c : {v.x, v.y}) m = std::max({m, c, -1 - c});
        };
        for (const Macroblock &m : b_mbs_) {
            // The law holds for the vectors in the unit that is coded, which is quarter samples
            // when that layer flag is set.
            const MotionVector f = quarter() ? m.qpel_vectors[0] : m.vectors[0];
            const MotionVector b = quarter() ? state(m).back_qpel_vectors[0] : m.back_vectors[0];
            // Direct and skipped macroblocks are left out, however long their derived vectors are;
            // an interpolated one counts in both directions.
            if (m.mb_type == MB_TYPE_FORWARD || m.mb_type == MB_TYPE_INTERPOLATE) raise(mf, f);
            if (m.mb_type == MB_TYPE_BACKWARD || m.mb_type == MB_TYPE_INTERPOLATE) raise(mb, b);
        }
        EXPECT_EQ(b_.fcode_forward, fcode_for_range(mf));
        EXPECT_EQ(b_.fcode_backward, fcode_for_range(mb));
    }

private:
    uint32_t pw() const { return uint32_t(in_.geometry.padded_width); }
    uint32_t ph() const { return uint32_t(in_.geometry.padded_height); }
    // The one list of images this class owns. Constructor and destructor both walk it, so an image
    // added here is allocated and freed alike.
    std::vector<PlanarImage *> pictures() {
        return {&forward_.picture,  &forward_.halfpel_h, &forward_.halfpel_v, &forward_.halfpel_hv, &future_.picture,
                &future_.halfpel_h, &future_.halfpel_v,  &future_.halfpel_hv, &b_.picture};
    }

    // Value-initialised, so that whatever the constructor does not set is zero or null.
    EncoderInstance in_{};
    EncoderFrame b_{}, forward_{}, future_{};
    std::vector<uint8_t> scratch_;
    std::vector<Macroblock> future_mbs_, b_mbs_;
    std::vector<EncoderMacroblock> future_states_, b_states_;
};

// Direct mode has three stored forms; tests that only ask whether it was chosen must accept each
// of them.
bool is_direct(int type) {
    return type == MB_TYPE_DIRECT || type == MB_TYPE_DIRECT_1MV || type == MB_TYPE_DIRECT_SKIPPED;
}

TEST(BvopSearch, DirectVectorsAreTheColocatedOnesScaledByTheDistances) {
    // On flat pictures every prediction is exact: each macroblock is
    // direct-skipped at the zero delta with the scaled vectors.
    struct Case {
        bool quarter, four;
        MotionVector colocated[4], forward[4], backward[4];
    };
    // The B-frame lies halfway, so the forward vector is half the co-located one and the backward
    // vector minus half, both truncated toward zero: -5 gives -2 and 2, and 11 gives 5 and -5. The
    // backward vector is scaled by itself; as forward minus co-located it would be -6 for 11.
    const Case cases[] = {
        {false, false, {{4, -6}}, {{2, -3}}, {{-2, 3}}},
        {true, false, {{4, -6}}, {{2, -3}}, {{-2, 3}}},
        {false, true, {{4, -6}, {8, 2}, {-5, 0}, {0, 11}}, {{2, -3}, {4, 1}, {-2, 0}, {0, 5}},
         {{-2, 3}, {-4, -1}, {2, 0}, {0, -5}}},
    };
    for (const Case &c : cases) {
        BFrame f(48, 32, c.quarter ? LAYER_FLAG_QUARTER_PEL : 0);
        f.paint_all(flat(90), flat(90), flat(90));
        for (Macroblock &col : f.colocated()) {
            col.mb_type = c.four ? MB_TYPE_INTER4V : MB_TYPE_INTER;
            for (int i = 0; i < 4; ++i) {
                MotionVector &v = c.quarter ? col.qpel_vectors[i] : col.vectors[i];
                // A one-vector macroblock carries the same vector in all four places, and the
                // results are expected in all four as well.
                v = c.colocated[c.four ? i : 0];
            }
        }
        f.search(1, 2);
        for (const Macroblock &m : f.macroblocks()) {
            ASSERT_EQ(m.mb_type, MB_TYPE_DIRECT_SKIPPED) << c.quarter << c.four;
            for (int i = 0; i < 4; ++i) {
                const MotionVector fw = c.forward[c.four ? i : 0], bw = c.backward[c.four ? i : 0];
                if (c.quarter) {
                    EXPECT_TRUE(same(m.qpel_vectors[i], fw) && same(f.state(m).back_qpel_vectors[i], bw)) << i;
                    // The half-sample vectors are the quarter-sample ones halved, again toward
                    // zero: -3 becomes -1.
                    EXPECT_TRUE(same(m.vectors[i], {fw.x / 2, fw.y / 2})) << i;
                    EXPECT_TRUE(same(m.back_vectors[i], {bw.x / 2, bw.y / 2})) << i;
                } else {
                    EXPECT_TRUE(same(m.vectors[i], fw) && same(m.back_vectors[i], bw)) << i;
                }
            }
            // A skip codes no residual, so no block may be marked.
            EXPECT_EQ(m.cbp, 0);
        }
        f.expect_fcode_law();
    }
}

TEST(BvopSearch, DirectModePredictsTextureMovingAlongTheColocatedVector) {
    // The future frame moved (6, 4) samples from the forward reference, the
    // B-frame half as far: the scaled vectors predict it exactly.
    for (const uint32_t layer : {0u, LAYER_FLAG_QUARTER_PEL}) {
        BFrame f(64, 48, layer);
        f.paint_all(smooth(), smooth(3, 2), smooth(6, 4));
        for (Macroblock &col : f.colocated()) {
            // The vector points from the future frame back to the forward reference, against the
            // motion: -6 samples is -12 in half and -24 in quarter samples. Half of that, (-6, -4)
            // in half samples, leads from the B-frame forward and its opposite leads backward.
            col.vectors[0] = {-12, -8};
            col.qpel_vectors[0] = {-24, -16};
        }
        // Includes chroma in the decision; it is flat in the three pictures and must not upset the
        // exact match.
        f.frame().search_flags = SEARCH_CHROMA_B;
        f.search(1, 2);
        for (const Macroblock &m : f.macroblocks()) {
            ASSERT_EQ(m.mb_type, MB_TYPE_DIRECT_SKIPPED) << layer;
            EXPECT_TRUE(same(m.vectors[0], {-6, -4}) && same(m.back_vectors[0], {6, 4}));
        }
    }
}

TEST(BvopSearch, BetweenTwoIdenticalReferencesEveryMacroblockIsDirectSkipped) {
    for (const uint32_t layer : {0u, LAYER_FLAG_QUARTER_PEL}) {
        for (const uint32_t flags : {0u, SEARCH_CHROMA_B}) {
            BFrame f(64, 48, layer);
            f.paint_all(smooth(), smooth(), smooth());
            // Differs from the expected 1, so a B-frame that took over the future frame's fcode
            // would be noticed.
            f.future().fcode_forward = 3;
            f.frame().search_flags = flags;
            f.search();
            for (const Macroblock &m : f.macroblocks()) EXPECT_EQ(m.mb_type, MB_TYPE_DIRECT_SKIPPED) << layer << flags;
            // No vector is coded when every macroblock is a direct skip, so both fcodes must come
            // down to the smallest.
            EXPECT_EQ(f.frame().fcode_forward, 1);
            EXPECT_EQ(f.frame().fcode_backward, 1);
        }
    }
}

TEST(BvopSearch, MacroblocksWhoseColocatedOnesAreSkippedAreSkippedUnlessTheFutureIsAnSFrame) {
    for (const int type : {CODING_TYPE_P, CODING_TYPE_S}) {
        BFrame f(48, 48);
        // Neither reference resembles the B-frame, so a skip cannot come from a good match; it
        // must follow from the co-located type alone. The same pictures with an S-frame as the
        // future show that the type is then ignored.
        f.paint_all(noise(), smooth(), noise(7));
        for (Macroblock &col : f.colocated()) col.mb_type = MB_TYPE_SKIPPED;
        f.future().vop_coding_type = type;
        f.future().fcode_forward = 2;
        f.search();
        for (const Macroblock &m : f.macroblocks()) {
            if (type == CODING_TYPE_S) {
                EXPECT_NE(m.mb_type, MB_TYPE_SKIPPED);
                continue;
            }
            EXPECT_EQ(m.mb_type, MB_TYPE_SKIPPED);
            // The stale contents must be cleared as well, not just the type, since later stages
            // may read the pattern and vectors.
            EXPECT_EQ(m.cbp, 0);
            EXPECT_TRUE(same(m.vectors[0], {0, 0}) && same(m.back_vectors[0], {0, 0}));
        }
        if (type == CODING_TYPE_P) {
            EXPECT_EQ(f.frame().fcode_forward, 1);
            EXPECT_EQ(f.frame().fcode_backward, 1);
        }
    }
}

TEST(BvopSearch, ContentFavouringOneModeChoosesIt) {
    // The direct vectors of the co-located (16, 0) point away from the
    // exact predictions.
    const Paint n1 = noise(), n2 = noise(5);
    // Rounds halves up, as (a + b + 1) >> 1, so that the mean of both references at the zero
    // vectors can match the B-frame exactly.
    const Paint average = [&](int x, int y) { return (n1(x, y) + n2(x, y) + 1) >> 1; };
    struct Case {
        const char *name;
        Paint forward, current, backward;
        int mode;
        MotionVector vector; // of the chosen direction, half-sample
    };
    const Case cases[] = {
        {"forward", smooth(3, -2), smooth(), noise(), MB_TYPE_FORWARD, {6, -4}},
        {"backward", noise(), smooth(), smooth(-2, 1), MB_TYPE_BACKWARD, {-4, 2}},
        {"interpolate", n1, average, n2, MB_TYPE_INTERPOLATE, {0, 0}},
    };
    for (const uint32_t layer : {0u, LAYER_FLAG_QUARTER_PEL})
        for (const Case &c : cases) {
            BFrame f(80, 64, layer);
            f.paint_all(c.forward, c.current, c.backward);
            // Halved for the distances, this leads 4 samples sideways at half-sample precision and
            // 2 at quarter-sample precision, so direct mode starts from a poor prediction.
            for (Macroblock &col : f.colocated()) col.vectors[0] = col.qpel_vectors[0] = {16, 0};
            f.frame().search_flags = SEARCH_HALF_REFINE_16 | SEARCH_QUARTER_REFINE_16;
            f.search();
            for (int y = 0; y < f.rows(); ++y)
                for (int x = 0; x < f.columns(); ++x) {
                    const Macroblock &m = f.mb(x, y);
                    // Fatal, as one wrong mode would make the vectors below meaningless.
                    ASSERT_EQ(m.mb_type, c.mode) << c.name << " " << layer << " at " << x << "," << y;
                    // All six blocks, four of luma and two of chroma, stay marked for coding:
                    // these modes are chosen before any residual is examined.
                    EXPECT_EQ(m.cbp, 0x3F);
                    // Backward vectors live in fields of their own, and the quarter-sample ones
                    // not in the macroblock but in its encoder state. For the interpolated case
                    // only the forward vector is checked.
                    const MotionVector v =
                        c.mode == MB_TYPE_BACKWARD ? f.state(x, y).back_qpel_vectors[0] : m.qpel_vectors[0];
                    const MotionVector h = c.mode == MB_TYPE_BACKWARD ? m.back_vectors[0] : m.vectors[0];
                    EXPECT_TRUE(same(h, c.vector)) << c.name << " " << x << "," << y << ": " << h.x << "," << h.y;
                    if (layer) {
                        // The motion is by whole samples, so the quarter-sample vector must be
                        // exactly double; a refinement that drifted by one step would show.
                        EXPECT_TRUE(same(v, {2 * c.vector.x, 2 * c.vector.y})) << c.name;
                    }
                }
            f.expect_fcode_law();
        }
}

TEST(BvopSearch, CodedDeltasFollowTheRowPredictors) {
    BFrame f(64, 48);
    f.paint_all(smooth(3, -2), smooth(), noise());
    // Draws direct mode away from the true motion, so that forward mode wins and there are deltas
    // to check.
    for (Macroblock &col : f.colocated()) col.vectors[0] = {16, 0};
    f.search();
    for (int y = 0; y < f.rows(); ++y) {
        MotionVector predictor{0, 0}; // each row starts from zero
        for (int x = 0; x < f.columns(); ++x) {
            const Macroblock &m = f.mb(x, y);
            ASSERT_EQ(m.mb_type, MB_TYPE_FORWARD);
            // If a row had the vector (6, -4) throughout, its first delta would be (6, -4) and the
            // others (0, 0). The stored delta must match what a decoder adds to its running
            // predictor.
            EXPECT_TRUE(same(m.vector_deltas[0], {m.vectors[0].x - predictor.x, m.vectors[0].y - predictor.y}));
            predictor = m.vectors[0];
        }
    }
}

TEST(BvopSearch, DirectModeIsNeverTakenWhereItIsImpossible) {
    // Flat pictures would make every possible direct macroblock a skip.
    struct Case {
        int64_t trf, trd;
        bool possible;
    };
    // Direct mode needs a positive trd and a trf from 0 to trd, both ends included. The false rows
    // break this in turn: a zero or negative trd, a B-frame before the forward reference (3 of 2)
    // and one after the future frame (-1).
    const Case frames[] = {
        {1, 2, true},  {0, 2, true},  {2, 2, true}, // B-frame at either reference
        {0, 0, false}, {1, 0, false}, {-1, -2, false}, {3, 2, false}, {-1, 2, false},
    };
    for (const Case &c : frames) {
        BFrame f(48, 32);
        f.paint_all(flat(60), flat(60), flat(60));
        f.search(c.trf, c.trd);
        for (const Macroblock &m : f.macroblocks())
            EXPECT_EQ(is_direct(m.mb_type), c.possible) << c.trf << "/" << c.trd << " type " << m.mb_type;
    }

    // Per macroblock: a co-located vector whose forward or backward direct
    // vector leaves the window after a direct-skipped neighbour.
    for (const uint32_t layer : {0u, LAYER_FLAG_QUARTER_PEL}) {
        // Four columns and two rows, with room to try each direction in a macroblock of its own
        // while the others keep the zero vector.
        BFrame f(64, 32, layer);
        f.paint_all(flat(60), flat(60), flat(60));
        const int k = layer ? 4 : 2; // units per sample
        // Macroblock (1, 0): the forward direct vector, 33 samples left,
        // leaves the window (its block at most one macroblock outside the
        // picture: 32 allowed); (2, 0): the backward one, 34 samples right
        // (32 allowed); (1, 1): both at the edge, inside.
        f.colocated(1, 0).vectors[0] = f.colocated(1, 0).qpel_vectors[0] = {-66 * k, 0};
        // Column 2 starts at sample 32, so its block may move 48 samples left but only 32 right.
        // Half of -68 samples is 34: the forward vector is inside and the backward one is 2 too
        // far, so it alone must rule direct mode out.
        f.colocated(2, 0).vectors[0] = f.colocated(2, 0).qpel_vectors[0] = {-68 * k, 0};
        // Halves to 32 samples left from column 1, just what the window allows, which pins the
        // limit as inclusive.
        f.colocated(1, 1).vectors[0] = f.colocated(1, 1).qpel_vectors[0] = {-64 * k, 0};
        f.search(1, 2);
        // Its left neighbour being a direct skip, macroblock (1, 0) would show any direct result
        // carried over from it.
        EXPECT_EQ(f.mb(0, 0).mb_type, MB_TYPE_DIRECT_SKIPPED);
        EXPECT_FALSE(is_direct(f.mb(1, 0).mb_type)) << f.mb(1, 0).mb_type;
        EXPECT_FALSE(is_direct(f.mb(2, 0).mb_type)) << f.mb(2, 0).mb_type;
        EXPECT_EQ(f.mb(1, 1).mb_type, MB_TYPE_DIRECT_SKIPPED);
    }
}

TEST(BvopSearch, RateDistortionDecisionNeverStoresAnImpossibleDirectMode) {
    // With trd 2 and trf 1 direct mode is possible; with trd 0 it is not, and a cost left unset
    // for it must not win the comparison.
    for (const int64_t trd : {2, 0}) {
        BFrame f(48, 32);
        f.paint_all(noise(), noise(3), noise(9));
        f.frame().picture_flags = PICTURE_FLAG_RD_BVOP;
        f.search(1, trd);
        for (const Macroblock &m : f.macroblocks()) {
            // The undecided type is a working value and must be replaced before the search
            // returns.
            EXPECT_NE(m.mb_type, MB_TYPE_UNDECIDED);
            if (trd == 0) {
                EXPECT_FALSE(is_direct(m.mb_type)) << m.mb_type;
            }
            // Every block offered when nothing was costed, else the winner's pattern.
            if (f.state(m).cost == 0) {
                EXPECT_EQ(m.cbp, 0x3F);
            } else {
                // Six blocks exist, so no bit above the sixth may be set.
                EXPECT_EQ(m.cbp & ~0x3F, 0);
            }
        }
        f.expect_fcode_law();
    }
}

// A context on the planes of one 16x16 picture (the smallest stride) for
// the checks alone.
class Checks {
public:
    explicit Checks(bool quarter) {
        test::init_forced(0);
        for (PlanarImage *p : {&fwd_, &fh_, &fv_, &fhv_, &bwd_, &bh_, &bv_, &bhv_, &cur_, &scratch_})
            EXPECT_EQ(planar_image_alloc(p, kPadded, kPadded), 0);
        const auto fill = [](PlanarImage *p, uint32_t seed) {
            // The plane pointers aim at the first visible sample, so taking off the origin, 64
            // rows and 64 samples for luma, reaches the first byte of the allocation. The index is
            // cast to a signed type because the result is negative for the margin above the
            // picture.
            for (size_t i = 0; i < size_t(kPadded) * kPadded; ++i)
                p->y_plane[ptrdiff_t(i) - kLumaOrigin] = uint8_t(hash(int(i), 0, seed));
            for (size_t i = 0; i < size_t(kPadded / 2) * (kPadded / 2); ++i) {
                p->u_plane[ptrdiff_t(i) - kChromaOrigin] = uint8_t(hash(int(i), 1, seed));
                p->v_plane[ptrdiff_t(i) - kChromaOrigin] = uint8_t(hash(int(i), 2, seed));
            }
        };
        fill(&fwd_, 1);
        fill(&bwd_, 2);
        fill(&cur_, 3);
        // Must follow the fills, since the half-sample planes are computed from the references.
        planar_image_build_halfpel(&fwd_, &fh_, &fv_, &fhv_, kPadded, kPadded, quarter, 0);
        planar_image_build_halfpel(&bwd_, &bh_, &bv_, &bhv_, kPadded, kPadded, quarter, 0);
        quarter_ = quarter;
    }
    ~Checks() {
        for (PlanarImage *p : {&fwd_, &fh_, &fv_, &fhv_, &bwd_, &bh_, &bv_, &bhv_, &cur_, &scratch_})
            planar_image_free(p, kPadded);
    }
    // A fresh search: nothing cached, no best yet.
    Search search() {
        // Every Search handed out points at the same frame, rate state, direct vectors and scratch
        // plane. Contexts from one Checks thus share them, and none may be used after it is gone.
        frame_ = {};
        load_search_kernels(&frame_.kernels);
        frame_.stride = kPadded;
        frame_.scratch = scratch_.u_plane;
        frame_.quarter_pel = quarter_;
        frame_.chroma_in_cost = 1;
        frame_.fcode_forward = frame_.fcode_backward = 1;
        rd_.quantiser = 4;
        Search c{};
        c.frame = &frame_;
        c.rd = &rd_;
        c.direct = &direct_;
        // The order is whole, vertical, horizontal, both. The vertical plane comes before the
        // horizontal one here, unlike in the build call, and the index selects the plane for a
        // vector.
        const PlanarImage *f[4] = {&fwd_, &fv_, &fh_, &fhv_}, *b[4] = {&bwd_, &bv_, &bh_, &bhv_};
        for (int p = 0; p < 4; ++p) {
            c.ref[0].luma[p] = f[p]->y_plane;
            c.ref[1].luma[p] = b[p]->y_plane;
        }
        c.ref[0].u = fwd_.u_plane;
        c.ref[0].v = fwd_.v_plane;
        c.ref[1].u = bwd_.u_plane;
        c.ref[1].v = bwd_.v_plane;
        c.cur_luma = cur_.y_plane;
        c.cur_u = cur_.u_plane;
        c.cur_v = cur_.v_plane;
        c.search_in_quarter = quarter_;
        c.mv_weight_16x16 = 2;
        // 16 samples each way: 32 units at half-sample precision and 64 at quarter-sample
        // precision, the flag counting as 0 or 1.
        c.window = {32 * (1 + quarter_), -32 * (1 + quarter_), 32 * (1 + quarter_), -32 * (1 + quarter_)};
        // No candidate has this vector, so the cache counts as empty and the first check must
        // interpolate chroma itself.
        c.chroma.vector[0] = c.chroma.vector[1] = {SEARCH_NO_COST, SEARCH_NO_COST};
        c.chroma.sad = SEARCH_NO_COST;
        c.best_cost[0] = SEARCH_NO_COST;
        return c;
    }
    // Already created contexts see changes made here, because they hold a pointer and no copy.
    DirectVectors &direct() { return direct_; }

private:
    static constexpr uint32_t kPadded = 16 + 128;
    static constexpr ptrdiff_t kLumaOrigin = 64 * kPadded + 64, kChromaOrigin = 32 * (kPadded / 2) + 32;
    PlanarImage fwd_{}, fh_{}, fv_{}, fhv_{}, bwd_{}, bh_{}, bv_{}, bhv_{}, cur_{}, scratch_{};
    bool quarter_ = false;
    SearchFrame frame_{};
    RdState rd_{};
    DirectVectors direct_{};
};

TEST(BvopChecks, CachedChromaOfAnUnchangedVectorSurvivesTheQuarterSampleLumaBlocks) {
    // Each pair costs what a fresh context computes, though its backward
    // chroma was interpolated for the pair before and quarter-sample luma
    // blocks were built in the same scratch plane since.
    Checks checks(true);
    Search c = checks.search();
    // Stays fixed while the forward vector moves, so its chroma is what the context may reuse from
    // one pair to the next.
    c.best_qpel_vector[1] = {7, 7}; // odd luma and chroma components
    const MotionVector forwards[] = {{7, 7}, {9, 7}, {5, 3}, {7, -5}};
    for (const MotionVector v : forwards) {
        // Only the best cost is reset, so that each pair stores its own cost even if it is dearer
        // than the last. The chroma cache is kept on purpose; it is what is being tested.
        c.best_cost[0] = SEARCH_NO_COST;
        eval_interpolated_candidate(v.x, v.y, &c, 1);
        Search fresh = checks.search();
        fresh.best_qpel_vector[1] = {7, 7};
        eval_interpolated_candidate(v.x, v.y, &fresh, 1);
        EXPECT_EQ(c.best_cost[0], fresh.best_cost[0]) << v.x << "," << v.y;
    }
    // The same for the direct check's cached forward chroma.
    Search d = checks.search();
    const MotionVector colocated[4] = {{14, 6}, {14, 6}, {14, 6}, {14, 6}};
    // The array must outlive the checks below, which read it through the pointer.
    checks.direct().colocated = colocated;
    for (int i = 0; i < 4; ++i) {
        // Half of the co-located (14, 6), with both components odd so that the chroma vectors need
        // rounding.
        checks.direct().forward[i] = {7, 3};
        checks.direct().backward[i] = {-7, -3};
    }
    for (int n = 0; n < 49; ++n) {
        // Visits each of the 49 deltas from -3 to 3 once. Within a row x runs -3, 0, 3, -1, 2, -2,
        // 1, so consecutive candidates are apart and the cached chroma is sometimes reusable and
        // sometimes not.
        const MotionVector delta{(n * 3) % 7 - 3, n / 7 - 3};
        d.best_cost[0] = SEARCH_NO_COST;
        eval_direct_candidate_4v(delta.x, delta.y, &d, 255);
        // A copy of the used context with only the chroma cache emptied and the best cost reset,
        // so a difference in cost can come from the cache alone.
        Search fresh = d;
        fresh.chroma.vector[0] = fresh.chroma.vector[1] = {SEARCH_NO_COST, SEARCH_NO_COST};
        fresh.best_cost[0] = SEARCH_NO_COST;
        eval_direct_candidate_4v(delta.x, delta.y, &fresh, 255);
        EXPECT_EQ(d.best_cost[0], fresh.best_cost[0]) << delta.x << "," << delta.y;
    }
}

TEST(BvopChecks, DirectDeltasLieInTheRangeOfFcodeOne) {
    for (const bool four : {true, false}) {
        Checks checks(false);
        Search c = checks.search();
        const MotionVector colocated[4] = {};
        checks.direct().colocated = colocated;
        // Wider than any delta tried. With zero direct vectors the delta is the whole vector, so a
        // refusal must come from the delta range and not from the window.
        c.window = {64, -64, 64, -64};
        const CandidateCheck check = four ? eval_direct_candidate_4v : eval_direct_candidate_1v;
        const struct {
            int dx, dy;
            bool taken;
        } cases[] = {{-32, 0, true}, {31, -32, true}, {32, 0, false}, {0, 32, false}, {-33, 0, false}};
        // The range is -32 to 31 in each component: (31, -32) touches both ends and is taken,
        // while 32 and -33 are one step outside.
        for (const auto &k : cases) {
            c.best_cost[0] = SEARCH_NO_COST;
            // A value no case uses, so a check that lowered the cost without storing its vector
            // would be caught.
            c.best_vector[0] = {99, 99};
            check(k.dx, k.dy, &c, 7);
            EXPECT_EQ(c.best_cost[0] < SEARCH_NO_COST, k.taken) << four << " " << k.dx << "," << k.dy;
            if (k.taken) {
                EXPECT_TRUE(same(c.best_vector[0], {k.dx, k.dy}));
            }
        }
    }
}

} // namespace
} // namespace qelt
