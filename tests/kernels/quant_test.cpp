/*
 * Checks the quantisers and dequantisers in two layers: the plain C forms against hand-worked
 * numbers, then the SIMD forms against the plain ones. Four kernel signatures are folded into the
 * single Call type, so a table row can hold a kernel whatever parameters it takes. Where a SIMD
 * form departs from the plain one, a fixed expectation or a stated bound pins the result instead
 * of equality. The slots are process-wide function pointers, so a test that forces a feature word
 * has to do so before it reads or calls a slot. Tests that run MMX code clear its state before
 * they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/quant_matrix.h"
#include "kernels/quant/quant.h"
#include "qelt.h"
#include "support/compared_slots.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::GuardedBuffer;
using test::TestRandom;

// Carries what a kernel may need beside its two blocks; run() passes on the part the signature
// takes and drops the rest. set is borrowed, so the matrices have to outlive the call.
struct Args {
    uint32_t quant, dc_scaler;
    const QuantMatrixSet *set;
};

// The overload is chosen by the kernel's pointer type, so a kernel that fits none of the four
// signatures does not compile.
int run(QuantIntraFn f, int16_t *o, const int16_t *i, const Args &a) { return f(o, i, a.quant, a.dc_scaler); }
int run(QuantInterFn f, int16_t *o, const int16_t *i, const Args &a) { return f(o, i, a.quant); }
int run(QuantMpegIntraFn f, int16_t *o, const int16_t *i, const Args &a) {
    return f(o, i, a.quant, a.dc_scaler, a.set);
}
int run(QuantMpegInterFn f, int16_t *o, const int16_t *i, const Args &a) { return f(o, i, a.quant, a.set); }

using Call = int (*)(int16_t *out, const int16_t *in, const Args &args);
// F is a template argument, so each kernel gets its own wrapper of type Call, whose address can
// sit in a table or be compared with another.
template <auto F> int call(int16_t *o, const int16_t *i, const Args &a) { return run(F, o, i, a); }
// Slot is the address of the function pointer and is dereferenced at each call. A table built at
// start-up therefore follows later init_forced() calls; passing the slot's value would freeze the
// variant that was current when the table was built.
template <auto *Slot> int call_slot(int16_t *o, const int16_t *i, const Args &a) { return run(*Slot, o, i, a); }

// Loads one weight at all 64 positions of both matrices, so a case need not care which weight
// belongs to its index. weight has to lie in 0 to 255, because memset keeps the low byte: 256
// would load as 0.
void load_uniform(QuantMatrixSet *set, int weight) {
    uint8_t w[64];
    std::memset(w, weight, sizeof w);
    quant_matrix_load_intra(set, w);
    quant_matrix_load_inter(set, w);
}

// One coefficient set in an otherwise zero block.
struct Single {
    const char *what;
    Call kernel;
    // A row gives all parameters even if its kernel takes fewer: weight has no effect on the H.263
    // kernels, nor dc_scaler on the inter ones.
    uint32_t quant, dc_scaler;
    int weight;
    int index;
    int16_t input, expected;
};

// Runs the kernel on a block that is zero except at c.index and returns the output at that index.
// The other 63 outputs are not looked at, so a side effect such as mismatch control on out[63]
// needs a test of its own.
int16_t single_output(const Single &c) {
    QuantMatrixSet set;
    load_uniform(&set, c.weight);
    // SSE2 aligned loads and stores fault on addresses that are not multiples of 16, and the same
    // helper serves the SSE2 kernels.
    alignas(16) int16_t in[64] = {}, out[64];
    in[c.index] = c.input;
    c.kernel(out, in, {c.quant, c.dc_scaler, &set});
    return out[c.index];
}

void expect_singles(const std::vector<Single> &cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, so one run reports
    // all the wrong rows.
    for (const Single &c : cases)
        EXPECT_EQ(single_output(c), c.expected)
            << c.what << ": quant " << c.quant << " dc_scaler " << c.dc_scaler << " weight " << c.weight << " in["
            << c.index << "] = " << c.input;
}

TEST(QuantPlain, WorkedExamples) {
    const auto qi = call<quant_h263_intra_c>, qn = call<quant_h263_inter_c>;
    const auto di = call<dequant_h263_intra_c>, dn = call<dequant_h263_inter_c>;
    const auto mqi = call<quant_mpeg_intra_c>, mqn = call<quant_mpeg_inter_c>;
    const auto mdi = call<dequant_mpeg_intra_c>, mdn = call<dequant_mpeg_inter_c>;
    // Worked through: DC -12 at scaler 8 is -(12 + 4) / 8 = -2. Inter 5 at quant 2 is (5 - 1) / 4
    // = 1, while 4 gives 3 / 4 = 0. Inter level 1 dequantises to 3 * 3 = 9 at quant 3 and to 3 * 2
    // - 1 = 5 at quant 2. DC 1000 * 40 = 40000 wraps to -25536 in 16 bits and so clamps low.
    // Weighted level 3 at quant 5 and weight 16 is 2 * 3 * 5 = 30 for intra and 7 * 5 = 35 for
    // inter.
    expect_singles({
        {"DC rounds away from zero", qi, 1, 8, 16, 0, 4, 1},
        {"DC below half", qi, 1, 8, 16, 0, 3, 0},
        {"negative DC", qi, 1, 8, 16, 0, -12, -2},
        {"AC below 2 quant", qi, 5, 8, 16, 1, 9, 0},
        {"AC at 2 quant", qi, 5, 8, 16, 1, -10, -1},
        {"inter 5 at quant 2", qn, 2, 1, 16, 7, 5, 1},
        {"inter 4 at quant 2", qn, 2, 1, 16, 7, 4, 0},
        {"inter coefficient 0 is AC", qn, 2, 1, 16, 0, -5, -1},
        {"dequant clamps high", di, 31, 1, 16, 1, 600, 2047},
        {"dequant clamps low", di, 31, 1, 16, 1, -600, -2048},
        {"dequant DC times scaler", di, 31, 5, 16, 0, -3, -15},
        {"DC product in 16 bits", di, 1, 40, 16, 0, 1000, -2048},
        {"inter dequant, even quant", dn, 2, 1, 16, 5, 1, 5},
        {"inter dequant, even quant", dn, 2, 1, 16, 5, -1, -5},
        {"inter dequant, odd quant", dn, 3, 1, 16, 5, 1, 9},
        {"inter dequant, odd quant", dn, 3, 1, 16, 5, -1, -9},
        {"inter dequant coefficient 0 is AC", dn, 3, 40, 16, 0, 1, 9},
        {"weighted intra level", mqi, 4, 8, 17, 9, 100, 12},
        {"weighted intra level", mqi, 4, 8, 17, 9, -100, -12},
        {"weighted DC as H.263", mqi, 4, 8, 17, 0, -12, -2},
        {"weighted inter zero", mqn, 4, 8, 16, 9, 0, 0},
        {"weighted intra dequant", mdi, 5, 8, 16, 3, 3, 30},
        {"weighted intra dequant", mdi, 5, 8, 16, 3, -3, -30},
        {"weighted intra dequant clamps", mdi, 31, 8, 255, 3, 3, 2047},
        {"weighted intra dequant clamps", mdi, 31, 8, 255, 3, -3, -2048},
        {"weighted inter dequant, odd sum", mdn, 5, 8, 16, 3, 3, 35},
        {"weighted inter dequant, odd sum", mdn, 5, 8, 16, 3, -3, -35},
    });
}

TEST(QuantPlain, IntraBlockAndSums) {
    alignas(16) int16_t in[64] = {-12, 3, -3, 1}, out[64];
    // At quant 1 an AC level is |x| / 2 with the sign put back: 3 gives 1, -3 gives -1 and 1 gives
    // 0. The intra kernels return 0, not a sum of levels.
    EXPECT_EQ(quant_h263_intra_c(out, in, 1, 8), 0);
    const int16_t expected[64] = {-2, 1, -1};
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);

    // A DC of 0 stays 0 under every scaler.
    const int16_t zeros[64] = {};
    // The rounding term is half the scaler, and d / 2 divided by d is 0 for each d from 1 up.
    for (uint32_t d = 1; d <= 63; ++d) {
        quant_h263_intra_c(out, zeros, 1, d);
        EXPECT_EQ(out[0], 0) << d;
    }

    QuantMatrixSet set;
    load_uniform(&set, 16);
    const int16_t levels[64] = {5, -9, 0, 12, 100};
    std::memcpy(in, levels, sizeof in);
    // The return value adds the magnitudes, so -9 counts as +2. The H.263 form takes quant / 2 off
    // first: (12 - 1) / 4 = 2 and (100 - 1) / 4 = 24. The weighted form at weight 16 divides
    // directly: 12 / 4 = 3 and 100 / 4 = 25.
    EXPECT_EQ(quant_h263_inter_c(out, in, 2), 1 + 2 + 0 + 2 + 24);
    EXPECT_EQ(quant_mpeg_inter_c(out, in, 2, &set), 1 + 2 + 0 + 3 + 25);
}

// The sum of the 64 outputs has to be odd; if it is even, the lowest bit of the last output is
// flipped. The parity is that of the clamped outputs, as the cases with 1000 and -1000 show.
TEST(QuantPlain, MismatchControlOnLastCoefficient) {
    QuantMatrixSet set;
    load_uniform(&set, 16);
    alignas(16) int16_t in[64] = {}, out[64];

    // The sum 0 is even, so even an empty block comes back with a 1 in its last position.
    dequant_mpeg_inter_c(out, in, 5, &set); // all zero: even
    EXPECT_EQ(out[63], 1);

    in[10] = 3; // only output 35: odd
    dequant_mpeg_inter_c(out, in, 5, &set);
    EXPECT_EQ(out[10], 35);
    EXPECT_EQ(out[63], 0);

    in[63] = 1000; // 35 + 2047: even, so 2047 becomes 2046
    dequant_mpeg_inter_c(out, in, 5, &set);
    EXPECT_EQ(out[63], 2046);

    // -1000 clamps to -2048, and 35 - 2048 = -2013 is already odd, so the last output keeps its
    // value.
    in[63] = -1000; // 35 - 2048: odd
    dequant_mpeg_inter_c(out, in, 5, &set);
    EXPECT_EQ(out[63], -2048);
}

// Behaviours of the plain forms that differ from a literal 16-bit reading.
TEST(QuantPlain, FullWidthMagnitudesAndClamps) {
    const auto qi = call<quant_h263_intra_c>, qn = call<quant_h263_inter_c>;
    const auto dn = call<dequant_h263_inter_c>;
    // 32768 does not fit a signed 16-bit word, so these rows fail if the magnitude is held in one.
    // For the dequantiser, 600 at quant 31 is 1201 * 31 = 37231, also beyond 16 bits: it has to be
    // clamped at full width, or it would turn negative and clamp to the wrong end.
    expect_singles({
        {"magnitude of -32768", qi, 31, 8, 16, 5, -32768, -529},
        {"magnitude of -32768", qi, 1, 8, 16, 5, -32768, -16384},
        {"magnitude of -32768", qn, 1, 8, 16, 5, -32768, -16384},
        {"magnitude of -32768", qn, 31, 8, 16, 5, -32768, -528},
        {"inter dequant clamps high", dn, 31, 1, 16, 5, 600, 2047},
        {"inter dequant clamps low", dn, 31, 1, 16, 5, -600, -2048},
        {"inter dequant extreme", dn, 31, 1, 16, 5, -32768, -2048},
        {"inter dequant extreme", dn, 31, 1, 16, 5, 32767, 2047},
    });
}

// A stored weight of 0 divides as a weight of 1 and dequantises to 0.
TEST(QuantPlain, ZeroWeights) {
    const auto mqi = call<quant_mpeg_intra_c>, mqn = call<quant_mpeg_inter_c>;
    const auto mdi = call<dequant_mpeg_intra_c>, mdn = call<dequant_mpeg_inter_c>;
    for (int16_t x : {int16_t(1), int16_t(-700), int16_t(2047)})
        for (uint32_t q : {1u, 7u, 31u}) {
            // The expected level is not a constant but the result of the same kernel at weight 1,
            // obtained by an inner single_output() call. Index 9 keeps the case away from the DC,
            // which uses the scaler, and from the last coefficient, which mismatch control may
            // alter.
            expect_singles({{"intra weight 0", mqi, q, 8, 0, 9, x, single_output({"", mqi, q, 8, 1, 9, x, 0})},
                            {"inter weight 0", mqn, q, 8, 0, 9, x, single_output({"", mqn, q, 8, 1, 9, x, 0})},
                            {"intra dequant weight 0", mdi, q, 8, 0, 9, x, 0},
                            {"inter dequant weight 0", mdn, q, 8, 0, 9, x, 0}});
        }
}

// The slots' variants under forced words, with the 3DNow!-extension forms
// (MMX and MMX-extension code) also where the processor lacks 3DNow!.
template <class Body> void for_each_quant_setting(Body &&body) {
    // body gets the name and the word of each setting after the slots have been set for it, so it
    // may call slots at once but must not keep their values for the next setting.
    test::for_each_setting([&](const test::Setting &s) { body(s.name, s.flags); });
    const uint32_t ext = CPUFLAG_MMX | CPUFLAG_MMXEXT;
    // These forms execute MMX and MMX-extension instructions, so both features must really be
    // present; only the 3DNow! extension bit is claimed without a check.
    if ((test::probed_features() & ext) == ext) {
        test::init_forced(ext | CPUFLAG_3DNOWEXT);
        body("3DNOWEXT+MMXEXT", ext | CPUFLAG_3DNOWEXT);
        // The slots outlive this function, so word 0 puts the plain forms back for whatever test
        // runs next.
        test::init_forced(0);
    }
}

// Pairs a slot with its plain form and with the input range on which they have to agree bit for
// bit. Widening a limit makes the comparison fail for variants that round or wrap differently
// outside it.
struct SlotInfo {
    const char *name;
    Call plain, slot;
    bool returns_sum;
    // Where every variant equals the plain form: the largest |AC| and |DC|
    // and the smallest weight.
    int max_ac, max_dc, min_weight;
};

// The limits follow from the narrowest variant. A level of 511 at quant 31 gives 1023 * 31 =
// 31713, and a DC of 511 at scaler 63 gives 32193, both within 16 bits. The DC limits 1083 and
// 2261 are the last values inside the bounds that ReciprocalDcBounds checks. A limit of 32767
// still leaves out -32768, which some variants dequantise to 0.
const SlotInfo kSlots[] = {
    {"quant_h263_intra", call<quant_h263_intra_c>, call_slot<&quant_h263_intra>, false, 2047, 1083, 1},
    {"quant_h263_inter", call<quant_h263_inter_c>, call_slot<&quant_h263_inter>, true, 2047, 2047, 1},
    {"dequant_h263_intra", call<dequant_h263_intra_c>, call_slot<&dequant_h263_intra>, false, 511, 511, 1},
    {"dequant_h263_inter", call<dequant_h263_inter_c>, call_slot<&dequant_h263_inter>, false, 511, 511, 1},
    {"quant_mpeg_intra", call<quant_mpeg_intra_c>, call_slot<&quant_mpeg_intra>, false, 2047, 2261, 16},
    {"quant_mpeg_inter", call<quant_mpeg_inter_c>, call_slot<&quant_mpeg_inter>, true, 2047, 2047, 16},
    {"dequant_mpeg_intra", call<dequant_mpeg_intra_c>, call_slot<&dequant_mpeg_intra>, false, 32767, 511, 0},
    {"dequant_mpeg_inter", call<dequant_mpeg_inter_c>, call_slot<&dequant_mpeg_inter>, false, 16383, 16383, 0},
};
// A namespace-scope initialiser runs before main, so the names of the rows are handed over before
// any test starts; the value itself is not read.
[[maybe_unused]] const bool kCompared = test::compare_rows(kSlots, &SlotInfo::name);

// The MMX MPEG quantisers approximate; they have tests of their own.
bool approximates(const SlotInfo &s) {
    // Reads the current slots, so the answer holds for the forced word in effect and changes with
    // the next one.
    return (s.slot == call_slot<&quant_mpeg_intra> && quant_mpeg_intra == quant_mpeg_intra_mmx) ||
           (s.slot == call_slot<&quant_mpeg_inter> && quant_mpeg_inter == quant_mpeg_inter_mmx);
}

// A block of edge values or random values within the common range.
void fill_block(int16_t *in, const SlotInfo &s, uint32_t q, bool edges, TestRandom &rng) {
    const int m = s.max_ac, q2 = int(2 * q);
    // 2q - 1 and 2q lie on either side of the first nonzero intra level, and q / 2 is the amount
    // the inter quantiser takes off. The upper index passed to rng.range() below has to stay one
    // less than the number of entries here.
    const int edge[] = {0, 1, -1, q2 - 1, -(q2 - 1), q2, -q2, m, -m, m - 1, -(m - 1), int(q) >> 1};
    for (int i = 0; i < 64; ++i) in[i] = int16_t(edges ? edge[rng.range(0, 11)] : rng.range(-m, m));
    // The DC may have a narrower range than the AC, so it is drawn like the others and then cut:
    // 2047 becomes 1083 for quant_h263_intra.
    in[0] = int16_t(std::clamp<int>(in[0], -s.max_dc, s.max_dc));
}

TEST(QuantSlots, EveryVariantMatchesPlainOnTheCommonRange) {
    TestRandom rng(4711);
    QuantMatrixSet set;
    // 128 bytes are exactly 64 coefficients, so a write beyond either block lands outside the
    // buffer, where intact() checks for it.
    GuardedBuffer in_buf(128), out_buf(128);
    auto *in = reinterpret_cast<int16_t *>(in_buf.data());
    auto *out = reinterpret_cast<int16_t *>(out_buf.data());
    alignas(16) int16_t expected[64], in_copy[64];
    for_each_quant_setting([&](const char *setting, uint32_t) {
        for (const SlotInfo &s : kSlots) {
            if (approximates(s)) continue;
            for (uint32_t q = 1; q <= 31; ++q)
                for (int round = 0; round < 6; ++round) {
                    uint8_t w[64];
                    // Weights start at the row's minimum: the MPEG quantisers get 16 and above,
                    // while the dequantisers also get weights of 0.
                    for (uint8_t &x : w) x = uint8_t(rng.range(s.min_weight, 255));
                    quant_matrix_load_intra(&set, w);
                    quant_matrix_load_inter(&set, w);
                    fill_block(in, s, q, round < 3, rng);
                    std::memcpy(in_copy, in, sizeof in_copy);
                    const Args args{q, uint32_t(rng.range(1, 63)), &set};
                    const int want = s.plain(expected, in, args);
                    // The fill makes a coefficient the kernel fails to write show up as 0x5A5A
                    // instead of a correct value left from the previous round.
                    std::memset(out, 0x5A, 128);
                    const int got = s.slot(out, in, args);
                    // MMX registers share the x87 register file, so the state is cleared before
                    // any other code might use floating point.
                    clear_mmx_state();
                    ASSERT_EQ(std::memcmp(out, expected, 128), 0)
                        << s.name << " under " << setting << " at quant " << q << " dc_scaler " << args.dc_scaler;
                    if (s.returns_sum) EXPECT_EQ(got, want) << s.name << " under " << setting;
                    else EXPECT_EQ(got, 0);
                    ASSERT_TRUE(in_buf.intact() && out_buf.intact()) << s.name << " under " << setting;
                    ASSERT_EQ(std::memcmp(in, in_copy, 128), 0) << s.name << " wrote its input";
                }
        }
    });
}

// The MMX MPEG quantisers: for weights 3 and above and 16|x| + w/2 below
// 32768 a level is the plain one or one larger in magnitude; the inter sum
// adds four 16-bit lanes.
TEST(QuantSlots, MmxMpegLevelsAreAtMostOneLarger) {
    TestRandom rng(99);
    QuantMatrixSet set;
    alignas(16) int16_t in[64], out[64], expected[64];
    for (const auto &[plain, simd, intra] :
         {std::tuple{Call{call<quant_mpeg_intra_c>}, Call{call<quant_mpeg_intra_mmx>}, true},
          std::tuple{Call{call<quant_mpeg_inter_c>}, Call{call<quant_mpeg_inter_mmx>}, false}})
        for (uint32_t q = 1; q <= 31; ++q)
            for (int round = 0; round < 8; ++round) {
                uint8_t w[64];
                for (uint8_t &x : w) x = uint8_t(rng.range(3, 255));
                quant_matrix_load_intra(&set, w);
                quant_matrix_load_inter(&set, w);
                // At 2039 and weight 255 the intermediate is 16 * 2039 + 127 = 32751, just inside
                // the stated limit of 32768.
                for (int16_t &x : in) x = int16_t(rng.range(-2039, 2039));
                plain(expected, in, {q, q, &set});
                const int sum = simd(out, in, {q, q, &set});
                clear_mmx_state_mmx();
                int16_t lanes[4] = {};
                for (int i = 0; i < 64; ++i) {
                    const int extra = std::abs(out[i]) - std::abs(expected[i]);
                    EXPECT_TRUE(extra == 0 || extra == 1) << "quant " << q << " in " << in[i];
                    // The signs are compared just where both levels are nonzero, since a plain 0
                    // may become 1 or -1.
                    EXPECT_TRUE(out[i] == 0 || expected[i] == 0 || (out[i] < 0) == (expected[i] < 0));
                    // The cast after each addition reproduces the wrap of a 16-bit lane;
                    // coefficient i falls in lane i % 4.
                    lanes[i % 4] = int16_t(lanes[i % 4] + std::abs(out[i]));
                }
                // The DC gets no allowance of one, as it is divided by the scaler and does not go
                // through the weights.
                if (intra) EXPECT_EQ(out[0], expected[0]);
                else EXPECT_EQ(sum, lanes[0] + lanes[1] + lanes[2] + lanes[3]);
            }
}

// The documented arithmetic of the SIMD forms where it leaves the plain one.
TEST(QuantVariants, DocumentedDifferences) {
    const auto qi_mmx = call<quant_h263_intra_mmx>, qi_sse2 = call<quant_h263_intra_sse2>;
    const auto qi_3e = call<quant_h263_intra_3dnowe>;
    const auto di_3e = call<dequant_h263_intra_3dnowe>, dn_3e = call<dequant_h263_inter_3dnowe>;
    // 8192 times 1928, which is 65536 / 34 rounded up, is exactly 241 * 65536, and the first row
    // expects one less, 240. Level 600 at quant 31 is 37231, which wraps to 37231 - 65536 = -28305
    // and is stored unclamped by the intra 3DNow!-extension form. That form keeps the whole DC
    // product, so 1000 * 40 clamps high here and low in the plain form.
    expect_singles({
        {"product a multiple of 65536", qi_mmx, 17, 8, 16, 3, -8192, -240},
        {"product a multiple of 65536", qi_sse2, 17, 8, 16, 3, -16384, -481},
        {"product a multiple of 65536", qi_mmx, 17, 8, 16, 3, -24576, -722},
        {"-32768 at quant 31", qi_mmx, 31, 8, 16, 3, -32768, -528},
        {"-32768 at quant 1", qi_sse2, 1, 8, 16, 3, -32768, -16384},
        {"magnitude read as a signed word", qi_3e, 31, 8, 16, 3, -32768, 529},
        {"magnitude shifted logically", qi_3e, 1, 8, 16, 3, -32768, -16384},
        {"intra AC wraps in 16 bits", di_3e, 31, 8, 16, 3, 600, -28305},
        {"intra AC wraps in 16 bits", di_3e, 31, 8, 16, 3, -600, 28305},
        {"intra DC of the whole product", di_3e, 1, 40, 16, 0, 1000, 2047},
        {"intra DC of the whole product", call<dequant_mpeg_intra_3dnowe>, 1, 40, 16, 0, -1000, -2048},
        {"inter dequant as plain", dn_3e, 31, 8, 16, 3, 600, 2047},
        {"inter dequant as plain", dn_3e, 31, 8, 16, 3, -32768, -2048},
        {"up-reciprocal rounds up", call<quant_mpeg_intra_mmx>, 1, 8, 5, 3, 1027, 1644},
        {"negative up-reciprocal", call<quant_mpeg_inter_mmx>, 1, 8, 2, 3, 0, 32767},
        {"one larger at large t", call<quant_mpeg_inter_mmxext>, 16, 8, 3, 3, 1925, 321},
        {"-32768 dequantises to 0", call<dequant_mpeg_intra_mmx>, 31, 8, 255, 3, -32768, 0},
        {"-32768 dequantises to 0", call<dequant_mpeg_intra_3dnowe>, 31, 8, 255, 3, -32768, 0},
        {"-32768 dequantises to 0", call<dequant_mpeg_inter_mmx>, 31, 8, 255, 3, -32768, 0},
    });
    // Here the same 37231 wraps to -28305 first and is clamped afterwards, so a large positive
    // level ends at the negative limit and the other way round.
    for (const Call dequant : {call<dequant_h263_intra_mmx>, call<dequant_h263_intra_mmxext>,
                               call<dequant_h263_intra_sse2>, call<dequant_h263_inter_mmx>,
                               call<dequant_h263_inter_mmxext>, call<dequant_h263_inter_sse2>})
        expect_singles({{"16-bit wrap before the clamp", dequant, 31, 8, 16, 3, 600, -2048},
                        {"16-bit wrap before the clamp", dequant, 31, 8, 16, 3, -600, 2047}});
    clear_mmx_state_mmx();
}

// Sums of the 16-bit lanes: SSE2 keeps coefficients 0, 4 and 8 in two
// lanes, the MMX forms in one.
TEST(QuantVariants, InterSumsWrapPerLane) {
    alignas(16) int16_t in[64] = {}, out[64];
    in[0] = in[4] = in[8] = 32767;
    // Each level is 32767 / 2 = 16383, and three of them make 49149. In one lane that wraps to
    // -16387; with SSE2, coefficients 0 and 8 share a lane and reach 32766, which still fits.
    EXPECT_EQ(quant_h263_inter_c(out, in, 1), 3 * 16383);
    EXPECT_EQ(quant_h263_inter_sse2(out, in, 1), 3 * 16383);
    EXPECT_EQ(quant_h263_inter_mmx(out, in, 1), 3 * 16383 - 65536);
    EXPECT_EQ(quant_h263_inter_3dnowe(out, in, 1), 3 * 16383 - 65536);
    clear_mmx_state_mmx();
}

// The DC by reciprocal equals the division below the documented bounds.
TEST(QuantVariants, ReciprocalDcBounds) {
    alignas(16) int16_t in[64] = {}, out[64], expected[64];
    QuantMatrixSet set;
    load_uniform(&set, 16);
    const auto is_mpeg4_scaler = [](uint32_t d) { return (d >= 8 && d <= 32) || (d >= 34 && d <= 46 && d % 2 == 0); };
    // Records that at least one input outside the bound really differs; without it, a bound set
    // needlessly low would go unnoticed.
    bool differs_beyond = false;
    for (uint32_t d = 1; d <= 63; ++d)
        for (int x = -2300; x <= 2300; ++x) {
            in[0] = int16_t(x);
            quant_h263_intra_c(expected, in, 1, d);
            quant_h263_intra_3dnowe(out, in, 1, d);
            const bool h263_bound = std::abs(x) < (is_mpeg4_scaler(d) ? 2063 : 1084);
            if (h263_bound) {
                ASSERT_EQ(out[0], expected[0]) << "dc_scaler " << d << " x " << x;
            } else {
                differs_beyond |= out[0] != expected[0];
            }
            // The result is compared with the H.263 output computed above, since both quantisers
            // treat the DC alike. The bound here is the same for all scalers.
            quant_mpeg_intra_mmxext(out, in, 1, d, &set);
            if (std::abs(x) < 2262) {
                ASSERT_EQ(out[0], expected[0]) << "dc_scaler " << d << " x " << x;
            }
        }
    EXPECT_TRUE(differs_beyond);
    clear_mmx_state_mmx();
}

// Every input level, by blocks of 64 distinct values.
TEST(QuantVariants, ThreeDNowExtInterDequantEqualsPlainEverywhere) {
    alignas(16) int16_t in[64], out[64], expected[64];
    for (uint32_t q : {1u, 2u, 17u, 31u})
        for (int base = -32768; base < 32768; base += 64) {
            // base moves in steps of 64 and ends at 32704, so base + i reaches 32767 and does not
            // overflow the cast.
            for (int i = 0; i < 64; ++i) in[i] = int16_t(base + i);
            dequant_h263_inter_c(expected, in, q);
            dequant_h263_inter_3dnowe(out, in, q);
            ASSERT_EQ(std::memcmp(out, expected, sizeof out), 0) << "quant " << q << " from " << base;
        }
    clear_mmx_state_mmx();
}

// Pins which variant each word selects, by comparing pointers without calling the kernels, so
// words the processor does not support can be tested too. The rows fix the precedence: SSE2 wins
// over the 3DNow! extension where both exist, and 0x30, with no MMX bit, leaves these slots plain.
TEST(QuantSlots, VariantsByFeatureWord) {
    struct Case {
        uint32_t word;
        QuantIntraFn h263_intra;
        QuantIntraFn dequant_intra;
        QuantMpegIntraFn mpeg_intra;
        QuantMpegInterFn dequant_mpeg_inter;
    };
    const Case cases[] = {
        {0x00, quant_h263_intra_c, dequant_h263_intra_c, quant_mpeg_intra_c, dequant_mpeg_inter_c},
        {0x01, quant_h263_intra_mmx, dequant_h263_intra_mmx, quant_mpeg_intra_mmx, dequant_mpeg_inter_mmx},
        {0x03, quant_h263_intra_mmx, dequant_h263_intra_mmxext, quant_mpeg_intra_mmxext, dequant_mpeg_inter_mmx},
        {0x09, quant_h263_intra_sse2, dequant_h263_intra_sse2, quant_mpeg_intra_mmx, dequant_mpeg_inter_mmx},
        {0x30, quant_h263_intra_c, dequant_h263_intra_c, quant_mpeg_intra_c, dequant_mpeg_inter_c},
        {0x23, quant_h263_intra_3dnowe, dequant_h263_intra_3dnowe, quant_mpeg_intra_mmxext,
         dequant_mpeg_inter_3dnowe},
        {0x3F, quant_h263_intra_sse2, dequant_h263_intra_sse2, quant_mpeg_intra_mmxext, dequant_mpeg_inter_3dnowe},
    };
    for (const Case &c : cases) {
        test::init_forced(c.word);
        EXPECT_EQ(quant_h263_intra, c.h263_intra) << std::hex << c.word;
        EXPECT_EQ(dequant_h263_intra, c.dequant_intra) << std::hex << c.word;
        EXPECT_EQ(quant_mpeg_intra, c.mpeg_intra) << std::hex << c.word;
        EXPECT_EQ(dequant_mpeg_inter, c.dequant_mpeg_inter) << std::hex << c.word;
    }
    test::init_forced(0);
}

} // namespace
} // namespace qelt
