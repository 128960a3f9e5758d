/*
 * Drives the encoder's macroblock texture coding and checks its levels, coded block pattern, DCT
 * type and reconstructed samples. Inputs are built in reverse: an inverse DCT turns the wanted
 * levels into a residual, or a striped picture invites field DCT. The two reconstruction tests
 * code the macroblock at (1, 1), keep the samples the encoder left there, then rebuild them from
 * the levels with the decoder's dequantisers, inverse transform and transfers, and demand exact
 * equality. That comparison depends on the quantiser, matrices, transform kind and DCT type being
 * the same on both sides.
 */
#include "encoder/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bitstream/acdc_prediction.h"
#include "bitstream/macroblock_reader.h"
#include "bitstream/vlc_tables.h"
#include "core/quant_matrix.h"
#include "encoder/encoder.h"
#include "kernels/dct/dct.h"
#include "kernels/quant/quant.h"
#include "kernels/transfer/transfer.h"
#include "support/bit_writer.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::TestRandom;

// The two kinds of stream: reconstructed with the precise inverse
// transform, or with the processor setting's (the slot that a decoder of
// the old kind takes).
struct StreamKind {
    const char *name;
    uint32_t stream_flags;
    // Address of the slot rather than the function in it, so a call through it uses whatever the
    // slot holds at that moment. This table is built once, while the reconstruction tests run
    // under several processor settings.
    const IdctFn *transform;
};
const StreamKind kKinds[] = {{"precise", 0, &idct_precise}, {"setting's", STREAM_FLAG_SETTING_IDCT, &idct}};

// An instance and a frame of 3 x 3 macroblocks with one macroblock record.
struct Coder {
    // Three macroblocks each way is the smallest size with a macroblock, (1, 1), that touches no
    // border.
    static constexpr int kSize = 48;
    EncoderInstance e{};
    EncoderFrame f{};
    Macroblock mb{};
    // Owned here; e.quant_matrices is a plain pointer to it. The unique_ptr also makes a Coder
    // non-copyable, so two objects can't free the same picture.
    std::unique_ptr<QuantMatrixSet> matrices = std::make_unique<QuantMatrixSet>();
    alignas(64) int16_t coeff[6][64] = {};
    alignas(64) int16_t levels[6][64] = {};

    // The layer flags go into both the instance and the frame so the two agree. The geometry has
    // to be set first, because the allocation takes its padded sizes from it.
    explicit Coder(uint32_t layer_flags = 0, uint32_t picture_flags = 0) {
        e.geometry = frame_geometry(kSize, kSize);
        e.layer_flags = layer_flags;
        e.quant_matrices = matrices.get();
        quant_matrix_load_defaults(matrices.get());
        f.layer_flags = layer_flags;
        f.picture_flags = picture_flags;
        EXPECT_EQ(planar_image_alloc(&f.picture, uint32_t(e.geometry.padded_width), uint32_t(e.geometry.padded_height)),
                  0);
        mb.quantiser = 4;
    }
    // The width given here must be the one used for the allocation.
    ~Coder() { planar_image_free(&f.picture, uint32_t(e.geometry.padded_width)); }
    int p() const { return e.geometry.padded_width; }

    // Sample (column, row) of the plane of block i (luma for 0..3) of
    // macroblock (x, y), in macroblock coordinates.
    uint8_t &at(int plane, int x, int y, int column, int row) {
        // The plane argument is 0 for luma, 1 for U and anything else for V. Chroma moves 8
        // samples per macroblock and has half the luma stride. For example, luma sample (2, 3) of
        // macroblock (1, 1) is at (16 + 3) * p() + 18.
        if (plane == 0) return f.picture.y_plane[(16 * y + row) * p() + 16 * x + column];
        uint8_t *base = plane == 1 ? f.picture.u_plane : f.picture.v_plane;
        return base[(8 * y + row) * (p() / 2) + 8 * x + column];
    }
};

// Samples of a macroblock: 16x16 luma, then 8x8 U and V.
using MbSamples = std::vector<uint8_t>;

// Gives 384 samples: luma in raster order at 0 to 255, U from 256, V from 320. write_mb relies on
// this order, and the inter test computes indices into it directly.
MbSamples read_mb(Coder &c, int x, int y) {
    MbSamples s;
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column) s.push_back(c.at(0, x, y, column, row));
    for (int plane = 1; plane < 3; ++plane)
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column) s.push_back(c.at(plane, x, y, column, row));
    return s;
}

// The exact reverse of read_mb; s must hold at least 384 samples, as there is no size check.
void write_mb(Coder &c, int x, int y, const MbSamples &s) {
    size_t i = 0;
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column) c.at(0, x, y, column, row) = s[i++];
    for (int plane = 1; plane < 3; ++plane)
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column) c.at(plane, x, y, column, row) = s[i++];
}

// The rounded samples of the orthonormal inverse DCT of a block with the
// given coefficients (raster index -> value).
void residual_of(int16_t block[64], const std::map<int, double> &coefficients) {
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            double v = 0;
            for (auto [k, value] : coefficients) {
                // The raster index is 8 * vertical frequency + horizontal frequency. A lone DC of
                // 8 gives 8 * 0.5 * 0.25 = 1 in every sample, since the two DC factors multiply to
                // 0.125.
                const int u = k >> 3, w = k & 7;
                const double au = u ? 0.5 : std::sqrt(0.125), aw = w ? 0.5 : std::sqrt(0.125);
                v += au * aw * value * std::cos((2 * i + 1) * u * M_PI / 16) * std::cos((2 * j + 1) * w * M_PI / 16);
            }
            block[8 * i + j] = int16_t(std::lround(v));
        }
}

// A residual block whose H.263 inter levels at q are the given ones (raster
// index -> level): the inverse DCT of the middles of the levels' intervals,
// with the rounding nudged until no other level appears.
void residual_for_levels(int16_t block[64], int q, const std::map<int, int> &levels) {
    std::map<int, double> values;
    // Level L covers magnitudes from 2qL + q/2 up to 2q(L + 1) + q/2, and the middle leaves the
    // most room for rounding errors. At q 4, level 1 covers 10 to 17 and the value used is 14.
    // Negative levels mirror this.
    for (auto [k, level] : levels) values[k] = (level < 0 ? -1 : 1) * ((2 * std::abs(level) + 1) * q + q / 2);
    alignas(16) int16_t base[64];
    residual_of(base, values);
    // Seeded from q, so a given case searches the same sequence on every run.
    TestRandom rng{uint32_t(q)};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Each attempt starts again from the unchanged base, so nudges don't pile up. The first
        // tries the base itself; later ones change up to four samples by at most 1.
        std::memcpy(block, base, sizeof base);
        if (attempt)
            for (int n = 0; n < 4; ++n) block[rng.range(0, 63)] += int16_t(rng.range(-1, 1));
        alignas(16) int16_t coeff[64], got[64];
        // fdct works in place, so it gets a copy and block stays a residual in samples, which is
        // what the caller needs.
        std::memcpy(coeff, block, sizeof coeff);
        fdct(coeff);
        quant_h263_inter(got, coeff, uint32_t(q));
        bool same = true;
        for (int k = 0; k < 64; ++k) {
            const auto it = levels.find(k);
            // Positions missing from the map must quantise to 0, so stray levels caused by
            // rounding reject the attempt as well.
            same = same && got[k] == (it == levels.end() ? 0 : it->second);
        }
        if (same) return;
    }
    ADD_FAILURE() << "no residual for the levels at q " << q;
}

class Texture : public ::testing::Test {
protected:
    // Runs before each test of this fixture, so those that don't loop over settings start from the
    // same one.
    void SetUp() override { test::init_forced(0); }
};

TEST(FieldOrder, EvenLinesGoToTheUpperBlocksOddLinesToTheLower) {
    alignas(16) int16_t luma[4][64];
    for (int line = 0; line < 16; ++line)
        for (int column = 0; column < 16; ++column)
            luma[2 * (line >> 3) + (column >> 3)][8 * (line & 7) + (column & 7)] = int16_t(100 * line + column);
    mb_lines_to_field_order(luma);
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 16; ++column) {
            EXPECT_EQ(luma[column >> 3][8 * row + (column & 7)], 100 * (2 * row) + column);
            EXPECT_EQ(luma[2 + (column >> 3)][8 * row + (column & 7)], 100 * (2 * row + 1) + column);
        }
}

// One block's levels, by raster index, and whether the block is coded.
struct CodedCase {
    const char *name;
    int q;
    bool flat;
    int mb_type; // -1: a P-VOP macroblock, else the B-VOP type
    // Raster index to level; positions not listed are expected to be 0.
    std::map<int, int> levels;
    bool coded;
};

// A block counts as coded when its absolute levels sum to at least a threshold T, or when raster
// 0, 1 or 8 is non-zero. Cases about the sum therefore use raster 9 and up: {9: 1, 10: 2} sums to
// 3 and passes T 3, while {9: 1} fails it. In direct B macroblocks a DC of -1 doesn't count as a
// low coefficient, though +1 and -2 do.
TEST_F(Texture, CodedBlockRuleByThresholdAndLowestCoefficients) {
    constexpr int P = -1;
    const CodedCase cases[] = {
        {"raster 8 whatever T", 4, true, P, {{8, 1}}, true},
        {"raster 9 with T 1", 4, false, P, {{9, 1}}, true},
        {"raster 9 with T 3", 4, true, P, {{9, 1}}, false},
        {"sum 3 with T 3", 4, true, P, {{9, 1}, {10, 2}}, true},
        {"q 1: T 2", 1, false, P, {{9, 1}}, false},
        {"q 1: sum 2", 1, false, P, {{9, 1}, {10, 1}}, true},
        {"q 1 flat: sum 5", 1, true, P, {{9, 2}, {10, 2}, {11, 1}}, false},
        {"q 1 flat: sum 6", 1, true, P, {{9, 2}, {10, 2}, {11, 2}}, true},
        {"q 1 flat: DC", 1, true, P, {{0, 4}}, true},
        {"q 1 flat: raster 1", 1, true, P, {{1, 5}}, true},
        {"q 1 flat: raster 8", 1, true, P, {{8, 5}}, true},
        {"B: T 3 at q 1", 1, false, MB_TYPE_FORWARD, {{9, 2}}, false},
        {"B: sum 3", 4, false, MB_TYPE_INTERPOLATE, {{9, 1}, {10, 2}}, true},
        {"B flat: sum 5", 4, true, MB_TYPE_BACKWARD, {{9, 2}, {10, 3}}, false},
        {"B flat: raster 1", 4, true, MB_TYPE_BACKWARD, {{1, 1}}, true},
        {"B: DC -1 codes a forward block", 4, false, MB_TYPE_FORWARD, {{0, -1}}, true},
        {"B: DC -1 alone leaves a direct block", 4, false, MB_TYPE_DIRECT, {{0, -1}}, false},
        {"B: nor a one-vector direct one", 4, false, MB_TYPE_DIRECT_1MV, {{0, -1}}, false},
        {"B: DC +1 codes a direct block", 4, false, MB_TYPE_DIRECT, {{0, 1}}, true},
        {"B: DC -2 codes a direct block", 4, false, MB_TYPE_DIRECT, {{0, -2}}, true},
    };
    for (const CodedCase &t : cases) {
        SCOPED_TRACE(t.name);
        Coder c(0, t.flat ? PICTURE_FLAG_FLAT_CONTENT : 0);
        c.mb.quantiser = t.q;
        // The -1 marker selects the function to call and is replaced before it could reach the
        // macroblock record.
        c.mb.mb_type = t.mb_type == P ? MB_TYPE_INTER : t.mb_type;
        // Only block 0 gets a residual; the other five stay zero, so their pattern bits must come
        // out clear.
        residual_for_levels(c.coeff[0], t.q, t.levels);
        const int cbp = t.mb_type == P ? code_inter_mb_texture(&c.e, &c.f, &c.mb, 1, 1, c.coeff, c.levels)
                                       : code_bvop_mb_texture(&c.e, &c.f, &c.mb, 1, 1, c.coeff, c.levels);
        for (int k = 0; k < 64; ++k) {
            const auto it = t.levels.find(k);
            // Checked for uncoded blocks too: the rule clears the pattern bit but leaves the
            // levels in place. A mismatch ends the test, since the pattern would then say nothing
            // about the intended case.
            ASSERT_EQ(c.levels[0][k], it == t.levels.end() ? 0 : it->second) << "level at " << k;
        }
        // Block i has bit 5 - i of the pattern, so block 0 is bit 5.
        EXPECT_EQ((cbp >> 5) & 1, t.coded ? 1 : 0);
        EXPECT_EQ(cbp & 0x1F, 0);
    }
}

TEST_F(Texture, TrellisOnlyFromQuantiserThree) {
    TestRandom rng(3);
    for (int q = 1; q <= 8; ++q) {
        SCOPED_TRACE(q);
        int changed = 0;
        for (int round = 0; round < 8; ++round) {
            Coder plain, trellis(0, PICTURE_FLAG_TRELLIS);
            for (int i = 0; i < 6; ++i)
                for (int k = 0; k < 64; ++k) plain.coeff[i][k] = int16_t(rng.range(-30, 30));
            // Copied before either call, so both coders start from the same residual and differ
            // only in the trellis flag.
            std::memcpy(trellis.coeff, plain.coeff, sizeof plain.coeff);
            plain.mb.quantiser = trellis.mb.quantiser = q;
            code_inter_mb_texture(&plain.e, &plain.f, &plain.mb, 1, 1, plain.coeff, plain.levels);
            code_inter_mb_texture(&trellis.e, &trellis.f, &trellis.mb, 1, 1, trellis.coeff, trellis.levels);
            // Counts rounds in which any of the six blocks differs. One such round out of eight is
            // enough from quantiser 3 up, while quantisers 1 and 2 allow none.
            changed += std::memcmp(plain.levels, trellis.levels, sizeof plain.levels) != 0;
        }
        if (q <= 2) EXPECT_EQ(changed, 0);
        else EXPECT_GT(changed, 0);
    }
}

// Luma lines alternating between dark and bright favour field DCT.
void fill_striped(Coder &c, TestRandom &rng) {
    // Writes 16 samples beyond the picture on every side, so the planes need at least that much
    // padding. The stripes carry on above the picture, as -1 & 1 is 1. Values stay within 40 to
    // 200 and can't wrap.
    for (int row = -16; row < Coder::kSize + 16; ++row)
        for (int column = -16; column < Coder::kSize + 16; ++column)
            c.f.picture.y_plane[row * c.p() + column] = uint8_t((row & 1 ? 180 : 60) + rng.range(-20, 20));
    for (int row = 0; row < Coder::kSize / 2; ++row)
        for (int column = 0; column < Coder::kSize / 2; ++column) {
            c.f.picture.u_plane[row * (c.p() / 2) + column] = uint8_t(rng.range(90, 160));
            c.f.picture.v_plane[row * (c.p() / 2) + column] = uint8_t(rng.range(90, 160));
        }
}

TEST_F(Texture, FieldDctOnlyInInterlacedLayersAwayFromTheBorder) {
    TestRandom rng(5);
    for (uint32_t layer : {0u, uint32_t(LAYER_FLAG_INTERLACED)}) {
        Coder c(layer);
        fill_striped(c, rng);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                // A value that is neither answer, so a call that left dct_type untouched would
                // fail whether 0 or 1 is expected.
                c.mb.dct_type = -1;
                code_intra_mb_texture(&c.e, &c.f, &c.mb, x, y, c.coeff, c.levels);
                EXPECT_EQ(c.mb.dct_type, layer && x == 1 && y == 1 ? 1 : 0) << x << "," << y;
            }
    }
}

// The inverse path of the decoder for the blocks of a macroblock: the
// levels it would read, dequantised, transformed and placed by dct_type.
struct Tool {
    const char *name;
    uint32_t layer_flags;
};
const Tool kTools[] = {
    {"h263", 0},
    {"mpeg", LAYER_FLAG_MPEG_QUANT},
    {"h263 field", LAYER_FLAG_INTERLACED},
    {"mpeg field", LAYER_FLAG_MPEG_QUANT | LAYER_FLAG_INTERLACED},
};

// Random weights, drawn separately for intra and inter, make a swapped, reordered or default
// matrix show up as a difference in the reconstruction.
void load_custom_matrices(Coder &c, TestRandom &rng) {
    uint8_t intra[64], inter[64];
    for (int k = 0; k < 64; ++k) {
        intra[k] = uint8_t(rng.range(8, 60));
        inter[k] = uint8_t(rng.range(8, 60));
    }
    quant_matrix_load_intra(c.matrices.get(), intra);
    quant_matrix_load_inter(c.matrices.get(), inter);
}

// Adds (or with intra, stores) a reconstructed block at its place.
void place_block(Coder &c, const int16_t block[64], int i, bool add) {
    const int p = c.p();
    uint8_t *dst;
    int stride;
    if (i >= 4) {
        dst = (i == 4 ? c.f.picture.u_plane : c.f.picture.v_plane) + 8 * (p / 2) + 8;
        stride = p / 2;
    } else if (c.mb.dct_type) {
        dst = c.f.picture.y_plane + (16 + (i >> 1)) * p + 16 + 8 * (i & 1);
        stride = 2 * p;
    } else {
        dst = c.f.picture.y_plane + (16 + 8 * (i >> 1)) * p + 16 + 8 * (i & 1);
        stride = p;
    }
    if (add) transfer_16to8add(dst, block, stride);
    else transfer_16to8(dst, block, stride);
}

double mean_difference(const MbSamples &a, const MbSamples &b) {
    double sum = 0;
    // The sizes must be equal and not zero; a's size sets the loop.
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

TEST_F(Texture, IntraReconstructionIsTheDecodersInverse) {
    test::for_each_variant_setting([](const test::Setting &s) {
        // Created inside the callback, so each processor setting sees the same pictures and
        // matrices.
        TestRandom rng(11);
        for (const StreamKind &kind : kKinds)
        for (const Tool &tool : kTools) {
            SCOPED_TRACE(testing::Message() << s.name << " " << kind.name << " " << tool.name);
            Coder c(tool.layer_flags);
            c.e.stream_flags = kind.stream_flags;
            load_custom_matrices(c, rng);
            fill_striped(c, rng);
            c.mb.quantiser = 3;
            const MbSamples source = read_mb(c, 1, 1);
            code_intra_mb_texture(&c.e, &c.f, &c.mb, 1, 1, c.coeff, c.levels);
            EXPECT_EQ(c.mb.dct_type, (tool.layer_flags & LAYER_FLAG_INTERLACED) ? 1 : 0);
            const MbSamples coded = read_mb(c, 1, 1);
            // A loose bound showing that the result resembles the source; without it, encoder and
            // rebuild could agree on a wrong picture.
            EXPECT_LT(mean_difference(coded, source), 6.0);

            // Wipes the encoder's result, so a block that isn't put back, or lands in the wrong
            // place, can't pass on leftover samples.
            write_mb(c, 1, 1, MbSamples(source.size(), 0));
            for (int i = 0; i < 6; ++i) {
                alignas(16) int16_t block[64];
                // The literal 3 here and in the dequantiser calls repeats the macroblock's
                // quantiser and must change with it. The levels are used directly, with no DC or
                // AC prediction added.
                const uint32_t scaler = uint32_t(dc_scaler(3, i < 4));
                if (tool.layer_flags & LAYER_FLAG_MPEG_QUANT)
                    dequant_mpeg_intra(block, c.levels[i], 3, scaler, c.matrices.get());
                else
                    dequant_h263_intra(block, c.levels[i], 3, scaler);
                (*kind.transform)(block);
                place_block(c, block, i, false);
            }
            EXPECT_EQ(read_mb(c, 1, 1), coded);
        }
    });
}

// The levels of a block as the coefficient reader takes them: every event
// in the fixed-length escape.
std::vector<uint8_t> escaped_events(const int16_t levels[64]) {
    // Stays -1 for a block of zeros, so the loop below writes nothing.
    int last = -1;
    for (int n = 0; n < 64; ++n)
        if (levels[SCAN_ORDERS[0][n]]) last = n;
    test::BitWriter w;
    int run = 0;
    for (int n = 0; n <= last; ++n) {
        const int level = levels[SCAN_ORDERS[0][n]];
        if (!level) {
            ++run;
            continue;
        }
        // Last goes to bit 20, the run to bits 14 to 19 and the level, as 12-bit two's complement,
        // to bits 1 to 12; the constant supplies the remaining bits. A final level of -1 after two
        // zeros gives 0x1F0BFFF. Levels must lie within -2048 to 2047.
        w.put(0x1E02001u | uint32_t(n == last) << 20 | uint32_t(run) << 14 | (uint32_t(level) & 0xFFF) << 1, 30);
        run = 0;
    }
    return w.bytes();
}

// P- and B-VOP inter macroblocks: the picture holds the prediction and
// coeff the residual of a striped source.
struct InterCase {
    const char *name;
    int mb_type; // -1: P-VOP
    uint32_t plugin_needs;
    // False when the picture is expected to keep the prediction unchanged, as for a B macroblock
    // that no plugin wants source copies for.
    bool reconstructed;
};

TEST_F(Texture, InterReconstructionIsTheDecodersInverse) {
    const InterCase cases[] = {
        {"P", -1, 0, true},
        {"B with source copies", MB_TYPE_INTERPOLATE, PLUGIN_WANTS_SOURCE, true},
        {"B without", MB_TYPE_INTERPOLATE, 0, false},
    };
    test::for_each_variant_setting([&](const test::Setting &s) {
        TestRandom rng(13);
        for (const InterCase &t : cases)
            for (const StreamKind &kind : kKinds)
            for (const Tool &tool : kTools)
                for (uint32_t trellis : {0u, uint32_t(PICTURE_FLAG_TRELLIS)}) {
                    SCOPED_TRACE(testing::Message() << s.name << " " << t.name << " " << kind.name << " " << tool.name
                                                    << " " << trellis);
                    Coder c(tool.layer_flags, trellis);
                    c.e.stream_flags = kind.stream_flags;
                    c.e.plugin_needs = t.plugin_needs;
                    c.mb.mb_type = t.mb_type < 0 ? MB_TYPE_INTER : t.mb_type;
                    // High enough for the trellis to act, which it doesn't do at 1 or 2.
                    c.mb.quantiser = 4;
                    load_custom_matrices(c, rng);
                    fill_striped(c, rng);
                    const MbSamples source = read_mb(c, 1, 1);
                    MbSamples prediction(source.size());
                    // Lies between the dark and bright stripes, so the luma residual changes sign
                    // from line to line and favours field DCT.
                    for (uint8_t &v : prediction) v = uint8_t(rng.range(110, 130));
                    write_mb(c, 1, 1, prediction);
                    for (int i = 0; i < 6; ++i)
                        for (int k = 0; k < 64; ++k) {
                            // Turns block and raster index into an index of read_mb's order. Block
                            // 3, k 10 is row 9, column 10, so 9 * 16 + 10 = 154. Luma is handed
                            // over in frame order even for interlaced layers; the coding call does
                            // any reordering.
                            const size_t at = i < 4 ? size_t((8 * (i >> 1) + (k >> 3)) * 16 + 8 * (i & 1) + (k & 7))
                                                    : size_t(256 + 64 * (i - 4) + k);
                            c.coeff[i][k] = int16_t(source[at] - prediction[at]);
                        }
                    const int cbp = t.mb_type < 0
                                        ? code_inter_mb_texture(&c.e, &c.f, &c.mb, 1, 1, c.coeff, c.levels)
                                        : code_bvop_mb_texture(&c.e, &c.f, &c.mb, 1, 1, c.coeff, c.levels);
                    EXPECT_EQ(c.mb.dct_type, (tool.layer_flags & LAYER_FLAG_INTERLACED) ? 1 : 0);
                    // Bits 5 to 2 are the luma blocks. At least one must be coded, or the
                    // comparison below would have no luma residual to check.
                    EXPECT_NE(cbp & 0x3C, 0);
                    const MbSamples coded = read_mb(c, 1, 1);
                    if (!t.reconstructed) {
                        EXPECT_EQ(coded, prediction);
                        continue;
                    }
                    EXPECT_LT(mean_difference(coded, source), 8.0);

                    // The residual has to be added to the prediction, not to the encoder's
                    // finished samples.
                    write_mb(c, 1, 1, prediction);
                    const bool mpeg = tool.layer_flags & LAYER_FLAG_MPEG_QUANT;
                    for (int i = 0; i < 6; ++i) {
                        // A skipped block keeps the prediction, so the final comparison also
                        // requires the encoder to have added nothing there, even where the levels
                        // aren't zero.
                        if (!(cbp & (1 << (5 - i)))) continue;
                        // Kept in a named variable because the reader is given a pointer to these
                        // bytes, which must outlive the read.
                        const std::vector<uint8_t> bits = escaped_events(c.levels[i]);
                        BitBuffer reader;
                        bit_buffer_init(&reader, bits.data(), uint32_t(bits.size()));
                        // Starts at zero because the events carry only non-zero levels. The 4
                        // passed to the reader repeats the macroblock's quantiser.
                        alignas(16) int16_t block[64] = {};
                        (mpeg ? read_inter_block_dequant_mpeg : read_inter_block_dequant_h263)(
                            &reader, block, 0, 4, quant_matrix_inter_weights(c.matrices.get()));
                        (*kind.transform)(block);
                        place_block(c, block, i, true);
                    }
                    EXPECT_EQ(read_mb(c, 1, 1), coded);
                }
    });
}

} // namespace
} // namespace qelt
