/*
 * Checks the 8x8 forward and inverse transforms in two ways: bit for bit within a form, and by
 * error bounds where two forms meet. The SIMD variants are held to scalar models built from
 * saturating 16-bit steps, and the accurate and precise variants to their own plain functions.
 * Blocks reach a function through run(), which works on a guarded copy, so a test compares plain
 * values and can reuse its input. The dispatch slots and the clamp table are global state set by
 * init_forced(), so the fixture restores word 0 before each of its tests. Random inputs come from
 * fixed seeds, which makes a reported block number reproducible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/cpu.h"
#include "kernels/dct/dct.h"
#include "kernels/dct/dct_constants.h"
#include "qelt.h"
#include "support/compared_slots.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using namespace test;
using Block = std::array<int16_t, 64>;
using DctFn = void (*)(int16_t *);

// ---- The SIMD form, one value at a time, written from its definition.

int16_t sat16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }
// The sum is formed in 32 bits and then saturated, so 32767 + 1 stays 32767 instead of wrapping.
int16_t adds(int16_t a, int16_t b) { return sat16(int32_t(a) + b); }
int16_t subs(int16_t a, int16_t b) { return sat16(int32_t(a) - b); }
// Keeps the high half of the signed product, which scales a by k / 65536, at most one half in
// magnitude. The shift rounds down, so mulhi(-1, 1) is -1 and not 0.
int16_t mulhi(int16_t a, int16_t k) { return int16_t((int32_t(a) * k) >> 16); }
// Bits shifted out at the top are lost without saturation: shl(4096, 3) gives -32768. The detour
// through uint16_t keeps the shift of a negative value well defined.
int16_t shl(int16_t a, int n) { return int16_t(uint16_t(a) << n); }
// Raises an even value by one and leaves an odd one alone: 6 becomes 7, -2 becomes -1.
int16_t or1(int16_t a) { return int16_t(a | 1); }
// A sum of exact products as 32-bit wrap-around arithmetic leaves it.
int32_t wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
// Rows 0 and 4 share coefficient group 0, 1 and 7 group 1, 2 and 6 group
// 2, 3 and 5 group 3.
const dct::RowCoefficients &row_group(int r) { return dct::FDCT_ROW_TABLES[std::min(r, 8 - r) % 4]; }

// Transforms the columns first and the rows second, each pass in place on the by-value copy. The
// column pass saturates at each 16-bit addition while the row pass sums exactly and wraps to 32
// bits, so neither the passes nor the additions inside them may be reordered without changing
// results.
Block model_fdct(Block b) {
    const dct::ColumnConstants &c = dct::FDCT_COLUMN_CONSTANTS;
    for (int col = 0; col < 8; ++col) {
        int16_t x[8];
        for (int i = 0; i < 8; ++i) x[i] = b[8 * i + col];
        // Mirrored samples are folded into sums and differences: the sums feed the even outputs
        // y[0], y[2], y[4] and y[6], the differences the odd ones.
        const int16_t s07 = adds(x[0], x[7]), d07 = subs(x[0], x[7]), s16 = adds(x[1], x[6]), d16 = subs(x[1], x[6]);
        const int16_t s25 = adds(x[2], x[5]), d25 = subs(x[2], x[5]), s34 = adds(x[3], x[4]), d34 = subs(x[3], x[4]);
        const int16_t e3 = subs(s07, s34), e2 = subs(s16, s25);
        // Without saturation e0 is s07 + s34, reached as 2 * s34 + (s07 - s34). The detour matters
        // at the limits: s07 = -20000 and s34 = 20000 give e3 = -32768 and a doubled s34 of 32767,
        // so e0 is -1 where a direct sum would be 0.
        const int16_t e0 = adds(adds(s34, s34), e3), e1 = adds(adds(s25, s25), e2);
        const int16_t E0 = shl(e0, 3), E1 = shl(e1, 3), E2 = shl(e2, 3), E3 = shl(e3, 3);
        // D25 and D16 get one bit more than the other terms because they go through mulhi with
        // cos4 below, which scales by at most one half.
        const int16_t D34 = shl(d34, 3), D07 = shl(d07, 3), D25 = shl(d25, 4), D16 = shl(d16, 4);
        int16_t y[8];
        // y[4] has to come first, since y[0] is built from it as 2 * E1 + (E0 - E1), with the same
        // saturation points as the sums above.
        y[4] = subs(E0, E1);
        y[0] = adds(adds(E1, E1), y[4]);
        // The forced low bit in y[2], y[6] and P is part of the form. Dropping it would change
        // even values by one and could carry through the row pass into the compared output.
        y[2] = or1(adds(mulhi(E2, c.tan2), E3));
        y[6] = or1(subs(mulhi(E3, c.tan2), E2));
        // D must precede S, which is D16 + D25 written as 2 * D25 + D.
        const int16_t D = subs(D16, D25), S = adds(adds(D25, D25), D);
        const int16_t P = or1(mulhi(S, c.cos4)), Q = mulhi(D, c.cos4);
        const int16_t m3 = subs(D34, Q), m1 = adds(Q, D34), m0 = subs(D07, P), m2 = adds(P, D07);
        y[1] = adds(mulhi(m1, c.tan1), m2);
        y[7] = subs(mulhi(m2, c.tan1), m1);
        // Adding m3 back to mulhi(m3, tan3m1) multiplies by 1 + tan3m1 / 65536, a factor above the
        // one half that mulhi alone can reach. The line for y[5] does the same with m0.
        y[3] = subs(m0, adds(mulhi(m3, c.tan3m1), m3));
        y[5] = adds(m3, adds(mulhi(m0, c.tan3m1), m0));
        for (int i = 0; i < 8; ++i) b[8 * i + col] = y[i];
    }
    for (int r = 0; r < 8; ++r) {
        // The remainder in row_group() matters only for row 4, where min(4, 4) % 4 is 0. Row 6
        // gives min(6, 2) = 2 and row 7 gives 1.
        const dct::RowCoefficients &k = row_group(r);
        int16_t *w = &b[8 * r];
        // The 64-bit type makes the products and sums below exact, so that wrapping happens in one
        // place, in wrap32().
        int64_t s[4], d[4];
        for (int i = 0; i < 4; ++i) {
            // All eight inputs are folded before the last loop overwrites the row through w. The
            // folding itself still saturates to 16 bits.
            s[i] = adds(w[i], w[7 - i]);
            d[i] = subs(w[i], w[7 - i]);
        }
        // Even entries combine the sums s, odd entries the differences d.
        const int64_t u[8] = {
            k.k4 * (s[0] + s[1] + s[2] + s[3]),
            k.k1 * d[0] + k.k3 * d[1] + k.k5 * d[2] + k.k7 * d[3],
            k.k2 * s[0] + k.k6 * s[1] - k.k6 * s[2] - k.k2 * s[3],
            k.k3 * d[0] - k.k7 * d[1] - k.k1 * d[2] - k.k5 * d[3],
            k.k4 * (s[0] - s[1] - s[2] + s[3]),
            k.k5 * d[0] - k.k1 * d[1] + k.k7 * d[2] + k.k3 * d[3],
            k.k6 * s[0] - k.k2 * s[1] + k.k2 * s[2] - k.k6 * s[3],
            k.k7 * d[0] - k.k5 * d[1] + k.k3 * d[2] - k.k1 * d[3],
        };
        // After wrapping and the shift by 16 a value already fits 16 bits, so of the steps here
        // only the addition of the rounder can saturate. The rounders differ by row and column,
        // and the two shifts together divide by 2 to the power 20.
        for (int j = 0; j < 8; ++j) w[j] = int16_t(adds(sat16(wrap32(u[j]) >> 16), dct::FDCT_ROW_ROUNDERS[r][j]) >> 4);
    }
    return b;
}

// Runs the passes in the opposite order to model_fdct(), rows first and columns second. The result
// isn't clamped to the sample range: it can reach -512..511, which the comparison with the plain
// form has to allow for.
Block model_idct(Block b) {
    for (int r = 0; r < 8; ++r) {
        const dct::RowCoefficients &k = row_group(r);
        // The rounder goes into the E sums only. Both E + O and E - O contain E, so each of the
        // eight outputs is still rounded once.
        const int64_t R = dct::IDCT_ROW_ROUNDERS[r];
        int16_t *w = &b[8 * r];
        // The row is copied out first because the output loop writes w[j] and w[7 - j] over its
        // own inputs.
        const int64_t x0 = w[0], x1 = w[1], x2 = w[2], x3 = w[3], x4 = w[4], x5 = w[5], x6 = w[6], x7 = w[7];
        const int64_t E[4] = {
            k.k4 * x0 + k.k4 * x4 + k.k2 * x2 + k.k6 * x6 + R,
            k.k4 * x0 - k.k4 * x4 + k.k6 * x2 - k.k2 * x6 + R,
            k.k4 * x0 - k.k4 * x4 - k.k6 * x2 + k.k2 * x6 + R,
            k.k4 * x0 + k.k4 * x4 - k.k2 * x2 - k.k6 * x6 + R,
        };
        const int64_t O[4] = {
            k.k1 * x1 + k.k3 * x3 + k.k5 * x5 + k.k7 * x7,
            k.k3 * x1 - k.k7 * x3 - k.k1 * x5 - k.k5 * x7,
            k.k5 * x1 - k.k1 * x3 + k.k7 * x5 + k.k3 * x7,
            k.k7 * x1 - k.k5 * x3 + k.k3 * x5 - k.k1 * x7,
        };
        // Each pair of sums gives two mirrored outputs. Here sat16 does real work: a 32-bit value
        // shifted by 11 can reach 1048575, which becomes 32767.
        for (int j = 0; j < 4; ++j) {
            w[j] = sat16(wrap32(E[j] + O[j]) >> 11);
            w[7 - j] = sat16(wrap32(E[j] - O[j]) >> 11);
        }
    }
    const dct::ColumnConstants &c = dct::IDCT_COLUMN_CONSTANTS;
    for (int col = 0; col < 8; ++col) {
        int16_t x[8];
        for (int i = 0; i < 8; ++i) x[i] = b[8 * i + col];
        // x[3] is multiplied by 1 + tan3m1 / 65536 before x[5] is taken off.
        const int16_t u0 = subs(adds(mulhi(x[3], c.tan3m1), x[3]), x[5]);
        // Here x[3] is added before x[5]. Swapping them gives the same sum for small values but
        // may saturate differently for large ones.
        const int16_t u1 = adds(adds(mulhi(x[5], c.tan3m1), x[3]), x[5]);
        const int16_t j1 = adds(mulhi(x[7], c.tan1), x[1]), j2 = subs(mulhi(x[1], c.tan1), x[7]);
        const int16_t b0 = adds(j1, u1), b3 = subs(j2, u0), d4 = subs(j1, u1), d2 = adds(j2, u0);
        // mulhi scales by at most one half, so b1 and b2 are doubled afterwards. The doubling
        // can't bring back the bit that mulhi dropped, which is why it must stay after the
        // multiplication.
        int16_t b1 = mulhi(adds(d4, d2), c.cos4), b2 = mulhi(subs(d4, d2), c.cos4);
        b1 = adds(b1, b1);
        b2 = adds(b2, b2);
        const int16_t w0 = subs(mulhi(x[2], c.tan2), x[6]), w7 = adds(mulhi(x[6], c.tan2), x[2]);
        const int16_t p = adds(x[0], x[4]), m = subs(x[0], x[4]);
        const int16_t a[4] = {adds(p, w7), adds(m, w0), subs(m, w0), subs(p, w7)};
        const int16_t bb[4] = {b0, b1, b2, b3};
        for (int j = 0; j < 4; ++j) {
            // The addition saturates before the shift, which bounds the output: 32767 >> 6 is 511
            // and -32768 >> 6 is -512. The rounding was already added in the row pass.
            b[8 * j + col] = int16_t(adds(a[j], bb[j]) >> 6);
            b[8 * (7 - j) + col] = int16_t(subs(a[j], bb[j]) >> 6);
        }
    }
    return b;
}

// ---- The variants.

struct Variant {
    const char *name;
    DctFn fn;
    // Zero marks the plain C function, which is what is_plain() tests.
    uint32_t needs; // instruction sets the variant uses
};

// An entry's mask must name each instruction set its function uses, because runnable() relies on
// it to decide whether this processor may call the function.
const Variant kFdcts[] = {
    {"fdct_c", fdct_c, 0},
    {"fdct_mmx", fdct_mmx, CPUFLAG_MMX},
    {"fdct_mmxext", fdct_mmxext, CPUFLAG_MMX | CPUFLAG_MMXEXT},
    {"fdct_sse2", fdct_sse2, CPUFLAG_SSE2},
};
// idct_3dnowe is MMX and MMX-extension code.
const Variant kIdcts[] = {
    {"idct_c", idct_c, 0},
    {"idct_mmx", idct_mmx, CPUFLAG_MMX},
    {"idct_mmxext", idct_mmxext, CPUFLAG_MMX | CPUFLAG_MMXEXT},
    {"idct_3dnowe", idct_3dnowe, CPUFLAG_MMX | CPUFLAG_MMXEXT},
    {"idct_sse2", idct_sse2, CPUFLAG_SSE2},
};
// The entries here and in kPreciseIdcts must equal their plain function exactly, unlike those of
// kIdcts, whose SIMD variants round differently from idct_c.
const Variant kAccurateIdcts[] = {
    {"idct_accurate_c", idct_accurate_c, 0},
    {"idct_accurate_mmx", idct_accurate_mmx, CPUFLAG_MMX},
    {"idct_accurate_mmxext", idct_accurate_mmxext, CPUFLAG_MMX | CPUFLAG_MMXEXT},
    {"idct_accurate_sse2", idct_accurate_sse2, CPUFLAG_SSE2},
};
const Variant kPreciseIdcts[] = {
    {"idct_precise_c", idct_precise_c, 0},
    {"idct_precise_mmx", idct_precise_mmx, CPUFLAG_MMX},
    {"idct_precise_mmxext", idct_precise_mmxext, CPUFLAG_MMX | CPUFLAG_MMXEXT},
    {"idct_precise_sse2", idct_precise_sse2, CPUFLAG_SSE2},
};
[[maybe_unused]] const bool kCompared = test::compare_slots({"fdct", "idct", "idct_accurate", "idct_precise"});

bool is_plain(const Variant &v) { return v.needs == 0; }

// Keeps a variant only if all its required bits are present: a mask of two flags fails on a
// processor that has just one of them. A mask of 0 passes on any processor, so the plain entry is
// kept and the list isn't empty.
template <size_t N> std::vector<Variant> runnable(const Variant (&all)[N]) {
    const uint32_t have = probed_features();
    std::vector<Variant> out;
    for (const Variant &v : all)
        if ((v.needs & have) == v.needs) out.push_back(v);
    return out;
}

// Runs fn on a copy of in inside a guarded, 16-byte aligned buffer.
Block run(DctFn fn, const Block &in) {
    GuardedBuffer buf(sizeof(Block));
    std::memcpy(buf.data(), in.data(), sizeof(Block));
    fn(reinterpret_cast<int16_t *>(buf.data()));
    // MMX registers share their state with the x87 floating-point unit, so it is cleared after
    // each call, before later code can use that unit.
    clear_mmx_state_mmx();
    // This has to be EXPECT and not ASSERT, since the fatal macros can be used only in functions
    // that return void.
    EXPECT_TRUE(buf.intact());
    Block out;
    std::memcpy(out.data(), buf.data(), sizeof(Block));
    return out;
}

// SetUp() also puts the slots back to those of word 0, so a test that went through other settings
// doesn't decide which functions the next one finds there.
class DctTest : public ::testing::Test {
protected:
    void SetUp() override { init_forced(0); } // the clamp table
};

// ---- Inputs.

struct InputSet {
    const char *name;
    // Takes the generator by reference and advances it. In a test that shares one generator among
    // the sets, adding or reordering sets therefore changes the blocks that the later ones get.
    std::function<Block(TestRandom &)> make;
};

// Calls f in index order from 0 to 63, row by row, so a generator drawing random numbers gives the
// same block for the same seed.
Block filled(const std::function<int16_t(int)> &f) {
    Block b;
    for (int i = 0; i < 64; ++i) b[i] = f(i);
    return b;
}

const InputSet kInputSets[] = {
    {"8-bit differences", [](TestRandom &r) { return filled([&](int) { return int16_t(r.range(-255, 255)); }); }},
    {"full range", [](TestRandom &r) { return filled([&](int) { return int16_t(r.range(-32768, 32767)); }); }},
    {"extremes",
     [](TestRandom &r) {
         static const int16_t values[] = {-32768, -32767, -2048, -1, 0, 1, 2047, 32766, 32767};
         return filled([&](int) { return values[r.range(0, 8)]; });
     }},
    {"sparse coefficients",
     [](TestRandom &r) {
         Block b{};
         // A position can be drawn twice, in which case the later value replaces the earlier one,
         // so the count is an upper bound.
         for (int n = r.range(1, 8); n > 0; --n) b[r.range(0, 63)] = int16_t(r.range(-2048, 2047));
         return b;
     }},
    // Coefficients in the top rows only, where the columns' lower terms vanish.
    {"top rows",
     [](TestRandom &r) {
         const int rows = r.range(1, 4), limit = r.range(0, 1) ? 2047 : 32767;
         return filled([&](int i) { return int16_t(i < 8 * rows ? r.range(-limit, limit) : 0); });
     }},
    {"first row, DC or one more",
     [](TestRandom &r) {
         Block b{};
         b[0] = int16_t(r.range(-32768, 32767));
         // When the extra coefficient is drawn it lies in columns 1 to 7 of row 0, so rows 1 to 7
         // stay empty in either case.
         if (r.range(0, 1)) b[r.range(1, 7)] = int16_t(r.range(-2048, 2047));
         return b;
     }},
    // Coefficients of every size up to a bound of 1 to 64, where the
    // precise transform keeps its most fraction bits.
    {"small coefficients",
     [](TestRandom &r) {
         const int limit = r.range(1, 64);
         // Of the three possible draws only 0 leads to a coefficient; 1 and 2 leave the position
         // zero.
         return filled([&](int) { return int16_t(r.range(0, 2) ? 0 : r.range(-limit, limit)); });
     }},
    {"checkerboard", [](TestRandom &r) {
         const int v = r.range(1, 32767);
         // Adding the row number flips the pattern from row to row: index 1 gives -v, index 8
         // gives 8 + 1 = 9, odd, so -v, and index 9 gives 10, so v.
         return filled([&](int i) { return int16_t(((i + i / 8) & 1) ? -v : v); });
     }},
};

// ---- Dispatch.

TEST(DctSlots, HoldTheVariantOfEachFeatureWord) {
    struct Case {
        uint32_t word;
        FdctFn fdct;
        IdctFn idct, accurate, precise;
    };
    // Word 0x22 is the row where the slots part: idct takes its own variant while the other three
    // take the MMX-extension ones. Under 0x3F the SSE2 code wins over both, and 0x04 and 0x30
    // leave all four slots plain.
    const Case cases[] = {
        {0x00, fdct_c, idct_c, idct_accurate_c, idct_precise_c},
        {0x01, fdct_mmx, idct_mmx, idct_accurate_mmx, idct_precise_mmx},
        {0x03, fdct_mmxext, idct_mmxext, idct_accurate_mmxext, idct_precise_mmxext},
        {0x09, fdct_sse2, idct_sse2, idct_accurate_sse2, idct_precise_sse2},
        {0x30, fdct_c, idct_c, idct_accurate_c, idct_precise_c},
        {0x22, fdct_mmxext, idct_3dnowe, idct_accurate_mmxext, idct_precise_mmxext},
        {0x3F, fdct_sse2, idct_sse2, idct_accurate_sse2, idct_precise_sse2},
        {0x08, fdct_sse2, idct_sse2, idct_accurate_sse2, idct_precise_sse2},
        {0x04, fdct_c, idct_c, idct_accurate_c, idct_precise_c},
    };
    for (const Case &c : cases) {
        init_forced(c.word);
        EXPECT_EQ(fdct, c.fdct) << std::hex << c.word;
        EXPECT_EQ(idct, c.idct) << std::hex << c.word;
        EXPECT_EQ(idct_accurate, c.accurate) << std::hex << c.word;
        EXPECT_EQ(idct_precise, c.precise) << std::hex << c.word;
    }
    // This test doesn't use the fixture, so it restores the global slots itself. The checks above
    // are non-fatal, so a mismatch doesn't skip this line.
    init_forced(0);
}

TEST_F(DctTest, ClampTableSaturatesToSampleRange) {
    // The pointer sits 512 entries into the table so that it can be indexed with negative results,
    // from -512 upwards.
    EXPECT_EQ(idct_clamp, idct_clamp_table + 512);
    const int cases[][2] = {{-512, -256}, {-257, -256}, {-256, -256}, {-1, -1},
                            {0, 0},       {255, 255},   {256, 255},   {511, 255}};
    for (const auto &c : cases) EXPECT_EQ(idct_clamp[c[0]], c[1]) << c[0];
}

// ---- The SIMD form.

TEST_F(DctTest, EverySimdVariantComputesTheSimdForm) {
    using Model = Block (*)(Block);
    const std::pair<std::vector<Variant>, Model> families[] = {{runnable(kFdcts), model_fdct},
                                                                {runnable(kIdcts), model_idct}};
    for (const auto &[variants, model] : families)
        for (const Variant &v : variants) {
            // The plain function follows another rounding scheme and would fail the exact
            // comparison with the model.
            if (is_plain(v)) continue;
            // The generator restarts for each variant, so all of them get the same blocks and a
            // block number means the same input whichever variant fails.
            TestRandom rnd(7);
            for (const InputSet &set : kInputSets)
                for (int n = 0; n < 300; ++n) {
                    const Block in = set.make(rnd);
                    ASSERT_EQ(run(v.fn, in), model(in)) << v.name << ", " << set.name << ", block " << n;
                }
        }
}

// ---- Both forms on the documented cases.

TEST_F(DctTest, ConstantBlockGivesOnlyItsDc) {
    for (const Variant &v : runnable(kFdcts))
        for (int value : {-255, -1, 1, 100, 255}) {
            Block expected{};
            // The forward transform scales a constant block by 8, so a value of 255 gives a DC of
            // 2040 and 63 zeros.
            expected[0] = int16_t(8 * value);
            EXPECT_EQ(run(v.fn, filled([&](int) { return int16_t(value); })), expected) << v.name << " " << value;
        }
}

// Rounding constants are added even to an empty block; this catches one large enough to survive
// the final shift.
TEST_F(DctTest, ZeroBlockStaysZero) {
    for (const auto &variants : {runnable(kFdcts), runnable(kIdcts)})
        for (const Variant &v : variants) EXPECT_EQ(run(v.fn, Block{}), Block{}) << v.name;
}

TEST_F(DctTest, DcOnlyBlock) {
    for (const Variant &v : runnable(kIdcts))
        for (int d : {4, -4, 1, -1, 100, 2040, -2048, 2047}) {
            Block in{};
            in[0] = int16_t(d);
            const Block out = run(v.fn, in);
            for (int i = 0; i < 64; ++i) {
                const int row = i / 8;
                // The SIMD form rounds rows 3 and 4 with 31 instead of 32, which shows only on
                // ties. For d = 4 most rows give 64 >> 6 = 1 and those two 63 >> 6 = 0; for d = -4
                // they give 0 and -1.
                int expected = (8 * d + 32) >> 6;
                // The clamp matters for d = 2047, where 16408 >> 6 is 256: the plain form returns
                // 255 and the SIMD form keeps 256.
                if (is_plain(v)) expected = std::clamp(expected, -256, 255);
                else if (row == 3 || row == 4) expected = (8 * d + 31) >> 6;
                ASSERT_EQ(out[i], expected) << v.name << " d=" << d << " at " << i;
            }
        }
}

TEST_F(DctTest, FirstHorizontalFrequency) {
    // The samples are 100 / (4 * sqrt(2)) = 17.68 times the cosines of pi/16, 3pi/16, 5pi/16 and
    // 7pi/16, that is 17.3, 14.7, 9.8 and 3.4, then mirrored with the sign changed.
    const int16_t row[8] = {17, 15, 10, 3, -3, -10, -15, -17};
    Block in{};
    in[1] = 100;
    for (const Variant &v : runnable(kIdcts)) {
        const Block out = run(v.fn, in);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], row[i % 8]) << v.name << " at " << i;
    }
}

TEST_F(DctTest, RoundTripError) {
    // The mask keeps the samples in 0..127 even where the polynomial is negative: i = 8 gives 56 -
    // 64 = -8, which becomes 120.
    const Block s = filled([](int i) { return int16_t((7 * i - i * i) & 0x7F); });
    for (const Variant &f : runnable(kFdcts))
        for (const Variant &i : runnable(kIdcts)) {
            // The expected totals hold for a forward and an inverse transform of the same form, so
            // mixed pairs are left out.
            if (is_plain(f) != is_plain(i)) continue;
            const Block d = run(i.fn, run(f.fn, s));
            int e = 0;
            for (int k = 0; k < 64; ++k) e += (d[k] - s[k]) * (d[k] - s[k]);
            // The totals are exact, so a changed rounding shows even if the error stays small. A
            // total of 3 can only be three samples off by one, since a single error of two would
            // already add 4.
            EXPECT_EQ(e, is_plain(f) ? 3 : 7) << f.name << " then " << i.name;
        }
}

TEST_F(DctTest, RoundTripThroughTheSlotsOfEverySetting) {
    const Block s = filled([](int i) { return int16_t((7 * i - i * i) & 0x7F); });
    for_each_setting([&](const Setting &setting) {
        Block d = run(fdct, s);
        d = run(idct, d);
        int e = 0;
        for (int k = 0; k < 64; ++k) e += (d[k] - s[k]) * (d[k] - s[k]);
        // The plain total is expected only if both slots are plain. A setting that made just one
        // of them plain would be held to 7.
        EXPECT_EQ(e, fdct == fdct_c && idct == idct_c ? 3 : 7) << setting.name;
    });
}

// ---- Where the two forms meet.

// For differences of 8-bit samples the forward forms differ in a few
// percent of the coefficients, by one at most.
TEST_F(DctTest, ForwardFormsDifferByOneAtMost) {
    TestRandom rnd(11);
    int differing = 0, total = 0;
    for (int n = 0; n < 2000; ++n) {
        const Block in = filled([&](int) { return int16_t(rnd.range(0, 255) - rnd.range(0, 255)); });
        // The SIMD side is the scalar model, so this comparison runs on any processor.
        const Block plain = run(fdct_c, in), simd = model_fdct(in);
        for (int i = 0; i < 64; ++i) {
            ASSERT_LE(std::abs(plain[i] - simd[i]), 1) << "block " << n << " at " << i;
            differing += plain[i] != simd[i];
            ++total;
        }
    }
    // Of 128000 coefficients more than 3840 and fewer than 15360 must differ. The lower bound
    // proves that the two forms really are distinct.
    EXPECT_GT(differing, total * 3 / 100);
    EXPECT_LT(differing, total * 12 / 100);
}

// Coefficients within +-300: where both results are samples, the inverse
// forms differ by one at most, in a few percent of them.
TEST_F(DctTest, InverseFormsDifferByOneAtMost) {
    TestRandom rnd(13);
    int differing = 0, compared = 0;
    for (int n = 0; n < 3000; ++n) {
        Block in{};
        for (int k = rnd.range(1, 12); k > 0; --k) in[rnd.range(0, 63)] = int16_t(rnd.range(-300, 300));
        const Block plain = run(idct_c, in), simd = model_idct(in);
        for (int i = 0; i < 64; ++i) {
            // Beyond the sample range the plain form clamps and the model doesn't, so they may be
            // far apart. The limits lie one inside -256..255 to leave room for the allowed
            // difference of one.
            if (simd[i] < -255 || simd[i] > 254) continue;
            ASSERT_LE(std::abs(plain[i] - simd[i]), 1) << "block " << n << " at " << i;
            differing += plain[i] != simd[i];
            ++compared;
        }
    }
    // Out of 192000 results more than 100000 must be left, so the skipping above can't hollow out
    // the test.
    EXPECT_GT(compared, 100000);
    EXPECT_LT(differing, compared * 5 / 100);
}

// ---- The plain inverse form on coefficients too large for its clamp
// table: column results beyond -512..511 saturate like the table's ends.

TEST_F(DctTest, PlainInverseSaturatesResultsBeyondTheTable) {
    struct Case {
        const char *name;
        std::array<std::pair<int, int16_t>, 2> coefficients; // (position, value)
        bool by_column; // the 255s follow the column index, else the row
    };
    const Case cases[] = {
        {"DC and horizontal frequency 4", {{{0, 2047}, {4, 2047}}}, true},
        {"DC and vertical frequency 4", {{{0, 2047}, {32, 2047}}}, false},
    };
    for (const Case &c : cases) {
        Block in{};
        for (const auto &[pos, value] : c.coefficients) in[pos] = value;
        const Block out = run(idct_c, in);
        for (int i = 0; i < 64; ++i) {
            const int k = c.by_column ? i % 8 : i / 8;
            // Frequency 4 has the sign pattern + - - + + - - +, so it cancels the DC at positions
            // 1, 2, 5 and 6. At the others the exact sum is 2 * 2047 / 8 = 511.75, which rounds to
            // 512, one past the table's last index.
            ASSERT_EQ(out[i], (k == 0 || k == 3 || k == 4 || k == 7) ? 255 : 0) << c.name << " at " << i;
        }
    }
}

// Any input, however extreme, keeps the plain inverse form's output in
// -256..255 and the forward form reproducible (both wrap in 32 bits).
TEST_F(DctTest, PlainFormsOnExtremeInputs) {
    TestRandom rnd(17);
    for (const InputSet &set : kInputSets)
        for (int n = 0; n < 300; ++n) {
            const Block in = set.make(rnd);
            for (int16_t v : run(idct_c, in)) ASSERT_TRUE(v >= -256 && v <= 255) << set.name << " block " << n;
            // Two runs on the same input must agree, which would expose a result that depends on
            // leftover memory or state.
            ASSERT_EQ(run(fdct_c, in), run(fdct_c, in)) << set.name << " block " << n;
        }
}

// ---- The accurate and precise inverse transforms.

struct Form {
    const char *name;
    DctFn plain;
    const std::vector<Variant> variants;
    // Points at the slot variable, not at the function in it, so a test reads whatever the current
    // setting has installed.
    const IdctFn *slot;
};
// Built during static initialisation, so probed_features() is called here before any test or
// SetUp() has run. The definition must stay below the variant tables it reads.
const Form kForms[] = {{"accurate", idct_accurate_c, runnable(kAccurateIdcts), &idct_accurate},
                       {"precise", idct_precise_c, runnable(kPreciseIdcts), &idct_precise}};

// Every variant computes the plain form bit for bit, on every kind of input
// and through the slot of every setting.
TEST_F(DctTest, AccurateAndPreciseVariantsComputeThePlainForm) {
    for (const Form &form : kForms) {
        TestRandom rnd(19);
        for (const InputSet &set : kInputSets)
            for (int n = 0; n < 400; ++n) {
                const Block in = set.make(rnd), plain = run(form.plain, in);
                for (const Variant &v : form.variants)
                    ASSERT_EQ(run(v.fn, in), plain) << v.name << ", " << set.name << ", block " << n;
            }
        for_each_variant_setting([&](const Setting &setting) {
            // A new generator for each setting gives them all the same blocks. One block per input
            // set is enough here, since the loop above already compares the variants in depth.
            TestRandom r(23);
            for (const InputSet &set : kInputSets) {
                const Block in = set.make(r);
                ASSERT_EQ(run(*form.slot, in), run(form.plain, in)) << form.name << ", " << setting.name;
            }
        });
    }
}

// The exact inverse transform of a block, rounded half up.
Block exact(Block b) {
    exact_idct(b.data());
    return b;
}

// A DC-only block d gives d / 8 rounded half up, as the exact transform
// does, ties included; blocks of the DC weights alone stay exact.
TEST_F(DctTest, AccurateAndPreciseDcOnlyBlocksAreExact) {
    for (const Form &form : kForms) {
        for (int d = -2048; d <= 2047; ++d) {
            Block in{};
            in[0] = int16_t(d);
            // The shift rounds down, so adding 4 rounds halves up: d = 4 gives 1, d = -4 gives 0
            // and d = -5 gives -1.
            ASSERT_EQ(run(form.plain, in), filled([&](int) { return int16_t((d + 4) >> 3); })) << form.name << d;
        }
        TestRandom rnd(29);
        for (int n = 0; n < 200; ++n) {
            Block in{};
            const int limit = n % 2 ? 100 : 2;
            // These positions combine frequencies 0 and 4, whose weights are all 1/8 or -1/8.
            // Multiples of 8 therefore give whole samples, and any difference from the exact
            // transform is a real error, not rounding.
            for (int pos : {0, 4, 32, 36}) in[pos] = int16_t(8 * rnd.range(-limit, limit));
            ASSERT_EQ(run(form.plain, in), exact(in)) << form.name << ", block " << n;
        }
    }
}

// Against the exact transform on the rounded exact forward transforms of
// differences, large (intra-like) and small (inter-like): never more than
// one off; the accurate form off less often than the forms of the
// processor settings (far less than the plain one on large differences)
// and without the SIMD form's bias by rows, the precise one far less often
// still on small differences.
TEST_F(DctTest, AccurateAndPreciseAreCloserToTheExactTransform) {
    struct Tally {
        DctFn fn; // null: the SIMD form's model
        int off = 0, worst = 0;
        // Signed errors summed by output row: random errors largely cancel, while a constant
        // rounding offset in a row piles up.
        std::array<int, 8> row_bias{};
    };
    // The order must match the initialisers of t below, which is indexed with these names.
    enum { ACCURATE, PRECISE, PLAIN, SIMD };
    constexpr int kBlocks = 3000;
    for (int range : {255, 12}) {
        SCOPED_TRACE(range);
        Tally t[] = {{idct_accurate_c}, {idct_precise_c}, {idct_c}, {nullptr}};
        TestRandom rnd(31);
        for (int n = 0; n < kBlocks; ++n) {
            const Block pixels = filled([&](int) { return int16_t(rnd.range(-range, range)); });
            Block in;
            for (int u = 0; u < 8; ++u)
                for (int v = 0; v < 8; ++v) {
                    double sum = 0;
                    for (int i = 0; i < 64; ++i) sum += dct_basis(u, i / 8) * dct_basis(v, i % 8) * pixels[i];
                    // Rounded half up like the reference. With samples within 255 a coefficient
                    // stays near 2040 at most, so the cast to 16 bits loses nothing.
                    in[8 * u + v] = int16_t(std::floor(sum + 0.5));
                }
            const Block reference = exact(in);
            for (Tally &f : t) {
                const Block out = f.fn ? run(f.fn, in) : model_idct(in);
                for (int i = 0; i < 64; ++i) {
                    const int e = out[i] - reference[i];
                    f.off += e != 0;
                    f.worst = std::max(f.worst, std::abs(e));
                    f.row_bias[i / 8] += e;
                }
            }
        }
        const auto peak_row_bias = [](const Tally &f) {
            int peak = 0;
            for (int b : f.row_bias) peak = std::max(peak, std::abs(b));
            return peak;
        };
        // Equality asks for more than a bound: at least one result has to be off by one, so the
        // comparison is known to see differences at all.
        EXPECT_EQ(t[ACCURATE].worst, 1);
        EXPECT_EQ(t[PRECISE].worst, 1);
        EXPECT_LT(t[ACCURATE].off, kBlocks * 64 / 100); // under 1 %
        EXPECT_LT(t[ACCURATE].off, t[SIMD].off);
        if (range > 100) {
            // Fewer than two thirds of the plain form's errors, asked only for the large
            // differences.
            EXPECT_LT(t[ACCURATE].off * 3, t[PLAIN].off * 2);
        }
        // The accurate form's peak row bias must stay below a third of the SIMD model's.
        EXPECT_LT(peak_row_bias(t[ACCURATE]) * 3, peak_row_bias(t[SIMD]));
        EXPECT_LE(t[PRECISE].off, t[ACCURATE].off);
        if (range < 100) {
            // On small differences the precise form must be off less than a fifth as often as the
            // accurate one.
            EXPECT_LT(t[PRECISE].off * 5, t[ACCURATE].off);
        }
    }
}

// Any input: the output stays within -3826..3825 (the column sums cannot
// leave 32 bits) and a zero block stays zero.
TEST_F(DctTest, AccurateAndPreciseOutputIsBounded) {
    // Only the plain functions are run, because the variants are compared with them bit for bit in
    // a test above.
    for (const Form &form : kForms) {
        EXPECT_EQ(run(form.plain, Block{}), Block{}) << form.name;
        TestRandom rnd(37);
        for (const InputSet &set : kInputSets)
            for (int n = 0; n < 300; ++n)
                for (int16_t v : run(form.plain, set.make(rnd)))
                    ASSERT_TRUE(v >= -3826 && v <= 3825) << form.name << ", " << set.name;
    }
}

} // namespace
} // namespace qelt
