#include <gtest/gtest.h>

#include <vector>

#include "bitstream/acdc_prediction.h"
#include "bitstream/mv_prediction.h"
#include "bitstream/header_records.h"

namespace qelt {
namespace {

// A picture of 3 x 3 macroblocks, all intra with quantiser 4 unless changed.
struct Picture {
    static constexpr int kColumns = 3;
    std::vector<Macroblock> mbs = std::vector<Macroblock>(9);
    Picture() {
        for (Macroblock &m : mbs) {
            m.mb_type = MB_TYPE_INTRA;
            m.quantiser = 4;
        }
    }
    Macroblock &at(int x, int y) { return mbs[size_t(y * kColumns + x)]; }
    void set_dc(int x, int y, int block, int16_t dc) { at(x, y).acdc_predictors[block][0] = dc; }
};

struct Prediction {
    int16_t p[8];
    int direction;
};

Prediction predict(Picture &pic, int x, int y, int block, int quant = 4, int dc_scaler = 8, int bound = 0) {
    Prediction r{};
    acdc_compute_prediction(pic.mbs.data(), x, y, Picture::kColumns, block, nullptr, quant, dc_scaler, r.p, bound);
    r.direction = pic.at(x, y).ac_pred_direction[block];
    return r;
}

TEST(AcdcPrediction, DcPredictorAndDirection) {
    Picture pic;
    for (Macroblock &m : pic.mbs)
        for (auto &b : m.acdc_predictors) b[0] = 800;
    // Nothing counts before the first macroblock: 1024 everywhere, tie to the left.
    Prediction first = predict(pic, 0, 0, 0);
    EXPECT_EQ(first.p[0], (1024 + 4) / 8);
    EXPECT_EQ(first.direction, 2);

    // Block 0 of (1, 1): A = left block 1, B = above-left block 3, C = above block 2.
    pic.set_dc(0, 1, 1, 400);
    pic.set_dc(0, 0, 3, 400);
    pic.set_dc(1, 0, 2, -12);
    Prediction from_above = predict(pic, 1, 1, 0);
    EXPECT_EQ(from_above.direction, 1); // |A - B| = 0 < |B - C|
    EXPECT_EQ(from_above.p[0], (-12 - 4) / 8);
    pic.set_dc(1, 0, 2, 400);
    EXPECT_EQ(predict(pic, 1, 1, 0).direction, 2); // equal gradients go left

    // Block 3 uses its own macroblock only, whatever the neighbours are.
    pic.set_dc(1, 1, 2, 100);
    pic.set_dc(1, 1, 0, 100);
    pic.set_dc(1, 1, 1, 300);
    for (Macroblock *m : {&pic.at(0, 1), &pic.at(1, 0), &pic.at(0, 0)}) m->mb_type = MB_TYPE_SKIPPED;
    Prediction own = predict(pic, 1, 1, 3, 4, 10);
    EXPECT_EQ(own.direction, 1);
    EXPECT_EQ(own.p[0], (300 + 5) / 10);

    // A non-intra neighbour counts as missing: block 0 then sees 1024 all round.
    EXPECT_EQ(predict(pic, 1, 1, 0).p[0], 128);
    // So does an intra one before the packet's first macroblock.
    Picture packet;
    packet.set_dc(1, 0, 4, 16);
    packet.set_dc(0, 0, 4, 16);
    packet.set_dc(0, 1, 4, 16);
    EXPECT_EQ(predict(packet, 1, 1, 4).p[0], 2);
    EXPECT_EQ(predict(packet, 1, 1, 4, 4, 8, 4).p[0], 128);
}

TEST(AcdcPrediction, AcPredictorsAreRescaledToTheQuantiser) {
    Picture pic;
    Macroblock &above = pic.at(1, 0);
    above.quantiser = 10;
    const int16_t row[8] = {0, 3, -3, 0, 1, -1, 7, 0};
    for (int i = 1; i <= 7; ++i) above.acdc_predictors[2][i] = row[i];
    above.acdc_predictors[2][0] = 100;
    pic.at(0, 0).acdc_predictors[3][0] = 900; // above-left far from above: predict from above
    pic.at(0, 1).acdc_predictors[1][0] = 900;
    Prediction r = predict(pic, 1, 1, 0, 4);
    ASSERT_EQ(r.direction, 1);
    const int16_t expected[8] = {13, (30 + 2) / 4, (-30 - 2) / 4, 0, (10 + 2) / 4, (-10 - 2) / 4, (70 + 2) / 4, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.p[i], expected[i]) << i;

    // From the left the first column of A is used, with A's quantiser.
    Picture left_pic;
    Macroblock &left = left_pic.at(0, 1);
    left.quantiser = 2;
    for (int i = 1; i <= 7; ++i) left.acdc_predictors[1][7 + i] = int16_t(i);
    left.acdc_predictors[1][0] = 500;
    left_pic.at(1, 0).acdc_predictors[2][0] = 500;
    left_pic.at(0, 0).acdc_predictors[3][0] = 500;
    Prediction l = predict(left_pic, 1, 1, 0, 3);
    ASSERT_EQ(l.direction, 2);
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(l.p[i], (2 * i + 1) / 3) << i;
}

TEST(AcdcPrediction, ReconstructionAddsAndSaves) {
    for (int direction : {0, 1, 2}) {
        Macroblock mb{};
        mb.ac_pred_direction[5] = direction;
        int16_t coeffs[64] = {};
        for (int i = 0; i < 64; ++i) coeffs[i] = int16_t(i);
        const int16_t predictors[8] = {10, 1, 2, 3, 4, 5, 6, 7};
        acdc_reconstruct_block(&mb, 5, coeffs, 8, predictors, 0);
        EXPECT_EQ(coeffs[0], 10);
        EXPECT_EQ(mb.acdc_predictors[5][0], 80);
        for (int i = 1; i <= 7; ++i) {
            EXPECT_EQ(coeffs[i], i + (direction == 1 ? i : 0));
            EXPECT_EQ(coeffs[8 * i], 8 * i + (direction == 2 ? i : 0));
            EXPECT_EQ(mb.acdc_predictors[5][i], coeffs[i]);
            EXPECT_EQ(mb.acdc_predictors[5][7 + i], coeffs[8 * i]);
        }
    }
    // Saved DC 2100: kept by builds 1..34, clamped otherwise.
    struct Case {
        int build, saved;
    };
    for (const Case &c : {Case{20, 2100}, Case{34, 2100}, Case{1, 2100}, Case{35, 2047}, Case{0, 2047},
                          Case{ENCODER_BUILD_UNKNOWN, 2047}}) {
        Macroblock mb{};
        int16_t coeffs[64] = {200};
        const int16_t predictors[8] = {10};
        acdc_reconstruct_block(&mb, 0, coeffs, 10, predictors, c.build);
        EXPECT_EQ(mb.acdc_predictors[0][0], c.saved) << c.build;
    }
}

// Vectors of a 4 x 3 picture: block k of macroblock i holds (10i + k, -(10i + k)).
struct VectorPicture {
    static constexpr int kColumns = 4;
    std::vector<Macroblock> mbs = std::vector<Macroblock>(12);
    VectorPicture() {
        for (int i = 0; i < 12; ++i)
            for (int k = 0; k < 4; ++k) {
                mbs[size_t(i)].vectors[k] = {10 * i + k, -(10 * i + k)};
                mbs[size_t(i)].qpel_vectors[k] = {2 * (10 * i + k), 0};
            }
    }
    MotionVector predict(int x, int y, int block, int bound = 0) const {
        return predict_mv(mbs.data(), kColumns, bound, x, y, block);
    }
};

int v(int mb, int block) { return 10 * mb + block; }

TEST(MvPrediction, Candidates) {
    VectorPicture pic;
    struct Case {
        const char *name;
        int x, y, block, bound;
        int expected_x;
    };
    const Case cases[] = {
        {"first macroblock", 0, 0, 0, 0, 0},
        {"first row: the left vector alone", 2, 0, 0, 0, v(1, 1)},
        {"first row, block 1: own block 0 alone", 2, 0, 1, 0, v(2, 0)},
        {"median of three", 1, 1, 0, 0, v(2, 2)},           // left 41, above 12, above-right 22
        {"last column: above-right is zero", 3, 1, 0, 0, v(3, 2)}, // left 61, above 32, 0
        {"first column: left is zero", 0, 1, 0, 0, v(0, 2)},     // 0, above 2, above-right 12
        {"block 3 from its own macroblock", 1, 1, 3, 0, v(5, 1)}, // 52, 50, 51
        {"block 2: left, own 0 and 1", 1, 1, 2, 0, v(5, 0)},      // 43, 50, 51
        {"all in the previous packet", 1, 1, 0, 5, 0},
        {"packet starts on the left", 1, 1, 0, 4, v(4, 1)},
        {"above-right in the packet", 2, 1, 0, 3, v(3, 2)},       // left 51, above 22 invalid, 32: median(32, 51, 0)
    };
    for (const Case &c : cases) {
        MotionVector p = pic.predict(c.x, c.y, c.block, c.bound);
        EXPECT_EQ(p.x, c.expected_x) << c.name;
        EXPECT_EQ(p.y, -c.expected_x) << c.name;
    }
    // The quarter-sample form reads qpel_vectors.
    EXPECT_EQ(predict_mv_qpel(pic.mbs.data(), 4, 0, 2, 0, 0).x, 2 * v(1, 1));
}

// Every block of a four-vector macroblock takes a field-predicted
// neighbour's field average, never that neighbour's per-block vectors.
TEST(MvPrediction, InterlacedUsesFieldAverages) {
    VectorPicture pic;
    pic.mbs[4].field_prediction = 1; // left of (1, 1)
    pic.mbs[4].field_average_vector = {100, -100};
    pic.mbs[2].field_prediction = 1; // above right of (1, 1)
    pic.mbs[2].field_average_vector = {60, -60};
    struct Case {
        int block, with_fields, without;
    };
    const Case cases[] = {
        {0, 60, v(2, 2)},      // left 100 (41), above 12, above-right 60 (22)
        {1, v(5, 0), v(2, 2)}, // own 50, above 13, above-right 60 (22)
        {2, v(5, 1), v(5, 0)}, // left 100 (43), own 50 and 51
        {3, v(5, 1), v(5, 1)}, // own 52, 50, 51
    };
    for (const Case &c : cases) {
        const MotionVector p = predict_mv_interlaced(pic.mbs.data(), 4, 0, 1, 1, c.block);
        EXPECT_EQ(p.x, c.with_fields) << "block " << c.block;
        EXPECT_EQ(p.y, -c.with_fields) << "block " << c.block;
        EXPECT_EQ(predict_mv(pic.mbs.data(), 4, 0, 1, 1, c.block).x, c.without) << "block " << c.block;
    }
    pic.mbs[4].field_prediction = pic.mbs[2].field_prediction = 0;
    for (const Case &c : cases)
        EXPECT_EQ(predict_mv_interlaced(pic.mbs.data(), 4, 0, 1, 1, c.block).x, c.without) << "block " << c.block;
}

} // namespace
} // namespace qelt
