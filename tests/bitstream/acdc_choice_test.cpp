#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "bitstream/acdc_prediction.h"
#include "bitstream/macroblock_writer.h"
#include "bitstream/stream_writer.h"
#include "bitstream/vlc_tables.h"
#include "core/quant_matrix.h"
#include "support/test_support.h"
#include "vop_walker.h"

namespace qelt::test {
namespace {

using Levels = std::array<std::array<int16_t, 64>, 6>;

// The first macroblock of a picture, intra at quantiser 4 (dc_scaler 8),
// with levels set by the test.
struct FirstMacroblock {
    Macroblock mb{};
    alignas(16) int16_t qcoeff[6][64] = {};
    FirstMacroblock() {
        mb.mb_type = MB_TYPE_INTRA;
        mb.quantiser = 4;
        for (auto &block : qcoeff) block[0] = 100;
    }
    int choose(int by_bits) { return acdc_choose_prediction(&mb, 0, 0, 1, qcoeff, by_bits); }
};

// In the first macroblock block 1 predicts from block 0's first column and
// block 2 from its first row; blocks 0, 3 and the chroma predict zeros.
TEST(AcdcChoice, PredictsWhenTheTotalPays) {
    FirstMacroblock m;
    m.qcoeff[0][0] = 130;
    m.qcoeff[0][8] = 1;
    m.qcoeff[1][8] = 3; // predicted from 1: gain 1
    m.qcoeff[1][1] = 4;
    int cbp = m.choose(0);
    for (int k = 0; k < 6; ++k) EXPECT_NE(m.mb.ac_pred_direction[k], 0) << k;
    EXPECT_EQ(m.mb.ac_pred_direction[1], 2);
    EXPECT_EQ(m.mb.ac_pred_direction[2], 1);
    EXPECT_EQ(m.qcoeff[0][0], 130 - (1024 + 4) / 8);
    EXPECT_EQ(m.qcoeff[1][0], 100 - (130 * 8 + 4) / 8);
    EXPECT_EQ(m.qcoeff[1][8], 2);
    EXPECT_EQ(m.qcoeff[1][1], 4); // the first row is not the predicted line
    // The saved values are those before prediction.
    EXPECT_EQ(m.mb.acdc_predictors[1][0], 800);
    EXPECT_EQ(m.mb.acdc_predictors[1][8], 3);
    EXPECT_EQ(cbp, 0x30);
    EXPECT_EQ(m.mb.cbp, 0x30);
}

TEST(AcdcChoice, NoBlockPredictsWhenTheTotalDoesNot) {
    FirstMacroblock m;
    m.qcoeff[0][1] = 3;
    m.qcoeff[0][8] = 1;
    m.qcoeff[1][8] = 2; // gain 1
    // Block 2's first row 0 against block 0's 3: gain -3.
    m.choose(0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(m.mb.ac_pred_direction[k], 0) << k;
    EXPECT_EQ(m.qcoeff[1][8], 2);
    EXPECT_EQ(m.qcoeff[1][0], 0); // the DC stays predicted
    EXPECT_EQ(m.qcoeff[2][1], 0);
}

TEST(AcdcChoice, ByBitsCanDecline) {
    // Block 1 gains 1 in magnitude, but its first row moves far down the
    // vertical scan: 18 bits in zigzag against 24 predicted, while block 0
    // gains 2 bits.
    auto fill = [](FirstMacroblock &m) {
        m.qcoeff[0][8] = 1;
        m.qcoeff[1][8] = 2;
        m.qcoeff[1][1] = m.qcoeff[1][2] = m.qcoeff[1][3] = 1;
    };
    FirstMacroblock by_magnitude, by_bits;
    fill(by_magnitude);
    fill(by_bits);
    by_magnitude.choose(0);
    by_bits.choose(1);
    EXPECT_EQ(by_magnitude.mb.ac_pred_direction[1], 2);
    EXPECT_EQ(by_magnitude.qcoeff[1][8], 1);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(by_bits.mb.ac_pred_direction[k], 0) << k;
    EXPECT_EQ(by_bits.qcoeff[1][8], 2);
    EXPECT_EQ(by_bits.qcoeff[1][1], 1);
}

TEST(AcdcChoice, CancelledBlocksLeaveThePatternAndDcIsSavedClamped) {
    FirstMacroblock m;
    m.qcoeff[0][0] = 300; // 2400 saved as 2047
    m.qcoeff[0][8] = 1;
    m.qcoeff[1][8] = 1; // predicted to nothing
    EXPECT_EQ(m.choose(0), 0x20);
    EXPECT_EQ(m.mb.acdc_predictors[0][0], 2047);
    EXPECT_EQ(m.qcoeff[1][8], 0);
}

// Intra pictures coded as the encoder codes them, prediction chosen per
// macroblock, then read by the walker, which predicts as the decoder does:
// the levels come back. The P-VOP's intra macroblocks have inter and
// skipped neighbours, which do not count.
TEST(AcdcChoice, PicturesReadBackThroughTheDecodersPrediction) {
    constexpr int kColumns = 5, kRows = 4, kCount = kColumns * kRows;
    for (int by_bits = 0; by_bits < 2; ++by_bits) {
        SCOPED_TRACE(by_bits ? "by bits" : "by magnitude");
        QuantMatrixSet matrices;
        quant_matrix_load_defaults(&matrices);
        LayerHeader layer{};
        layer.profile_level = 3, layer.visual_object_verid = 1, layer.object_type = OBJECT_TYPE_SIMPLE;
        layer.aspect_ratio_info = 1, layer.low_delay = 1, layer.time_increment_resolution = 25;
        layer.time_increment_bits = 5, layer.fixed_vop_time_increment = 1;
        layer.width = kColumns * 16, layer.height = kRows * 16, layer.quant_precision = 5;
        layer.quant_matrices = &matrices, layer.complexity_estimation_disable = 1, layer.resync_marker_disable = 1;
        layer.encoder_build = QELT_SIGNATURE_BUILD;

        std::vector<uint8_t> storage(1 << 20);
        BitBuffer b;
        bit_buffer_init(&b, storage.data(), 0);
        write_stream_headers(&b, &layer);

        TestRandom rng(uint32_t(5 + by_bits));
        std::vector<std::vector<Levels>> originals(2, std::vector<Levels>(kCount));
        int predicted = 0, intra = 0;
        for (int vop = 0; vop < 2; ++vop) {
            const int type = vop ? CODING_TYPE_P : CODING_TYPE_I;
            std::vector<Macroblock> mbs(kCount);
            int quant = rng.range(1, 31);
            VopHeader header{};
            header.coding_type = type, header.vop_coded = 1, header.quant = quant;
            header.intra_dc_threshold = 32, header.fcode_forward = 1, header.time_increment = vop;
            write_frame_header(&b, &layer, &header);
            MacroblockWriteContext context{};
            context.coding_type = type;
            context.fcode_forward = 1;
            // Rows and columns shared by the picture, so that prediction pays now and then.
            int16_t row[8], column[8];
            for (int i = 1; i < 8; ++i) row[i] = int16_t(rng.range(-6, 6)), column[i] = int16_t(rng.range(-6, 6));
            for (int index = 0; index < kCount; ++index) {
                Macroblock &mb = mbs[size_t(index)];
                int kind = vop && index ? rng.range(0, 3) : 3;
                if (kind == 0) { // not coded
                    mb.mb_type = MB_TYPE_SKIPPED;
                    bit_buffer_put(&b, 1, 1);
                    continue;
                }
                alignas(16) int16_t qcoeff[6][64] = {};
                int texture = 0;
                if (kind == 1) { // inter, nothing coded
                    mb.mb_type = MB_TYPE_INTER;
                    mb.cbp = 0;
                    write_macroblock(&context, &mb, qcoeff, &b, &texture);
                    continue;
                }
                mb.dquant = rng.range(0, 1) ? 0 : rng.range(-2, 2);
                mb.dquant = std::clamp(quant + mb.dquant, 1, 31) - quant;
                quant += mb.dquant;
                mb.mb_type = mb.dquant ? MB_TYPE_INTRA_Q : MB_TYPE_INTRA;
                mb.quantiser = quant;
                const bool smooth = rng.range(0, 2) != 0;
                for (int k = 0; k < 6; ++k) {
                    int16_t *block = qcoeff[k];
                    // Flat white, black or anything between.
                    int top = (2040 + dc_scaler(quant, k < 4) / 2) / dc_scaler(quant, k < 4);
                    int pick = rng.range(0, 3);
                    block[0] = int16_t(pick == 0 ? 0 : pick == 1 ? top : rng.range(0, top));
                    for (int i = 1; i < 8; ++i) {
                        block[i] = int16_t(smooth ? row[i] + rng.range(-1, 1) : rng.range(-9, 9));
                        block[8 * i] = int16_t(smooth ? column[i] + rng.range(-1, 1) : rng.range(-9, 9));
                    }
                    for (int e = rng.range(0, 4); e > 0; --e) block[rng.range(9, 63)] = int16_t(rng.range(-40, 40));
                    if (rng.range(0, 9) == 0) block[rng.range(1, 63)] = int16_t(rng.range(-2047, 2047));
                    std::copy(block, block + 64, originals[size_t(vop)][size_t(index)][size_t(k)].begin());
                }
                acdc_choose_prediction(mbs.data(), index % kColumns, index / kColumns, kColumns, qcoeff, by_bits);
                predicted += mb.ac_pred_direction[0] != 0;
                ++intra;
                write_macroblock(&context, &mb, qcoeff, &b, &texture);
            }
            bit_buffer_stuff(&b);
        }
        uint32_t size = bit_buffer_flush(&b);

        VopWalker walker;
        int vop_index = -1, checked = 0;
        walker.on_intra_block = [&](int index, int block, const int16_t levels[64]) {
            if (index == 0 && block == 0) ++vop_index; // every VOP here begins with an intra macroblock
            const auto &want = originals[size_t(std::max(vop_index, 0))][size_t(index)][size_t(block)];
            for (int i = 0; i < 64; ++i) ASSERT_EQ(levels[i], want[size_t(i)]) << index << " " << block << " " << i;
            ++checked;
        };
        WalkCounts counts = walker.walk(storage.data(), size);
        EXPECT_EQ(counts.vops[CODING_TYPE_I], 1);
        EXPECT_EQ(counts.vops[CODING_TYPE_P], 1);
        EXPECT_EQ(counts.invalid_codes, 0);
        EXPECT_EQ(counts.misaligned_ends, 0);
        EXPECT_EQ(checked, 6 * intra);
        EXPECT_GT(predicted, 0);
        EXPECT_LT(predicted, intra);
    }
}

} // namespace
} // namespace qelt::test
