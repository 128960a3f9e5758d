// Rate-distortion costs and mode decisions on synthetic pictures: the costs
// against the bits the macroblock writer writes, the decisions' thresholds
// and start values.
#include "encoder/motion/rd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "bitstream/acdc_prediction.h"
#include "bitstream/bit_buffer.h"
#include "bitstream/macroblock_writer.h"
#include "bitstream/mv_prediction.h"
#include "bitstream/vlc_tables.h"
#include "core/quant_matrix.h"
#include "encoder/motion/rd_costs.h"
#include "recon/vectors.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using Paint = std::function<int(int, int)>;

constexpr int kWidth = 64, kHeight = 48, kColumns = 4;

// Samples in lo..hi that look random and repeat nowhere near.
Paint noise(uint32_t seed, int lo, int hi) {
    return [=](int x, int y) {
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return lo + int(h % uint32_t(hi - lo + 1));
    };
}

int smooth(int x, int y) {
    constexpr double tau = 2 * std::numbers::pi;
    return int(std::lround(128 + 50 * std::sin(tau * x / 23 + 0.3) + 40 * std::sin(tau * y / 17 + 1.1)));
}

Paint flat(int value) {
    return [=](int, int) { return value; };
}

// 128 in every block but block 0 of macroblock (1, 1), whose rows follow a
// cosine of vertical frequency 2: one AC level, at raster position 16.
int cosine_block(int x, int y) {
    if (x < 16 || x >= 24 || y < 16 || y >= 24) return 128;
    return 128 + int(std::lround(10 * std::cos((2 * (y - 16) + 1) * 2 * std::numbers::pi / 16)));
}

// The pictures of an encoder instance: current, forward reference with its
// half-sample planes, backward reference with its own, a global-motion
// picture; 4x3 macroblocks at quantiser 4.
class RdScene {
public:
    RdScene() {
        if (!fdct) test::init_forced(0);
        in_.geometry = frame_geometry(kWidth, kHeight);
        for (PlanarImage *p : pictures())
            EXPECT_EQ(planar_image_alloc(p, in_.geometry.padded_width, in_.geometry.padded_height), 0);
        Macroblock blank{};
        blank.quantiser = 4;
        mbs_.assign(size_t(kColumns * in_.geometry.mb_rows), blank);
        states_.assign(mbs_.size(), EncoderMacroblock{});
        quant_matrix_load_defaults(&matrices_);
    }
    ~RdScene() {
        for (PlanarImage *p : pictures()) planar_image_free(p, uint32_t(in_.geometry.padded_width));
    }
    RdScene(const RdScene &) = delete;
    RdScene &operator=(const RdScene &) = delete;

    // Every sample of a plane (0 luma, 1 U, 2 V), margins included.
    void paint(PlanarImage &picture, int plane, const Paint &f) {
        const int shift = plane ? 1 : 0, pw = in_.geometry.padded_width >> shift,
                  ph = in_.geometry.padded_height >> shift;
        const int margin = PICTURE_LUMA_MARGIN >> shift;
        uint8_t *origin = plane == 0 ? picture.y_plane : plane == 1 ? picture.u_plane : picture.v_plane;
        for (int y = -margin; y < ph - margin; ++y)
            for (int x = -margin; x < pw - margin; ++x) origin[y * pw + x] = uint8_t(std::clamp(f(x, y), 0, 255));
    }
    void paint_all(PlanarImage &picture, const Paint &f) {
        for (int plane = 0; plane < 3; ++plane) paint(picture, plane, f);
    }
    void build_halfpel() {
        planar_image_build_halfpel(&ref, &ref_h, &ref_v, &ref_hv, in_.geometry.padded_width, in_.geometry.padded_height,
                                   0, 0);
        planar_image_build_halfpel(&back, &back_h, &back_v, &back_hv, in_.geometry.padded_width,
                                   in_.geometry.padded_height, 0, 0);
    }

    // A P search at macroblock (x, y) with the rate-distortion settings of
    // quantiser q (the scene's frame and rd records), nothing found yet.
    Search search(int x, int y, int q) {
        frame = {};
        load_search_kernels(&frame.kernels);
        frame.geometry = in_.geometry;
        frame.stride = in_.geometry.padded_width;
        frame.fcode_forward = frame.fcode_backward = 1;
        frame.scratch = ref_v.u_plane;
        rd = {};
        rd.coeff = coeff_;
        rd.h263_quant = 1;
        rd.quant_matrices = &matrices_;
        rd.quantiser = q;
        rd.quant_squared = q * q;
        std::fill_n(rd.distortion_weight, 6, RD_BIT_COST);
        rd.scan_table = SCAN_ORDERS[0];
        Search c{};
        c.frame = &frame;
        c.rd = &rd;
        c.direct = &direct;
        const ptrdiff_t luma = 16 * (y * ptrdiff_t(frame.stride) + x),
                        chroma = 8 * (y * ptrdiff_t(frame.stride / 2) + x);
        c.ref[0] = at(ref, ref_v, ref_h, ref_hv, luma, chroma);
        c.cur_luma = cur.y_plane + luma;
        c.cur_u = cur.u_plane + chroma;
        c.cur_v = cur.v_plane + chroma;
        set_window(&c, search_window(&c, 16 * x, 16 * y, 16, false));
        std::fill_n(c.best_cost, 5, SEARCH_NO_COST);
        return c;
    }

    // The B search's searches at macroblock (x, y): forward, backward,
    // interpolate and direct (with zero direct vectors).
    struct BSearches {
        Search forward, backward, interpolate, direct;
    };
    BSearches b_searches(int x, int y, int q) {
        BSearches b{search(x, y, q), search(x, y, q), search(x, y, q), search(x, y, q)};
        const ptrdiff_t luma = 16 * (y * ptrdiff_t(frame.stride) + x),
                        chroma = 8 * (y * ptrdiff_t(frame.stride / 2) + x);
        const SearchReference backward = at(back, back_v, back_h, back_hv, luma, chroma);
        b.interpolate.ref[1] = b.direct.ref[1] = b.backward.ref[0] = backward;
        b.direct.window = {2 * (kWidth - 16 * x), -2 * (16 * x + 16), 2 * (kHeight - 16 * y), -2 * (16 * y + 16)};
        direct.colocated = zero_vectors_;
        return b;
    }

    Macroblock &mb(int x, int y) { return mbs_[size_t(y * kColumns + x)]; }
    Macroblock *macroblocks() { return mbs_.data(); }
    EncoderMacroblock &state(int x, int y) { return states_[size_t(y * kColumns + x)]; }
    EncoderMacroblock *states() { return states_.data(); }
    EncoderInstance *instance() { return &in_; }
    QuantMatrixSet *matrices() { return &matrices_; }
    int stride() const { return in_.geometry.padded_width; }

    PlanarImage cur{}, ref{}, ref_h{}, ref_v{}, ref_hv{}, back{}, back_h{}, back_v{}, back_hv{}, gmc{};
    SearchFrame frame{};
    RdState rd{};
    DirectVectors direct{};

private:
    static SearchReference at(const PlanarImage &full, const PlanarImage &v, const PlanarImage &h,
                              const PlanarImage &hv, ptrdiff_t luma, ptrdiff_t chroma) {
        return {{full.y_plane + luma, v.y_plane + luma, h.y_plane + luma, hv.y_plane + luma},
                full.u_plane + chroma,
                full.v_plane + chroma};
    }
    std::vector<PlanarImage *> pictures() {
        return {&cur, &ref, &ref_h, &ref_v, &ref_hv, &back, &back_h, &back_v, &back_hv, &gmc};
    }
    EncoderInstance in_{};
    std::vector<Macroblock> mbs_;
    std::vector<EncoderMacroblock> states_;
    alignas(64) QuantMatrixSet matrices_{};
    alignas(64) int16_t coeff_[192] = {};
    const MotionVector zero_vectors_[4] = {};
};

ptrdiff_t block_offset(int k, int stride) { return 8 * (k & 1) + 8 * (k >> 1) * ptrdiff_t(stride); }

// The bits write_macroblock writes for mb and levels.
int written_bits(int coding_type, Macroblock mb, int16_t levels[6][64]) {
    std::vector<uint32_t> words(512);
    BitBuffer b;
    bit_buffer_init(&b, words.data(), 0);
    const MacroblockWriteContext w{coding_type, 1, 1, 0, 0, 0};
    int texture = 0;
    write_macroblock(&w, &mb, levels, &b, &texture);
    return int(bit_buffer_position(&b));
}

// The inter blocks of a macroblock coded as the costs code them: the levels
// for the writer, the pattern and the summed distortion.
struct Coded {
    alignas(16) int16_t levels[6][64] = {};
    int cbp = 0;
    int32_t distortion = 0;

    // Block k (0..5) against the prediction at pred.
    void add(Search *c, int k, const uint8_t *pred) {
        const int stride = k < 4 ? c->frame->stride : c->frame->stride / 2;
        const uint8_t *cur = k < 4 ? c->cur_luma + block_offset(k, c->frame->stride) : k == 4 ? c->cur_u : c->cur_v;
        const RdBlock b = rd_code_inter_block(c, cur, pred, stride, RD_BIT_COST, RdCodedRule::Pvop);
        std::copy_n(c->rd->coeff + 64, 64, levels[k]);
        cbp |= b.coded << (5 - k);
        distortion += b.distortion;
    }
    // The six blocks against one luma and two chroma predictions.
    void add_all(Search *c, const uint8_t *luma, const uint8_t *u, const uint8_t *v) {
        for (int k = 0; k < 4; ++k) add(c, k, luma + block_offset(k, c->frame->stride));
        add(c, 4, u);
        add(c, 5, v);
    }
};

TEST(RdCosts, DistortionIsTakenIn64BitsAndCappedAtNoCost) {
    struct Case {
        uint32_t error, weight, quant_squared;
        int32_t expected;
    };
    const Case cases[] = {
        {1000, 16, 4, 4000},
        {1000, 16, 961, 16},
        {65535, 16, 1, 1048560},
        {65536, 16, 1, SEARCH_NO_COST},
        // The B weight of quantiser 31 over a co-located quantiser 1: in 32
        // bits the product would wrap to 0.
        {1u << 30, 7688, 961, SEARCH_NO_COST},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1, SEARCH_NO_COST},
        {5, 16, 0, 80}, // no division by zero
    };
    for (const Case &c : cases)
        EXPECT_EQ(rd_distortion(c.error, c.weight, c.quant_squared), c.expected) << c.error << " " << c.weight;
}

TEST(RdCosts, DcDifferentialBitsOfAnyValue) {
    struct Case {
        int32_t differential, luma, chroma;
    };
    const Case cases[] = {
        {0, 3, 2},
        {-1, 3, 3},
        {255, 15, 16},
        {-255, 15, 16},
        // Beyond the tables: size code, 9 or more size bits and the marker.
        {256, 8 + 9 + 1, 9 + 9 + 1},
        {-300, 8 + 9 + 1, 9 + 9 + 1},
        {4095, 11 + 12 + 1, 12 + 12 + 1},
        {-32768, 11 + 12 + 1, 12 + 12 + 1},
        {INT32_MIN, 11 + 12 + 1, 12 + 12 + 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rd_dc_differential_bits(c.differential, true), c.luma) << c.differential;
        EXPECT_EQ(rd_dc_differential_bits(c.differential, false), c.chroma) << c.differential;
    }
    // The writer takes the same bits.
    for (const int dc : {-4095, -256, 0, 100, 256, 2047}) {
        Macroblock mb{};
        mb.mb_type = MB_TYPE_INTRA;
        alignas(16) int16_t levels[6][64] = {};
        for (auto &block : levels) block[0] = int16_t(dc);
        const int expected =
            1 + 5 + 1 + 4 + 4 * rd_dc_differential_bits(dc, true) + 2 * rd_dc_differential_bits(dc, false);
        EXPECT_EQ(written_bits(CODING_TYPE_P, mb, levels), expected) << dc;
    }
}

TEST(RdOneVector, AllZeroCandidateCostsItsSyntaxAndTheDistortionsAgainstZero) {
    test::for_each_setting([](const test::Setting &s) {
        RdScene scene;
        // The current picture is the reference two samples to the right and
        // up, raised by a small constant per 8x8 block that quantises to 0
        // at quantiser 31.
        const Paint r = noise(1, 40, 200);
        scene.paint_all(scene.ref, r);
        scene.paint(scene.cur, 0, [&](int x, int y) { return r(x + 2, y - 2) + 1 + ((x & 8) >> 3) + ((y & 8) >> 2); });
        scene.paint(scene.cur, 1, [&](int x, int y) { return r(x + 1, y - 1) + 1; });
        scene.paint(scene.cur, 2, [&](int x, int y) { return r(x + 1, y - 1) + 2; });
        scene.build_halfpel();
        Search c = scene.search(1, 1, 31);
        c.predictor[0] = {2, 0};

        int32_t d[6];
        for (int k = 0; k < 6; ++k) {
            alignas(16) int16_t block[64];
            std::fill_n(block, 64, int16_t(k < 4 ? 1 + k : k - 3));
            alignas(16) static constexpr int16_t zero[64] = {};
            fdct(block);
            d[k] = int32_t(RD_BIT_COST * sse8_16bit(block, zero, 16) / 961);
        }
        const int32_t v = vector_bits({4, -4}, {2, 0}, 1, 0);
        const int32_t expected = RD_BIT_COST * (v + int32_t(CBPY_ENCODE[15].length + MCBPC_INTER_ENCODE[0].length)) +
                                 d[0] + d[1] + d[2] + d[3] + d[4] + d[5];
        rd_eval_candidate_16x16(4, -4, &c, 7);
        EXPECT_EQ(c.best_cost[0], expected) << s.name;
        EXPECT_EQ(c.best_vector[0].x, 4) << s.name;
        EXPECT_EQ(c.improved_direction, 7) << s.name;
        EXPECT_EQ(c.best_cbp, 0) << s.name;

        // The blocks' own bests, block 0 with the vector bits; kept also when
        // the candidate stops after the luma blocks.
        for (const int32_t best : {SEARCH_NO_COST, 0}) {
            std::fill_n(c.best_cost, 5, SEARCH_NO_COST);
            c.best_cost[0] = best;
            c.candidate_cbp = 0x3C;
            rd_eval_candidate_16x16(4, -4, &c, 7);
            EXPECT_EQ(c.best_cost[1], d[0] + RD_BIT_COST * v - 32) << s.name;
            for (int k = 1; k < 4; ++k) EXPECT_EQ(c.best_cost[1 + k], d[k]) << s.name << " " << k;
            for (int k = 1; k <= 4; ++k) EXPECT_EQ(c.best_vector[k].y, -4) << s.name << " " << k;
            EXPECT_EQ(c.candidate_cbp, 0) << s.name;
        }
        EXPECT_EQ(c.best_cost[0], 0) << s.name;
    });
}

// Every complete cost is RD_BIT_COST times the bits the writer writes for
// the mode (less the not_coded bit) plus the distortions.
TEST(RdCosts, CompleteCostsAreTheWrittenBitsPlusTheDistortions) {
    test::for_each_setting([](const test::Setting &s) {
        RdScene scene;
        const Paint texture = [](int x, int y) { return smooth(x, y) + noise(2, -6, 6)(x, y); };
        scene.paint_all(scene.ref, smooth);
        scene.paint_all(scene.cur, [&](int x, int y) { return texture(x + 1, y); });
        scene.paint_all(scene.gmc, [&](int x, int y) { return smooth(x + 1, y + 1); });
        scene.build_halfpel();
        const int stride = scene.stride(), cs = stride / 2;
        alignas(16) uint8_t chroma[2][8 * 96];

        {
            SCOPED_TRACE("one vector");
            Search c = scene.search(1, 1, 4);
            c.predictor[0] = {1, -1};
            rd_eval_candidate_16x16(3, 1, &c, 1);
            const MotionVector w = {chroma_component_1mv(3), chroma_component_1mv(1)};
            Coded coded;
            coded.add_all(&c, c.ref[0].luma[3] + 1,
                          chroma_prediction(c.frame->kernels, c.ref[0].u, w, cs, c.frame->rounding, chroma[0]),
                          chroma_prediction(c.frame->kernels, c.ref[0].v, w, cs, c.frame->rounding, chroma[1]));
            EXPECT_EQ(coded.cbp, c.best_cbp) << s.name;
            EXPECT_NE(coded.cbp & 0x3C, 0) << s.name;
            Macroblock mb{};
            mb.mb_type = MB_TYPE_INTER;
            mb.cbp = coded.cbp;
            mb.vector_deltas[0] = {2, 2};
            EXPECT_EQ(c.best_cost[0],
                      RD_BIT_COST * (written_bits(CODING_TYPE_P, mb, coded.levels) - 1) + coded.distortion)
                << s.name;
        }
        {
            SCOPED_TRACE("global motion");
            Search c = scene.search(1, 1, 4);
            const int32_t cost = rd_cost_gmc(&c, &scene.gmc, 1, 1);
            Coded coded;
            coded.add_all(&c, scene.gmc.y_plane + 16 * (stride + 1), scene.gmc.u_plane + 8 * (cs + 1),
                          scene.gmc.v_plane + 8 * (cs + 1));
            EXPECT_EQ(coded.cbp, c.best_cbp) << s.name;
            Macroblock mb{};
            mb.mb_type = MB_TYPE_INTER;
            mb.mcsel = 1;
            mb.cbp = coded.cbp;
            EXPECT_EQ(cost, RD_BIT_COST * (written_bits(CODING_TYPE_S, mb, coded.levels) - 1) + coded.distortion)
                << s.name;
        }
        {
            SCOPED_TRACE("four vectors");
            // Neighbours whose vectors give every block its own predictor.
            for (int x = 0; x < 3; ++x) {
                Macroblock &n = scene.mb(x, x == 0 ? 1 : 0);
                n.mb_type = MB_TYPE_INTER;
                std::fill_n(n.vectors, 4, MotionVector{2 - 2 * x, x == 0 ? 0 : 2});
            }
            Macroblock &mb = scene.mb(1, 1);
            Search c = scene.search(1, 1, 4);
            c.predictor[0] = predict_mv(scene.macroblocks(), kColumns, 0, 1, 1, 0);
            rd_eval_candidate_16x16(0, 0, &c, 0);
            c.best_cost[0] = SEARCH_NO_COST;
            const MotionVector start[5] = {{0, 0}, {2, 0}, {0, 2}, {-2, 0}, {1, 1}};
            const int32_t cost = rd_cost_inter4v(&c, &mb, &scene.state(1, 1), scene.macroblocks(), 1, 1, 0, start);

            Coded coded;
            int32_t sx = 0, sy = 0;
            for (int k = 0; k < 4; ++k) {
                const MotionVector v = mb.vectors[k];
                sx += v.x;
                sy += v.y;
                coded.add(&c, k,
                          c.ref[0].luma[((v.x & 1) << 1) | (v.y & 1)] + (v.y >> 1) * stride + (v.x >> 1) +
                              block_offset(k, stride));
            }
            const MotionVector w = {chroma_component_4mv(sx), chroma_component_4mv(sy)};
            coded.add(&c, 4, chroma_prediction(c.frame->kernels, c.ref[0].u, w, cs, c.frame->rounding, chroma[0]));
            coded.add(&c, 5, chroma_prediction(c.frame->kernels, c.ref[0].v, w, cs, c.frame->rounding, chroma[1]));
            EXPECT_EQ(coded.cbp, c.best_cbp) << s.name;
            Macroblock written = mb;
            written.mb_type = MB_TYPE_INTER4V;
            written.cbp = coded.cbp;
            EXPECT_EQ(cost, RD_BIT_COST * (written_bits(CODING_TYPE_P, written, coded.levels) - 1) + coded.distortion)
                << s.name;
        }
        {
            SCOPED_TRACE("intra");
            // Intra neighbours at another quantiser, with their own values.
            const Paint value = noise(3, -3, 3);
            for (const auto &[x, y] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 0}, std::pair{0, 1}}) {
                Macroblock &n = scene.mb(x, y);
                n.mb_type = MB_TYPE_INTRA;
                n.quantiser = 6;
                for (int b = 0; b < 6; ++b)
                    for (int i = 0; i < 15; ++i)
                        n.acdc_predictors[b][i] = int16_t(i ? value(x * 100 + b, i) : 1024 + 40 * value(x + y, b));
            }
            Macroblock &mb = scene.mb(1, 1);
            Search c = scene.search(1, 1, 4);
            const int32_t cost = rd_cost_intra(&c, &mb, 1, 1);

            // Both forms as the intra writer takes them: predicted DC, and the
            // AC levels as they are or with the row or column predicted.
            int32_t written[2], patterns[2];
            for (int with_ac = 0; with_ac < 2; ++with_ac) {
                alignas(16) int16_t levels[6][64], dequantised[64];
                int32_t distortion = 0;
                int cbp = 0;
                Macroblock record = mb;
                for (int b = 0; b < 6; ++b) {
                    const int scaler = dc_scaler(4, b < 4);
                    const int stride_b = b < 4 ? stride : cs;
                    const uint8_t *src = b < 4 ? c.cur_luma + block_offset(b, stride) : b == 4 ? c.cur_u : c.cur_v;
                    alignas(16) int16_t coeff[64];
                    transfer_8to16(coeff, src, stride_b);
                    fdct(coeff);
                    quant_h263_intra(levels[b], coeff, 4, uint32_t(scaler));
                    dequant_h263_intra(dequantised, levels[b], 4, uint32_t(scaler));
                    distortion += int32_t(RD_BIT_COST * sse8_16bit(coeff, dequantised, 16) / 16);
                    int16_t p[8];
                    acdc_compute_prediction(scene.macroblocks(), 1, 1, kColumns, b, levels[b], 4, scaler, p, 0);
                    levels[b][0] = int16_t(levels[b][0] - p[0]);
                    const int direction = record.ac_pred_direction[b];
                    for (int i = 1; with_ac && i <= 7; ++i) {
                        int16_t &level = direction == 1 ? levels[b][i] : levels[b][8 * i];
                        level = int16_t(level - p[i]);
                    }
                    if (!with_ac) record.ac_pred_direction[b] = 0;
                    for (int i = 1; i < 64; ++i)
                        if (levels[b][i]) cbp |= 1 << (5 - b);
                }
                record.mb_type = MB_TYPE_INTRA;
                record.cbp = cbp;
                patterns[with_ac] = cbp;
                written[with_ac] = RD_BIT_COST * (written_bits(CODING_TYPE_P, record, levels) - 1) + distortion;
            }
            EXPECT_EQ(cost, std::min(written[0], written[1])) << s.name;
            EXPECT_EQ(c.best_cbp, patterns[written[0] <= written[1] ? 0 : 1]) << s.name;
        }
    });
}

// A context with the cost cache gives what its twin without it gives, check
// after check: candidates costed again in both units (an even quarter-sample
// vector sharing the blocks of its half-sample one), after an early stop
// (luma only) and with other starting bests, the four-vector blocks on the
// 16x16 checks' blocks, and a macroblock the cache was not reset for.
TEST(RdCostCache, CachedCostsAreTheCostsCodedAfresh) {
    RdScene scene;
    const Paint r = noise(5, 30, 220);
    scene.paint_all(scene.ref, r);
    scene.paint_all(scene.cur, [&](int x, int y) { return r(x + 1, y - 2) + noise(6, -9, 9)(x, y); });
    scene.build_halfpel();
    const auto same = [](const Search &a, const Search &b, const char *what) {
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(a.best_cost[k], b.best_cost[k]) << what << " " << k;
            EXPECT_EQ(a.best_vector[k].x, b.best_vector[k].x) << what << " " << k;
            EXPECT_EQ(a.best_vector[k].y, b.best_vector[k].y) << what << " " << k;
            EXPECT_EQ(a.best_qpel_vector[k].x, b.best_qpel_vector[k].x) << what << " " << k;
            EXPECT_EQ(a.best_qpel_vector[k].y, b.best_qpel_vector[k].y) << what << " " << k;
        }
        EXPECT_EQ(a.best_cbp, b.best_cbp) << what;
        EXPECT_EQ(a.candidate_cbp, b.candidate_cbp) << what;
        EXPECT_EQ(a.improved_direction, b.improved_direction) << what;
    };
    // Reset for macroblock (1, 1), then (still filled) looked up from (2, 1).
    RdCostCache cache;
    Search owner = scene.search(1, 1, 5);
    rd_cache_reset(&cache, &owner);
    for (const int mb_x : {1, 2}) {
        Search fresh = scene.search(mb_x, 1, 5);
        scene.frame.quarter_pel = 1;
        fresh.predictor[0] = {2, -3};
        RdState fresh_rd = scene.rd, cached_rd = scene.rd;
        fresh_rd.cache = nullptr;
        cached_rd.cache = &cache;
        fresh.rd = &fresh_rd;
        Search cached = fresh;
        cached.rd = &cached_rd;
        for (int round = 0; round < 3; ++round) {
            for (int quarter = 1; quarter >= 0; --quarter) {
                for (Search *c : {&fresh, &cached}) {
                    c->search_in_quarter = quarter;
                    set_window(c, search_window(c, 16 * mb_x, 16, 16, quarter));
                    // Round 1 starts from a best only the luma of some reach.
                    std::fill_n(c->best_cost, 5, round == 1 ? 2400 : SEARCH_NO_COST);
                }
                for (int y = -3; y <= 1; ++y)
                    for (int x = -1; x <= 3; ++x) {
                        rd_eval_candidate_16x16(x, y, &fresh, x + 8 * y);
                        rd_eval_candidate_16x16(x, y, &cached, x + 8 * y);
                        same(fresh, cached, "16x16");
                    }
            }
        }
        Macroblock a{}, b{};
        EncoderMacroblock a_state{}, b_state{};
        const MotionVector start[5] = {{0, 0}, {2, -4}, {1, -3}, {3, -5}, {0, -4}};
        for (Search *c : {&fresh, &cached}) c->best_cost[0] = SEARCH_NO_COST;
        const uint32_t flags = SEARCH_BLOCKS_8 | SEARCH_RD_SQUARE | SEARCH_RD_HALF_REFINE_8 |
                               SEARCH_RD_QUARTER_REFINE_8 | SEARCH_RD_CHECK_PREDICTOR;
        const int32_t f = rd_cost_inter4v(&fresh, &a, &a_state, scene.macroblocks(), mb_x, 1, flags, start);
        EXPECT_EQ(rd_cost_inter4v(&cached, &b, &b_state, scene.macroblocks(), mb_x, 1, flags, start), f);
        same(fresh, cached, "four vectors");
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(a.qpel_vectors[k].x, b.qpel_vectors[k].x) << k;
            EXPECT_EQ(a.qpel_vectors[k].y, b.qpel_vectors[k].y) << k;
            EXPECT_EQ(a_state.block_costs[k], b_state.block_costs[k]) << k;
        }
    }
}

TEST(RdBlockCoding, ADirectBlockWithOnlyADcOfMinusOneIsNotCoded) {
    struct Case {
        int residual;
        RdCodedRule rule;
        bool coded;
    };
    // Quantiser 4: a flat residual of 2 gives the single level 1 at
    // position 0, of -2 the level -1.
    const Case cases[] = {
        {2, RdCodedRule::Pvop, true},  {-2, RdCodedRule::Pvop, true},   {2, RdCodedRule::Bvop, true},
        {-2, RdCodedRule::Bvop, true}, {2, RdCodedRule::Direct, true},  {-2, RdCodedRule::Direct, false},
        {0, RdCodedRule::Pvop, false}, {0, RdCodedRule::Direct, false},
    };
    test::for_each_setting([&](const test::Setting &s) {
        RdScene scene;
        Search c = scene.search(1, 1, 4);
        for (const Case &k : cases) {
            alignas(16) uint8_t cur[8 * 8], pred[8 * 8];
            std::fill_n(cur, 64, uint8_t(100 + k.residual));
            std::fill_n(pred, 64, uint8_t(100));
            const RdBlock b = rd_code_inter_block(&c, cur, pred, 8, RD_BIT_COST, k.rule);
            EXPECT_EQ(b.coded, k.coded ? 1 : 0) << s.name << " " << k.residual;
            EXPECT_EQ(c.rd->coeff[64], k.residual / 2) << s.name << " " << k.residual;
            alignas(16) int16_t coeff[64], reconstruction[64] = {};
            transfer_8to16diff(coeff, cur, pred, 8);
            fdct(coeff);
            if (k.coded) dequant_h263_inter(reconstruction, c.rd->coeff + 64, 4);
            EXPECT_EQ(b.bits, k.coded ? count_inter_block_bits(c.rd->coeff + 64, SCAN_ORDERS[0]) : 0) << s.name;
            EXPECT_EQ(b.distortion, int32_t(RD_BIT_COST * sse8_16bit(coeff, reconstruction, 16) / 16)) << s.name;
        }
    });
}

TEST(RdIntra, ATieKeepsThePatternWithoutAcPrediction) {
    // Block 0 has one AC level L at position 16 (first column, zigzag run 2)
    // and its left neighbour the same column: AC prediction takes it away.
    // Flat block 2 predicts from the left neighbour's block 3, whose column
    // holds -L at position 24 (alternate vertical scan, run 2): AC
    // prediction gives it L. Blocks 1, 3 and the chroma blocks predict
    // nothing. Both forms cost the same, with patterns 0x20 and 0x08.
    test::for_each_setting([](const test::Setting &s) {
        RdScene scene;
        scene.paint(scene.cur, 0, cosine_block);
        scene.paint(scene.cur, 1, flat(128));
        scene.paint(scene.cur, 2, flat(128));
        Search c = scene.search(1, 1, 4);

        alignas(16) int16_t coeff[64], levels[64];
        transfer_8to16(coeff, c.cur_luma, c.frame->stride);
        fdct(coeff);
        quant_h263_intra(levels, coeff, 4, 8);
        const int16_t level = levels[16];
        ASSERT_NE(level, 0) << s.name;
        for (int i = 1; i < 64; ++i)
            if (i != 16) {
                ASSERT_EQ(levels[i], 0) << s.name << " " << i;
            }
        ASSERT_EQ(levels[0], 128) << s.name;
        ASSERT_EQ(CBPY_ENCODE[0x20 >> 2].length, CBPY_ENCODE[0x08 >> 2].length);

        Macroblock &left = scene.mb(0, 1), &above = scene.mb(1, 0);
        for (Macroblock *n : {&left, &above}) {
            n->mb_type = MB_TYPE_INTRA;
            for (auto &values : n->acdc_predictors) {
                std::fill_n(values, 15, int16_t(0));
                values[0] = 1024;
            }
        }
        left.acdc_predictors[1][7 + 2] = level;           // position 16 of its block 1
        left.acdc_predictors[3][7 + 3] = int16_t(-level); // position 24 of its block 3
        above.acdc_predictors[3][0] = 2000;               // block 1 predicts from above
        const int32_t cost = rd_cost_intra(&c, &scene.mb(1, 1), 1, 1);
        const Macroblock &mb = scene.mb(1, 1);
        EXPECT_EQ(mb.ac_pred_direction[0], 2) << s.name;
        EXPECT_EQ(mb.ac_pred_direction[1], 1) << s.name;
        EXPECT_EQ(mb.ac_pred_direction[2], 2) << s.name;
        EXPECT_EQ(c.best_cbp, 0x20) << s.name;
        EXPECT_LT(cost, SEARCH_NO_COST) << s.name;
    });
}

// Decides macroblock (1, 1) of the scene's current picture with the full
// or the gated decision, the context as the P search leaves it.
void decide(RdScene &scene, Search *c, bool gated, uint32_t picture_flags = 0, uint32_t search_flags = 0,
            int coding_type = CODING_TYPE_P) {
    if (gated)
        rd_decide_pvop_mode_gated(c, scene.macroblocks(), scene.states(), 1, 1, search_flags, picture_flags, &scene.cur,
                                  &scene.ref, &scene.gmc, coding_type);
    else
        rd_decide_pvop_mode(c, scene.macroblocks(), scene.states(), 1, 1, search_flags, picture_flags, &scene.gmc,
                            coding_type);
}

TEST(RdDecidePvop, IntraIsTriedOnlyAboveAnInterCostOf384) {
    test::for_each_setting([](const test::Setting &s) {
        for (const bool still : {true, false}) {
            RdScene scene;
            scene.paint_all(scene.ref, smooth);
            scene.paint_all(scene.cur, still ? Paint(smooth) : noise(4, 0, 255));
            scene.build_halfpel();
            Search c = scene.search(1, 1, 4);
            Macroblock &mb = scene.mb(1, 1);
            std::fill_n(mb.ac_pred_direction, 6, 7);
            decide(scene, &c, false);
            EXPECT_EQ(mb.mb_type, still ? MB_TYPE_INTER : MB_TYPE_INTRA) << s.name;
            EXPECT_EQ(scene.state(1, 1).cost, 0) << s.name;
            if (still) {
                // A still macroblock costs its vector, CBPY and MCBPC bits.
                EXPECT_EQ(c.best_cost[0], RD_BIT_COST * (2 + 2 + 1)) << s.name;
                EXPECT_EQ(mb.cbp, 0) << s.name;
            }
            for (int b = 0; b < 6; ++b)
                EXPECT_EQ(mb.ac_pred_direction[b] == 7, still) << s.name << " " << still << " " << b;
        }
    });
}

TEST(RdDecidePvopGated, IntraBySadThresholds) {
    struct Case {
        int q;
        bool above_intra, left_intra, chroma;
        int32_t threshold;
    };
    const Case cases[] = {
        {8, false, false, false, 450}, {9, false, false, false, 550}, {4, true, true, true, 340},
        {12, true, false, false, 770}, {31, false, true, true, 2720},
    };
    test::init_forced(0);
    for (const Case &k : cases)
        for (const int32_t sc : {k.threshold, k.threshold + 1}) {
            RdScene scene;
            // A flat macroblock (deviation 0) whose neighbours cost more.
            scene.paint_all(scene.cur, flat(90));
            for (const auto &[x, y] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{2, 0}}) {
                Macroblock &n = scene.mb(x, y);
                n.mb_type = (x == 0 ? k.left_intra : y == 0 && x == 1 && k.above_intra) ? MB_TYPE_INTRA : MB_TYPE_INTER;
                scene.state(x, y).cost = 10000;
            }
            Macroblock &mb = scene.mb(1, 1);
            mb.quantiser = k.q;
            scene.state(1, 1).cost = 100000; // no skip
            for (auto &values : mb.acdc_predictors) std::fill_n(values, 15, int16_t(0x5555));
            Search c = scene.search(1, 1, 4);
            scene.frame.chroma_in_cost = k.chroma;
            c.best_cost[0] = sc; // four vectors far worse: the SAD branch
            decide(scene, &c, true);
            const bool intra = sc > k.threshold;
            EXPECT_EQ(mb.mb_type, intra ? MB_TYPE_INTRA : MB_TYPE_INTER) << k.q << " " << sc;
            EXPECT_EQ(scene.state(1, 1).cost, intra ? 0 : sc) << k.q << " " << sc;
            EXPECT_EQ(mb.cbp, intra ? 0 : 0x3F) << k.q << " " << sc;
            EXPECT_EQ(c.best_cost[0], sc) << "no rate-distortion stage ran";
            if (!intra) continue;
            // The values later intra costs predict from are the macroblock's own.
            for (int b = 0; b < 6; ++b) {
                const int scaler = dc_scaler(k.q, b < 4);
                EXPECT_EQ(mb.acdc_predictors[b][0], (720 + scaler / 2) / scaler * scaler) << k.q << " " << b;
                for (int i = 1; i < 15; ++i) EXPECT_EQ(mb.acdc_predictors[b][i], 0) << k.q << " " << b;
            }
        }
}

// The four B contexts of macroblock (1, 1) with their SAD costs (direct,
// forward, backward, interpolate), decided with the running best.
struct BDecision {
    RdScene::BSearches b;
    Macroblock mb{}, colocated{};
    EncoderMacroblock state{};
    MotionVector forward_predictor{4, 0}, backward_predictor{10, 0};

    BDecision(RdScene &scene, int q, int colocated_q) : b(scene.b_searches(1, 1, q)) {
        colocated.mb_type = MB_TYPE_INTER;
        colocated.quantiser = colocated_q;
        b.forward.predictor[0] = forward_predictor;
        b.backward.predictor[0] = backward_predictor;
        b.interpolate.predictor[0] = {20, 0};
        b.interpolate.predictor[1] = {20, 0};
    }
    void decide(int32_t direct, int32_t forward, int32_t backward, int32_t interpolate) {
        b.direct.best_cost[0] = direct;
        b.forward.best_cost[0] = forward;
        b.backward.best_cost[0] = backward;
        b.interpolate.best_cost[0] = interpolate;
        const int32_t best = std::min({direct, forward, backward, interpolate});
        rd_decide_bvop_mode(&b.direct, &b.backward, &b.forward, &b.interpolate, &mb, &state, &colocated,
                            &forward_predictor, &backward_predictor, 1, 1, best);
    }
};

TEST(RdDecideBvop, StartValuesOfTheModes) {
    test::for_each_setting([](const test::Setting &s) {
        // All predictions exact: every mode costs its start value and its
        // vector bits.
        RdScene scene;
        for (PlanarImage *p : {&scene.cur, &scene.ref, &scene.back}) scene.paint_all(*p, noise(5, 0, 255));
        scene.build_halfpel();
        const int32_t interpolate = 32 + RD_BIT_COST * 2 * vector_bits({0, 0}, {20, 0}, 1, 0);
        const int32_t backward = 48 + RD_BIT_COST * vector_bits({0, 0}, {10, 0}, 1, 0);
        const int32_t forward = 48 + RD_BIT_COST * vector_bits({0, 0}, {4, 0}, 1, 0);
        EXPECT_TRUE(interpolate > backward && backward > forward + 16 && forward + 16 > 16);

        // Costed from the SAD-worst, each one below the one before.
        BDecision d(scene, 4, 4);
        d.decide(103, 102, 101, 100);
        EXPECT_EQ(d.b.interpolate.best_cost[0], interpolate) << s.name;
        EXPECT_EQ(d.b.backward.best_cost[0], backward) << s.name;
        EXPECT_EQ(d.b.forward.best_cost[0], forward) << s.name;
        EXPECT_EQ(d.b.direct.best_cost[0], 16) << s.name; // no delta bits without coded blocks
        EXPECT_EQ(d.mb.mb_type, MB_TYPE_DIRECT_1MV) << s.name;
        EXPECT_EQ(d.state.cost, 16) << s.name;
        EXPECT_EQ(d.mb.cbp, 0) << s.name;
        EXPECT_EQ(scene.rd.distortion_weight[5], 16 * 16 / (4 * 5)) << s.name;

        // The forward mode carries 16 more than its context's cost.
        BDecision f(scene, 4, 4);
        f.decide(1000, 102, 101, 100);
        EXPECT_EQ(f.mb.mb_type, MB_TYPE_FORWARD) << s.name;
        EXPECT_EQ(f.state.cost, forward + 16) << s.name;
    });
}

TEST(RdDecideBvop, ASingleModeWithinTwiceTheBestIsStoredUncosted) {
    RdScene scene;
    scene.build_halfpel();
    {
        BDecision d(scene, 4, 4);
        d.decide(100, 250, 300, 200);
        EXPECT_EQ(d.mb.mb_type, MB_TYPE_DIRECT_1MV);
        EXPECT_EQ(d.state.cost, 0);
        EXPECT_EQ(d.mb.cbp, 0x3F);
        EXPECT_EQ(d.b.forward.best_cost[0], 250);
    }
    {
        BDecision d(scene, 4, 4);
        d.b.forward.best_vector[0] = {2, 0};
        d.b.backward.best_vector[0] = {-2, 2};
        d.decide(300, 90, 200, 180);
        EXPECT_EQ(d.mb.mb_type, MB_TYPE_FORWARD);
        EXPECT_EQ(d.state.cost, 0);
        EXPECT_EQ(d.mb.cbp, 0x3F);
        EXPECT_EQ(d.mb.vector_deltas[0].x, -2);
        EXPECT_EQ(d.forward_predictor.x, 2);
        EXPECT_EQ(d.mb.back_vectors[0].y, 2);
        EXPECT_EQ(d.b.interpolate.best_cost[0], 180);
    }
}

TEST(RdDecideBvop, NothingCostedBelowTheStartKeepsAPossibleMode) {
    // Quantiser 31 over a co-located quantiser 1 weighs distortion 8 times,
    // and weights of 255 leave the checkerboard residual uncoded: every
    // mode's distortion passes the start cost.
    uint8_t heavy[64];
    std::fill_n(heavy, 64, uint8_t(255));
    for (const bool direct_possible : {false, true}) {
        RdScene scene;
        quant_matrix_load_inter(scene.matrices(), heavy);
        scene.paint_all(scene.cur, [](int x, int y) { return ((x ^ y) & 1) * 255; });
        scene.paint_all(scene.ref, flat(128));
        scene.paint_all(scene.back, flat(128));
        scene.build_halfpel();
        BDecision d(scene, 31, 1);
        scene.rd.h263_quant = 0;
        if (!direct_possible) {
            // As the B search leaves an impossible direct mode: no cost, an empty window.
            d.b.direct.window = EMPTY_WINDOW;
        }
        d.decide(direct_possible ? 130 : SEARCH_NO_COST, 100, 150, 120);
        EXPECT_EQ(scene.rd.distortion_weight[0], 16 * 31 * 31 / 2);
        EXPECT_EQ(d.state.cost, SEARCH_NO_COST) << direct_possible;
        if (direct_possible) {
            EXPECT_EQ(d.mb.mb_type, MB_TYPE_DIRECT_1MV);
        } else {
            // Not the direct mode the search found impossible: the best by SAD.
            EXPECT_EQ(d.mb.mb_type, MB_TYPE_FORWARD);
            EXPECT_EQ(d.mb.cbp, 0x3F);
            EXPECT_EQ(d.forward_predictor.x, 0);
        }
    }
}

} // namespace
} // namespace qelt
