/*
 * Compares the encoder's inter prediction and residual for one macroblock with a plain model
 * computed from random reference pictures. Two tests check a single vector directly against the
 * reference samples; the last one runs a table of modes through model() and then through the
 * encoder's functions in every variant setting. The model builds luma with LumaModel and chroma
 * with chroma_predict, joins them in predict_direction and averages two directions where the mode
 * needs it. Its quarter-sample luma comes from qpel_predict_block, so for those vectors the tests
 * show agreement with that function rather than with an independent filter.
 */
#include "encoder/compensate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/motion/search.h"
#include "recon/qpel_predict.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::TestRandom;

constexpr int kSize = 64; // 4 x 4 macroblocks
// Serves as both stride and height of a padded luma plane; the chroma planes use P / 2 for both.
const int P = int(padded_dimension(kSize));
// Luma origin (16, 32), chroma (8, 16). At least one macroblock lies on each side, and the two
// indices differ, so swapped coordinates fetch other samples.
constexpr int MX = 1, MY = 2; // the macroblock under test

// A picture whose every sample, margins included, is random.
struct Picture {
    PlanarImage img{};
    explicit Picture(uint32_t seed) {
        // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot
        // be used in a constructor.
        EXPECT_EQ(planar_image_alloc(&img, uint32_t(P), uint32_t(P)), 0);
        TestRandom rng(seed);
        // The plane pointers address the first sample inside the margins, so the fill steps back
        // by the margin in rows and columns to cover the whole P x P plane. Equal seeds give equal
        // pictures, which the last test relies on.
        rng.fill(img.y_plane - PICTURE_LUMA_MARGIN * P - PICTURE_LUMA_MARGIN, size_t(P) * P);
        const int c = P / 2;
        rng.fill(img.u_plane - PICTURE_CHROMA_MARGIN * c - PICTURE_CHROMA_MARGIN, size_t(c) * c);
        rng.fill(img.v_plane - PICTURE_CHROMA_MARGIN * c - PICTURE_CHROMA_MARGIN, size_t(c) * c);
    }
    ~Picture() { planar_image_free(&img, uint32_t(P)); }
    // The destructor frees the planes, so a copy would free them twice. Copies of img alone only
    // borrow them.
    Picture(const Picture &) = delete;
};

// A reference frame: its random picture, whose half-sample planes the
// prediction does not read (they hold other random content).
struct Reference {
    Picture full, h, v, hv;
    EncoderFrame frame{};
    // Takes four seeds in succession, so seeds of different references must be at least four
    // apart. The frame borrows the planes of the four pictures and is valid only as long as this
    // object.
    explicit Reference(uint32_t seed) : full(seed), h(seed + 1), v(seed + 2), hv(seed + 3) {
        frame.picture = full.img;
        frame.halfpel_h = h.img;
        frame.halfpel_v = v.img;
        frame.halfpel_hv = hv.img;
    }
};

// A 16x16 luma and two 8x8 chroma blocks in raster order.
struct Mb {
    // Byte arrays only, 384 bytes without padding, which lets the comparison and average() treat
    // the struct as one run of bytes.
    uint8_t y[256], u[64], v[64];
    bool operator==(const Mb &o) const { return !std::memcmp(this, &o, sizeof *this); }
};

Mb read_mb(const PlanarImage &img) {
    Mb m;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) m.y[16 * r + c] = img.y_plane[(16 * MY + r) * P + 16 * MX + c];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            m.u[8 * r + c] = img.u_plane[(8 * MY + r) * (P / 2) + 8 * MX + c];
            m.v[8 * r + c] = img.v_plane[(8 * MY + r) * (P / 2) + 8 * MX + c];
        }
    return m;
}

// Whole-sample part of a half-sample component, rounded down: -3 gives -2, where plain division
// would give -1. The remaining half then always points right or down.
int floor_half(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// Luma sample (column c, row r) of block k's 8x8 prediction (k < 0: the
// 16x16 block) with vector mv.
struct LumaModel {
    const Reference &ref;
    bool quarter;
    int rounding;
    // The plane has the picture's full size because the quarter-sample prediction is written at
    // the block's picture position. tmp has 17 rows, one more than the tallest block.
    std::vector<uint8_t> plane, tmp; // a full-stride prediction plane for quarter samples

    LumaModel(const Reference &r, bool q, int rnd) : ref(r), quarter(q), rounding(rnd), plane(size_t(P) * P), tmp(size_t(17) * P) {}

    // The size x size prediction at (bx, by) into out (stride 16).
    void predict(uint8_t *out, int bx, int by, MotionVector mv, int size) {
        if (quarter) {
            // True only when both components are multiples of 4, negative ones included, so the
            // divisions by 4 below are exact.
            if (!((mv.x | mv.y) & 3)) {
                for (int r = 0; r < size; ++r)
                    for (int c = 0; c < size; ++c)
                        out[16 * r + c] = ref.full.img.y_plane[(by + r + mv.y / 4) * P + bx + c + mv.x / 4];
                return;
            }
            uint8_t *origin = plane.data() + PICTURE_LUMA_MARGIN * P + PICTURE_LUMA_MARGIN;
            qpel_predict_block(origin, ref.full.img.y_plane, tmp.data(), size, bx, by, mv.x, mv.y, P, rounding);
            for (int r = 0; r < size; ++r)
                for (int c = 0; c < size; ++c) out[16 * r + c] = origin[(by + r) * P + bx + c];
            return;
        }
        // Half samples between the picture's own, rounded by the frame.
        const uint8_t *src = ref.full.img.y_plane + (by + floor_half(mv.y)) * P + bx + floor_half(mv.x);
        for (int r = 0; r < size; ++r)
            for (int c = 0; c < size; ++c) {
                // The right and lower neighbours are read even for whole-sample vectors; the
                // margins keep these reads inside the plane.
                const int a = src[r * P + c], b = src[r * P + c + 1], d = src[(r + 1) * P + c],
                          e = src[(r + 1) * P + c + 1];
                // A rounding of 1 lowers the bias of the averages: 10 and 11 give 11 with rounding
                // 0 and 10 with rounding 1. Whole-sample vectors are not affected.
                int v = a;
                if ((mv.x & 1) && (mv.y & 1))
                    v = (a + b + d + e + 2 - rounding) >> 2;
                else if (mv.x & 1)
                    v = (a + b + 1 - rounding) >> 1;
                else if (mv.y & 1)
                    v = (a + d + 1 - rounding) >> 1;
                out[16 * r + c] = uint8_t(v);
            }
    }
};

// The chroma vector component of half-sample luma components.
int chroma_1mv(int h) { return (h >> 1) | (h & 1); }
// Turns the sum of four half-sample luma components into chroma half samples. Within one period of
// 16, sums 0 to 2 give 0, 3 to 13 give 1, and 14 and 15 give 2. The shift rounds down, so -3 gives
// -1 + round[13] = -1.
int chroma_4mv(int sum) {
    static const int round[16] = {0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1};
    return (sum >> 3) + round[sum & 15];
}

void chroma_predict(uint8_t *out, const uint8_t *plane, MotionVector cv, int rounding) {
    const int s = P / 2;
    // The shifts round down for negative components, as floor_half does for luma, and the low bit
    // selects the half-sample average.
    const uint8_t *src = plane + (8 * MY + (cv.y >> 1)) * s + 8 * MX + (cv.x >> 1);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int a = src[r * s + c], b = src[r * s + c + 1], d = src[(r + 1) * s + c],
                      e = src[(r + 1) * s + c + 1];
            int v = a;
            if ((cv.x & 1) && (cv.y & 1)) v = (a + b + d + e + 2 - rounding) >> 2;
            else if (cv.x & 1) v = (a + b + 1 - rounding) >> 1;
            else if (cv.y & 1) v = (a + d + 1 - rounding) >> 1;
            out[8 * r + c] = uint8_t(v);
        }
}

// One direction's prediction of the macroblock from one or four vectors.
Mb predict_direction(const Reference &ref, const MotionVector v[4], bool four, bool quarter, int rounding) {
    LumaModel luma(ref, quarter, rounding);
    Mb m;
    if (!four) {
        luma.predict(m.y, 16 * MX, 16 * MY, v[0], 16);
    } else {
        // Bit 0 of k is the block's column and bit 1 its row: block 3 goes to offset 136 of m.y
        // and is predicted at (24, 40).
        for (int k = 0; k < 4; ++k)
            luma.predict(m.y + 8 * (k >> 1) * 16 + 8 * (k & 1), 16 * MX + 8 * (k & 1), 16 * MY + 8 * (k >> 1), v[k], 8);
    }
    // Quarter-sample components are halved toward zero, each before the sum. The x components -1,
    // -1, -5, 3 become 0, 0, -2, 1, whose sum -1 gives chroma 0; rounding down would give -4 and
    // chroma -1.
    const auto half = [&](int c) { return quarter ? c / 2 : c; };
    MotionVector cv;
    if (!four) {
        // An odd component keeps its half: -3 becomes -1 and 5 becomes 3, while 4 becomes 2.
        cv = {chroma_1mv(half(v[0].x)), chroma_1mv(half(v[0].y))};
    } else {
        int sx = 0, sy = 0;
        for (int k = 0; k < 4; ++k) {
            sx += half(v[k].x);
            sy += half(v[k].y);
        }
        cv = {chroma_4mv(sx), chroma_4mv(sy)};
    }
    chroma_predict(m.u, ref.full.img.u_plane, cv, rounding);
    chroma_predict(m.v, ref.full.img.v_plane, cv, rounding);
    return m;
}

Mb average(const Mb &a, const Mb &b) {
    Mb m;
    const uint8_t *pa = reinterpret_cast<const uint8_t *>(&a), *pb = reinterpret_cast<const uint8_t *>(&b);
    uint8_t *pm = reinterpret_cast<uint8_t *>(&m);
    // Halves round up here whatever the frame's rounding: 10 and 11 give 11.
    for (size_t i = 0; i < sizeof m; ++i) pm[i] = uint8_t((pa[i] + pb[i] + 1) >> 1);
    return m;
}

// coeff of the residual source - prediction in the block layout.
void residual(const Mb &source, const Mb &pred, int16_t out[6][64]) {
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 64; ++i) {
            // Maps sample i of block k into the 16x16 raster: k = 3, i = 63 gives 15 * 16 + 15 =
            // 255.
            const int at = (8 * (k >> 1) + (i >> 3)) * 16 + 8 * (k & 1) + (i & 7);
            out[k][i] = int16_t(source.y[at] - pred.y[at]);
        }
    for (int i = 0; i < 64; ++i) {
        out[4][i] = int16_t(source.u[i] - pred.u[i]);
        out[5][i] = int16_t(source.v[i] - pred.v[i]);
    }
}

struct Vectors {
    MotionVector v[4];
};
// All four entries are equal, so a one-vector case gives the same vector whichever entry is read.
Vectors one(int x, int y) { return {{{x, y}, {x, y}, {x, y}, {x, y}}}; }

// A macroblock with its encoder state for a case: vectors where the case's
// units say, the other set filled with values that would fetch elsewhere.
struct CaseMb {
    Macroblock mb{};
    EncoderMacroblock state{};
};
CaseMb make_mb(int mb_type, bool quarter, const Vectors &fwd, const Vectors &bwd) {
    CaseMb m;
    m.mb.mb_type = mb_type;
    MotionVector *back_qpel = m.state.back_qpel_vectors;
    for (int k = 0; k < 4; ++k) {
        // The offsets make a read of the wrong unit visible: a half-sample vector (-3, 2) leaves
        // (3, -8) in the quarter-sample set.
        const MotionVector wrong{fwd.v[k].x + 6, fwd.v[k].y - 10}, wrong_back{bwd.v[k].x - 8, bwd.v[k].y + 4};
        (quarter ? m.mb.qpel_vectors : m.mb.vectors)[k] = fwd.v[k];
        (quarter ? m.mb.vectors : m.mb.qpel_vectors)[k] = wrong;
        (quarter ? back_qpel : m.mb.back_vectors)[k] = bwd.v[k];
        (quarter ? m.mb.back_vectors : back_qpel)[k] = wrong_back;
    }
    return m;
}

// An instance of the test's size whose prediction picture is the
// global-motion one and whose scratch area takes the quarter-sample passes.
struct Coder {
    EncoderInstance in{};
    std::vector<uint8_t> scratch;
    // The instance borrows the planes of gmc and the storage of scratch, so both must stay in
    // place while it is used.
    explicit Coder(const Picture &gmc) : scratch(size_t(search_scratch_bytes(P))) {
        in.geometry = frame_geometry(kSize, kSize);
        in.prediction = gmc.img;
        in.search_scratch = scratch.data();
    }
};

class Compensate : public ::testing::Test {
protected:
    void SetUp() override { test::init_forced(0); }
    // The seeds are 100 apart and a Reference uses four, so no two pictures of the fixture share a
    // seed. The coder is declared after gmc because members are constructed in that order.
    Reference forward{100}, backward{200};
    Picture gmc{300};
    Picture source{400};
    Coder coder{gmc};
};

TEST_F(Compensate, HalfSampleVectorsInterpolateAtTheFlooredOffset) {
    // (-3, 2): between columns -2 and -1 from the block, row offset 1.
    Picture cur(1);
    alignas(64) int16_t coeff[6][64];
    const Macroblock mb = make_mb(MB_TYPE_INTER, false, one(-3, 2), one(0, 0)).mb;
    form_inter_mb_residual(encoder_prediction(&coder.in, &forward.frame, nullptr, 0, false), &mb, MX, MY, &cur.img,
                           coeff);
    const uint8_t *ref = forward.full.img.y_plane;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            const ptrdiff_t at = (16 * MY + r + 1) * P + 16 * MX + c - 2;
            ASSERT_EQ(cur.img.y_plane[(16 * MY + r) * P + 16 * MX + c], (ref[at] + ref[at + 1] + 1) >> 1);
        }
}

TEST_F(Compensate, WholeSampleQuarterVectorIsADirectFetch) {
    // (8, -4) quarter samples: offsets (2, -1), no filter; the filter
    // passes would give other values for this content.
    Picture cur(1);
    alignas(64) int16_t coeff[6][64];
    const Macroblock mb = make_mb(MB_TYPE_INTER, true, one(8, -4), one(0, 0)).mb;
    // Rounding 1 is passed on purpose of no effect: a whole-sample fetch averages nothing.
    form_inter_mb_residual(encoder_prediction(&coder.in, &forward.frame, nullptr, 1, true), &mb, MX, MY, &cur.img,
                           coeff);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            ASSERT_EQ(cur.img.y_plane[(16 * MY + r) * P + 16 * MX + c],
                      forward.full.img.y_plane[(16 * MY + r - 1) * P + 16 * MX + c + 2]);
}

// Every mode against the model: the picture holds the prediction and coeff
// the residual; a skip copies the reference, a direct skip predicts, and
// both leave coeff alone.
struct ModeCase {
    const char *name;
    bool bvop;
    int mb_type;
    int mcsel;
    bool quarter;
    int rounding;
    Vectors fwd, bwd;
};

std::vector<ModeCase> mode_cases() {
    // The x components sum to 14 and the y components to 5, which chroma_4mv turns into 2 and 1: a
    // whole chroma sample across and a half down.
    const Vectors four_half{{{-3, 2}, {5, -7}, {0, 1}, {12, 9}}};
    // Negative odd quarter components whose halving toward zero and toward
    // minus infinity give other chroma vectors.
    const Vectors four_quarter{{{-1, 2}, {-1, -4}, {-5, 7}, {3, -6}}};
    const Vectors back_half{{{1, 0}, {-6, 3}, {7, 7}, {-2, -9}}};
    // The four y components of -1 each halve to 0, so chroma stays at 0 vertically; rounding down
    // would sum to -4 and give -1.
    const Vectors back_quarter{{{2, -1}, {-7, -1}, {4, -1}, {9, -1}}};
    std::vector<ModeCase> cases;
    // Both roundings apply to the P and S cases only; B-frames carry no rounding bit and use 0
    // below.
    for (int rounding = 0; rounding < 2; ++rounding) {
        for (Vectors v : {one(-3, 2), one(5, -7), one(4, 6), one(1, 0), one(0, 1), one(-17, 13)}) {
            cases.push_back({"P one vector, half", false, MB_TYPE_INTER, 0, false, rounding, v, {}});
            cases.push_back({"P one vector with dquant, half", false, MB_TYPE_INTER_Q, 0, false, rounding, v, {}});
        }
        for (Vectors v : {one(8, -4), one(5, -3), one(2, 0), one(0, 3), one(7, 6), one(-13, -21), one(-1, -9)})
            cases.push_back({"P one vector, quarter", false, MB_TYPE_INTER, 0, true, rounding, v, {}});
        cases.push_back({"P four vectors, half", false, MB_TYPE_INTER4V, 0, false, rounding, four_half, {}});
        cases.push_back({"P four vectors, quarter", false, MB_TYPE_INTER4V, 0, true, rounding, four_quarter, {}});
        // The vector (5, 3) must be ignored here and in the skip case: the model reads the
        // global-motion picture or the unmoved reference.
        cases.push_back({"S global motion", false, MB_TYPE_INTER, 1, false, rounding, one(5, 3), {}});
        cases.push_back({"S global motion with dquant", false, MB_TYPE_INTER_Q, 1, true, rounding, one(5, 3), {}});
        cases.push_back({"P skip", false, MB_TYPE_SKIPPED, 0, false, rounding, one(5, 3), {}});
    }
    for (bool quarter : {false, true}) {
        const Vectors f4 = quarter ? four_quarter : four_half, b4 = quarter ? back_quarter : back_half;
        // The two directions take different entries, so mixed-up directions do not pass: for half
        // samples forward is (-3, 2) and backward (-6, 3).
        const Vectors f1 = one(f4.v[0].x, f4.v[0].y), b1 = one(b4.v[1].x, b4.v[1].y);
        cases.push_back({"B forward", true, MB_TYPE_FORWARD, 0, quarter, 0, f1, b1});
        cases.push_back({"B backward", true, MB_TYPE_BACKWARD, 0, quarter, 0, f1, b1});
        cases.push_back({"B interpolate", true, MB_TYPE_INTERPOLATE, 0, quarter, 0, f1, b1});
        cases.push_back({"B direct, one vector", true, MB_TYPE_DIRECT_1MV, 0, quarter, 0, f1, b1});
        cases.push_back({"B direct", true, MB_TYPE_DIRECT, 0, quarter, 0, f4, b4});
        cases.push_back({"B direct skipped", true, MB_TYPE_DIRECT_SKIPPED, 0, quarter, 0, f4, b4});
    }
    return cases;
}

Mb model(const ModeCase &t, const Reference &forward, const Reference &backward, const Picture &gmc) {
    // Tested before the type, because a global-motion macroblock has an ordinary inter type and
    // would otherwise be predicted from its vector.
    if (t.mcsel) return read_mb(gmc.img);
    if (t.mb_type == MB_TYPE_SKIPPED) return read_mb(forward.full.img);
    const bool four = t.bvop ? t.mb_type == MB_TYPE_DIRECT || t.mb_type == MB_TYPE_DIRECT_SKIPPED
                             : t.mb_type == MB_TYPE_INTER4V;
    const Mb f = predict_direction(forward, t.fwd.v, four, t.quarter, t.rounding);
    if (!t.bvop || t.mb_type == MB_TYPE_FORWARD) return f;
    const Mb b = predict_direction(backward, t.bwd.v, four, t.quarter, t.rounding);
    // Interpolate and all direct forms average the two directions; the one-vector direct differs
    // only in how each direction was predicted.
    return t.mb_type == MB_TYPE_BACKWARD ? b : average(f, b);
}

TEST_F(Compensate, EveryModeInEverySettingMatchesTheModel) {
    const std::vector<ModeCase> cases = mode_cases();
    std::vector<Mb> expected;
    // Computed once before the settings are varied, so each setting is held to the same values.
    for (const ModeCase &t : cases) expected.push_back(model(t, forward, backward, gmc));
    // Read from a picture no case writes to. The loop's cur has the same seed and so the same
    // samples, but the prediction overwrites them.
    const Mb src = read_mb(source.img);

    test::for_each_variant_setting([&](const test::Setting &s) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const ModeCase &t = cases[i];
            SCOPED_TRACE(testing::Message() << s.name << ": " << t.name << " (" << t.fwd.v[0].x << ", "
                                            << t.fwd.v[0].y << ") r" << t.rounding);
            // The prediction of each case is formed in a fresh prediction
            // picture holding the global-motion one.
            Picture cur(400), prediction(300);
            // The planes belong to this iteration's picture and are freed at its end, so the
            // instance is pointed at a new one for each case.
            coder.in.prediction = prediction.img;
            alignas(64) int16_t coeff[6][64];
            // Each coefficient becomes 0x5555 = 21845, far outside the residual range of -255 to
            // 255, so a write in a skip case or an entry left out in another case shows up.
            std::memset(coeff, 0x55, sizeof coeff);
            CaseMb m = make_mb(t.mb_type, t.quarter, t.fwd, t.bwd);
            m.mb.mcsel = t.mcsel;
            if (t.bvop)
                form_bvop_mb_residual(encoder_prediction(&coder.in, &forward.frame, &backward.frame, 0, t.quarter),
                                      &m.mb, &m.state, MX, MY, &cur.img, coeff);
            else
                form_inter_mb_residual(encoder_prediction(&coder.in, &forward.frame, nullptr, t.rounding, t.quarter),
                                       &m.mb, MX, MY, &cur.img, coeff);
            EXPECT_TRUE(read_mb(cur.img) == expected[i]);
            alignas(64) int16_t want[6][64];
            // Skips predict straight into the picture.
            if (t.mb_type == MB_TYPE_SKIPPED || t.mb_type == MB_TYPE_DIRECT_SKIPPED)
                std::memset(want, 0x55, sizeof want);
            else residual(src, expected[i], want);
            EXPECT_EQ(std::memcmp(coeff, want, sizeof want), 0);
        }
    });
}

} // namespace
} // namespace qelt
