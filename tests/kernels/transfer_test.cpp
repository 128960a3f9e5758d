/*
 * Checks the block transfers, the coded-block pattern and the field-DCT decision in each feature
 * setting. Transfers run twice on identical fenced memory, once through the plain form and once
 * through the slot, and the two memories are then compared whole, guards included. Fixed cases add
 * hand-worked results, and a name lookup in the slot table checks which variant a feature word
 * selects. Slots have to be read after the word is forced, because forcing it rewrites them. MMX
 * state is cleared after the kernels have run.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "api/slot_table.h"
#include "core/dispatch.h"
#include "kernels/transfer/cbp.h"
#include "kernels/transfer/transfer.h"
#include "qelt.h"
#include "support/compared_slots.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::for_each_setting;
using test::init_forced;
using test::Setting;
using test::TestRandom;

// One block in the middle of three pages, laid against the lower or the
// upper inaccessible page so that a read or write past that end of the
// block faults; the bytes next to the block serve as write guards.
class FencedBlock {
public:
    // Width in bytes of the guard on a side of the block that does not touch an inaccessible page.
    static constexpr int kGuard = 64;

    FencedBlock() : page_(size_t(sysconf(_SC_PAGESIZE))) {
        void *m = mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // The ASSERT macros return from the function and cannot be used in a constructor, hence
        // EXPECT.
        EXPECT_NE(m, MAP_FAILED);
        map_ = static_cast<uint8_t *>(m);
        // Only the middle page stays accessible. Protection works on whole pages, so a block can
        // be tight against one fence at a time, which is why callers lay it both low and high.
        mprotect(map_, page_, PROT_NONE);
        mprotect(map_ + 2 * page_, page_, PROT_NONE);
    }
    ~FencedBlock() { munmap(map_, 3 * page_); }
    // The destructor unmaps the pages, so a copy would unmap them a second time.
    FencedBlock(const FencedBlock &) = delete;
    FencedBlock &operator=(const FencedBlock &) = delete;

    // Lays rows of width bytes at stride; returns the start of row 0.
    uint8_t *lay(int rows, int width, int stride, bool high) {
        rows_ = rows, width_ = width, stride_ = stride;
        // From the first to the last byte of the block, without padding after the last row: 8 rows
        // of 8 bytes at stride 16 span 7 * 16 + 8 = 120. In a page of 4096 bytes the high position
        // then starts at 3976.
        const ptrdiff_t extent = ptrdiff_t(rows - 1) * std::abs(stride) + width;
        lo_ = high ? ptrdiff_t(page_) - extent : 0;
        // With a negative stride row 0 has the highest address, so the start moves up by rows - 1
        // strides and the later rows run down to lo_.
        return mid() + lo_ + (stride < 0 ? ptrdiff_t(rows - 1) * -stride : 0);
    }
    uint8_t *row0() { return mid() + lo_ + (stride_ < 0 ? ptrdiff_t(rows_ - 1) * -stride_ : 0); }

    // The block with its guards, within the middle page.
    ptrdiff_t window_begin() const { return std::max<ptrdiff_t>(0, lo_ - kGuard); }
    // Clipped at the page end, as the start is clipped at 0, so touching the window never faults.
    // The 120-byte block laid high gets the window 3912 to 4096, with a guard below it and the
    // fence above.
    ptrdiff_t window_end() const {
        ptrdiff_t hi = lo_ + ptrdiff_t(rows_ - 1) * std::abs(stride_) + width_;
        return std::min<ptrdiff_t>(ptrdiff_t(page_), hi + kGuard);
    }
    uint8_t *window() { return mid() + window_begin(); }
    size_t window_size() const { return size_t(window_end() - window_begin()); }

    // Tells block bytes from guards and from the gaps between rows. At stride 17 and width 8,
    // offset 20 from the block start is row 1, column 3, and offset 10 is in a gap. It needs
    // |stride| to be at least width, or rows would overlap.
    bool in_block(ptrdiff_t window_offset) const {
        ptrdiff_t at = window_begin() + window_offset - lo_;
        // Needed because C++ division truncates toward zero: -1 / 16 is 0, so a byte just below
        // the block would otherwise count as part of row 0.
        if (at < 0) return false;
        ptrdiff_t step = std::abs(stride_);
        return at / step < rows_ && at % step < width_;
    }

private:
    uint8_t *mid() { return map_ + page_; }
    size_t page_;
    uint8_t *map_ = nullptr;
    int rows_ = 0, width_ = 0, stride_ = 0;
    ptrdiff_t lo_ = 0;
};

// The blocks of one transfer call: a coefficient block and three pixel
// blocks (destination or current, source or first reference, second
// reference), each fenced.
struct Blocks {
    static constexpr int kCount = 4;
    FencedBlock block[kCount];
    int16_t *coef = nullptr;
    uint8_t *px[3] = {};
    int stride = 0;

    void lay(int s, bool high) {
        stride = s;
        // Eight rows of 16 bytes at stride 16 leave no gaps, so the 64 coefficients are
        // contiguous. Their 128 bytes start at a multiple of 16 in both positions, as aligned SSE2
        // access requires, while s applies to the pixels alone.
        coef = reinterpret_cast<int16_t *>(block[0].lay(8, 16, 16, high));
        for (int i = 0; i < 3; ++i) px[i] = block[i + 1].lay(8, 8, s, high);
    }
};

// Fills every window: coefficients as 16-bit values, pixels as bytes.
using Fill = void (*)(Blocks &, TestRandom &);

void fill_random(Blocks &b, TestRandom &rng) {
    // The whole window is filled, so the guards hold varied bytes and a stray write is unlikely to
    // match what was there.
    for (FencedBlock &f : b.block) rng.fill(f.window(), f.window_size());
}

template <size_t N> void fill_from(Blocks &b, TestRandom &rng, const int16_t (&coefs)[N], const uint8_t *pixels,
                                   size_t pixel_count) {
    // Random bytes go in first for the guards and row gaps; the loops below then overwrite just
    // the block bytes with picks from the two lists.
    fill_random(b, rng);
    for (int i = 0; i < 64; ++i) b.coef[i] = coefs[rng.next() % N];
    for (uint8_t *p : b.px)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) p[ptrdiff_t(y) * b.stride + x] = pixels[rng.next() % pixel_count];
}

void fill_extremes(Blocks &b, TestRandom &rng) {
    // 32512 is 32767 - 255, the largest coefficient to which a pixel of 255 can be added without
    // leaving 16 bits.
    static const int16_t coefs[] = {-32768, -32767, -256, -255, -1, 0, 1, 255, 256, 32512, 32767};
    static const uint8_t pixels[] = {0, 1, 254, 255};
    fill_from(b, rng, coefs, pixels, sizeof pixels);
}

// Residual-sized coefficients on saturated pixels.
void fill_residuals(Blocks &b, TestRandom &rng) {
    static const int16_t coefs[] = {-511, -256, -255, -1, 0, 1, 255, 256, 511};
    static const uint8_t pixels[] = {0, 255};
    fill_from(b, rng, coefs, pixels, sizeof pixels);
}

// Adapts one transfer to a common call on Blocks. The lambdas capture nothing, so they convert to
// plain function pointers.
struct Kernel {
    const char *name;
    void (*call)(Blocks &, bool use_slot);
    int16_t max_coef; // inputs above it are outside what callers pass
};

// Both forms must have the same type Fn, so a row that pairs a slot with a plain form of another
// signature does not compile. The slot is read when the row's lambda runs and so follows the
// forced word.
template <class Fn> Fn pick(Fn slot, Fn plain, bool use_slot) { return use_slot ? slot : plain; }

// transfer_16to8add is limited to 32512 because the forms part above it: 255 + 32767 wraps to a
// negative number and stores 0 in the plain form, while the SIMD forms saturate and store 255.
const Kernel kKernels[] = {
    {"transfer_8to16",
     [](Blocks &b, bool s) { pick(transfer_8to16, transfer_8to16_c, s)(b.coef, b.px[1], b.stride); }, 32767},
    {"transfer_16to8",
     [](Blocks &b, bool s) { pick(transfer_16to8, transfer_16to8_c, s)(b.px[0], b.coef, b.stride); }, 32767},
    {"transfer_8to8", [](Blocks &b, bool s) { pick(transfer_8to8, transfer_8to8_c, s)(b.px[0], b.px[1], b.stride); },
     32767},
    {"transfer_8to4", [](Blocks &b, bool s) { pick(transfer_8to4, transfer_8to4_c, s)(b.px[0], b.px[1], b.stride); },
     32767},
    {"transfer_16to8add",
     [](Blocks &b, bool s) { pick(transfer_16to8add, transfer_16to8add_c, s)(b.px[0], b.coef, b.stride); }, 32512},
    {"transfer_8to16sub",
     [](Blocks &b, bool s) {
         pick(transfer_8to16sub, transfer_8to16sub_c, s)(b.coef, b.px[0], b.px[1], b.stride);
     },
     32767},
    {"transfer_8to16diff",
     [](Blocks &b, bool s) {
         pick(transfer_8to16diff, transfer_8to16diff_c, s)(b.coef, b.px[0], b.px[1], b.stride);
     },
     32767},
    {"transfer_8to16sub2",
     [](Blocks &b, bool s) {
         pick(transfer_8to16sub2, transfer_8to16sub2_c, s)(b.coef, b.px[0], b.px[1], b.px[2], b.stride);
     },
     32767},
    {"transfer_8to16diff2",
     [](Blocks &b, bool s) {
         pick(transfer_8to16diff2, transfer_8to16diff2_c, s)(b.coef, b.px[0], b.px[1], b.px[2], b.stride);
     },
     32767},
};
[[maybe_unused]] const bool kCompared = test::compare_rows(kKernels, &Kernel::name);

// 8 packs the rows without gaps, 17 puts successive rows at different alignments, and the negative
// strides walk upwards through memory.
const int kStrides[] = {8, 16, 17, 32, -8, -16, -17};

// Every variant in every setting writes what the plain form writes, and
// neither reads or writes past its blocks.
TEST(Transfers, EveryVariantMatchesThePlainFormWithinItsBlocks) {
    // Repeated entries are extra rounds: the generator moves on, so each round gets other data.
    const Fill fills[] = {fill_random, fill_random, fill_random, fill_extremes, fill_extremes, fill_residuals};
    Blocks plain, simd;
    std::vector<uint8_t> before[Blocks::kCount];
    for_each_setting([&](const Setting &setting) {
        // Seeded anew in each setting, so all settings see the same sequence of inputs and a
        // failure in one can be compared with the others.
        TestRandom rng(0x7125);
        for (const Kernel &k : kKernels)
            for (int stride : kStrides)
                for (bool high : {false, true})
                    for (Fill fill : fills) {
                        // Both sets get the same layout, so their windows have equal size and an
                        // offset means the same byte in each.
                        plain.lay(stride, high);
                        simd.lay(stride, high);
                        fill(plain, rng);
                        // Cut before the snapshot and the copy are taken, so that both runs start
                        // from the limited values.
                        for (int i = 0; i < 64; ++i) plain.coef[i] = std::min(plain.coef[i], k.max_coef);
                        for (int i = 0; i < Blocks::kCount; ++i) {
                            FencedBlock &f = plain.block[i];
                            // The snapshot is taken for the source blocks as well, since a kernel
                            // might write outside any of the four.
                            before[i].assign(f.window(), f.window() + f.window_size());
                            std::memcpy(simd.block[i].window(), f.window(), f.window_size());
                        }
                        k.call(plain, false);
                        k.call(simd, true);
                        clear_mmx_state();
                        for (int i = 0; i < Blocks::kCount; ++i) {
                            FencedBlock &p = plain.block[i], &s = simd.block[i];
                            // Comparing whole windows covers destinations, sources, row gaps and
                            // guards at once. A transfer that is meant to change the current
                            // block, such as transfer_8to16sub, has to change it in the same way
                            // in both forms.
                            ASSERT_EQ(0, std::memcmp(p.window(), s.window(), p.window_size()))
                                << k.name << " in " << setting.name << ", stride " << stride << ", block " << i;
                            for (size_t j = 0; j < p.window_size(); ++j) {
                                // Bytes inside a block may change, so just the rest is held
                                // against the snapshot. The windows are already known to be equal,
                                // so checking the plain one settles it for the SIMD one too.
                                if (p.in_block(ptrdiff_t(j))) continue;
                                ASSERT_EQ(p.window()[j], before[i][j])
                                    << k.name << " wrote outside block " << i << ", stride " << stride;
                            }
                        }
                    }
    });
}

// The fixed cases run through the slot in every setting.
TEST(Transfers, FixedCases) {
    for_each_setting([](const Setting &setting) {
        SCOPED_TRACE(setting.name);
        // Taken from the slot itself, because the setting decides which form runs and the two give
        // different results for 255 + 32767 below.
        const bool plain = transfer_16to8add == transfer_16to8add_c;
        alignas(16) int16_t coef[64];
        uint8_t dst[8 * 8], cur[8 * 8], ref1[8 * 8], ref2[8 * 8];

        struct Clamp {
            int16_t value;
            uint8_t stored;
        };
        for (Clamp c : {Clamp{-32768, 0}, {-1, 0}, {0, 0}, {255, 255}, {256, 255}, {32767, 255}}) {
            std::fill(coef, coef + 64, c.value);
            transfer_16to8(dst, coef, 8);
            clear_mmx_state();
            EXPECT_EQ(dst[27], c.stored) << c.value;
        }

        struct Add {
            uint8_t dst;
            int16_t src;
            uint8_t plain, simd;
        };
        for (Add a : {Add{200, 100, 255, 255}, {10, -20, 0, 0}, {255, 32767, 0, 255}, {0, -32768, 0, 0}}) {
            // All 64 positions hold the same pair, so looking at the last pixel also shows that
            // the final row and column were processed.
            std::fill(dst, dst + 64, a.dst);
            std::fill(coef, coef + 64, a.src);
            transfer_16to8add(dst, coef, 8);
            clear_mmx_state();
            EXPECT_EQ(dst[63], plain ? a.plain : a.simd) << int(a.dst) << " + " << a.src;
        }

        // sub leaves the reference in the current block, diff leaves it as it was.
        for (int i = 0; i < 64; ++i) cur[i] = uint8_t(i * 7), ref1[i] = uint8_t(255 - i * 3);
        transfer_8to16diff(coef, cur, ref1, 8);
        clear_mmx_state();
        // At i = 63 the current pixel is 441 % 256 = 185 and the reference is 255 - 189 = 66, so
        // the difference is 119; other positions give negative differences, such as -255 at i = 0.
        for (int i = 0; i < 64; ++i) ASSERT_EQ(coef[i], i * 7 % 256 - (255 - i * 3)) << i;
        EXPECT_EQ(cur[9], 63);
        std::fill(coef, coef + 64, 0);
        transfer_8to16sub(coef, cur, ref1, 8);
        clear_mmx_state();
        EXPECT_EQ(coef[63], 63 * 7 % 256 - (255 - 63 * 3));
        EXPECT_EQ(0, std::memcmp(cur, ref1, 64));

        // The mean rounds half up; a second call finds the mean in place.
        std::fill(cur, cur + 64, 0);
        std::fill(ref1, ref1 + 64, 0);
        std::fill(ref2, ref2 + 64, 1);
        // The mean of 0 and 1 is (0 + 1 + 1) / 2 = 1. The difference is then 0 - 1 = -1, and the
        // mean replaces the current pixel.
        transfer_8to16sub2(coef, cur, ref1, ref2, 8);
        clear_mmx_state();
        EXPECT_EQ(coef[0], -1);
        EXPECT_EQ(cur[63], 1);
        transfer_8to16sub2(coef, cur, ref1, ref2, 8);
        transfer_8to16diff2(coef, cur, ref1, ref2, 8);
        clear_mmx_state();
        EXPECT_TRUE(std::all_of(coef, coef + 64, [](int16_t v) { return v == 0; }));

        std::fill(dst, dst + 64, 0xEE);
        std::fill(cur, cur + 64, 0x11);
        transfer_8to4(dst, cur, 8);
        clear_mmx_state();
        // The transfer copies four rows of eight, so index 31 is the last byte written and 32 the
        // first that must keep 0xEE.
        EXPECT_EQ(dst[31], 0x11);
        EXPECT_TRUE(std::all_of(dst + 32, dst + 64, [](uint8_t v) { return v == 0xEE; }));

        uint8_t ramp[256];
        for (int i = 0; i < 256; ++i) ramp[i] = uint8_t(i);
        // At stride 32 the last value read is 7 * 32 + 7 = 231. Values above 127 have to arrive
        // positive, so a sign extension in place of a zero extension would fail here.
        transfer_8to16(coef, ramp, 32);
        clear_mmx_state();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(coef[8 * y + x], 32 * y + x);
    });
}

// Finds the row by name and loads what the slot holds at this moment, in the erased form that lets
// kernels of different signatures share a table of cases. An unknown name is reported as a failure
// and gives a null result.
Erased slot_value(const char *name) {
    for (const SlotRow &row : slot_table())
        if (!std::strcmp(row.name, name)) return row.load(row.slot);
    ADD_FAILURE() << "no slot " << name;
    return nullptr;
}

TEST(TransferSlots, VariantsByFeatureWord) {
    struct Case {
        uint32_t word;
        const char *slot;
        Erased expected;
    };
    // Variants are chosen slot by slot, so one word can mix them: under 0x3F transfer_8to8 takes
    // the 3DNow!-extension form while the others listed take SSE2. Unlike the quantisers, some
    // transfers use that form under 0x30, without the MMX bit. A slot with no form for the word
    // stays plain, as transfer_8to16diff2 does under 0x01.
    const Case cases[] = {
        {0x30, "transfer_8to16", erase(transfer_8to16_3dnowe)},
        {0x30, "transfer_16to8add", erase(transfer_16to8add_3dnowe)},
        {0x30, "transfer_8to16sub2", erase(transfer_8to16sub2_c)},
        {0x30, "calc_cbp", erase(calc_cbp_c)},
        {0x31, "transfer_8to16sub2", erase(transfer_8to16sub2_mmx)},
        {0x01, "transfer_8to16diff2", erase(transfer_8to16diff2_c)},
        {0x01, "mb_field_dct_decide", erase(mb_field_dct_decide_mmx)},
        {0x03, "transfer_8to16sub2", erase(transfer_8to16sub2_mmxext)},
        {0x03, "calc_cbp", erase(calc_cbp_mmx)},
        {0x22, "transfer_8to16sub2", erase(transfer_8to16sub2_3dnowe)},
        {0x22, "calc_cbp", erase(calc_cbp_3dnowe)},
        {0x03, "transfer_8to16diff2", erase(transfer_8to16diff2_mmxext)},
        {0x3F, "transfer_8to16diff2", erase(transfer_8to16diff2_sse2)},
        {0x3F, "calc_cbp", erase(calc_cbp_sse2)},
        {0x3F, "transfer_8to8", erase(transfer_8to8_3dnowe)},
        {0x08, "calc_cbp", erase(calc_cbp_sse2)},
        {0x08, "transfer_8to8", erase(transfer_8to8_c)},
        {0x22, "transfer_8to16sub", erase(transfer_8to16sub_3dnowe)},
        {0x3F, "transfer_8to16sub", erase(transfer_8to16sub_sse2)},
        {0x3F, "transfer_16to8add", erase(transfer_16to8add_sse2)},
        {0x08, "transfer_8to16", erase(transfer_8to16_sse2)},
        {0x22, "transfer_16to8", erase(transfer_16to8_3dnowe)},
        {0x09, "transfer_16to8", erase(transfer_16to8_sse2)},
        {0x3F, "transfer_8to16diff", erase(transfer_8to16diff_sse2)},
        {0x3F, "transfer_8to16sub2", erase(transfer_8to16sub2_sse2)},
        {0x08, "transfer_8to16diff2", erase(transfer_8to16diff2_sse2)},
    };
    for (const Case &c : cases) {
        init_forced(c.word);
        EXPECT_EQ(slot_value(c.slot), c.expected) << c.slot << " under 0x" << std::hex << c.word;
    }
    // The slots are shared by the whole process, so the last case must not stay in force for later
    // tests.
    init_forced(0);
}

// Coded-block pattern.

uint32_t single_bit(int block) { return 1u << (5 - block); }

[[maybe_unused]] const bool kComparedPatterns = test::compare_slots({"calc_cbp", "mb_field_dct_decide"});

TEST(CodedBlockPattern, EveryVariantOnSingleCoefficients) {
    FencedBlock fence;
    for_each_setting([&](const Setting &setting) {
        for (bool high : {false, true}) {
            // A single row of 768 bytes, six blocks of 64 coefficients, lies against a fence, so a
            // variant that reads past either end faults.
            auto *coeff = reinterpret_cast<int16_t *>(fence.lay(1, 6 * 128, 6 * 128, high));
            std::fill(coeff, coeff + 6 * 64, 0);
            // 0x100 has a zero low byte and 1 a zero high byte, so a test of half the word would
            // miss one of them; -32768 has nothing but the sign bit set.
            for (int16_t v : {int16_t(1), int16_t(-1), int16_t(0x100), int16_t(-32768), int16_t(32767)})
                for (int at = 0; at < 6 * 64; ++at) {
                    coeff[at] = v;
                    // Index 0 of a block is its DC and does not count. Position 130 is index 2 of
                    // block 2 and so expects 1 << 3 = 8, while position 128 expects 0.
                    uint32_t want = at % 64 ? single_bit(at / 64) : 0;
                    ASSERT_EQ(calc_cbp(coeff), want) << setting.name << ", value " << v << " at " << at;
                    ASSERT_EQ(calc_cbp_loop(coeff), want) << "loop form, value " << v << " at " << at;
                    // Put back to zero so that the next position is again the single nonzero
                    // coefficient.
                    coeff[at] = 0;
                }
            // Only DC coefficients.
            for (int k = 0; k < 6; ++k) coeff[64 * k] = int16_t(-1 - k);
            EXPECT_EQ(calc_cbp(coeff), 0u) << setting.name;
        }
        clear_mmx_state();
    });
}

TEST(CodedBlockPattern, EveryVariantOnSparseBlocks) {
    alignas(16) int16_t coeff[6 * 64];
    for_each_setting([&](const Setting &setting) {
        TestRandom rng(99);
        for (int trial = 0; trial < 200; ++trial) {
            std::fill(coeff, coeff + 6 * 64, 0);
            // Positions may coincide or fall on a DC, and a drawn value may be 0, so the pattern
            // is compared with the plain form instead of being predicted.
            for (int n = rng.range(0, 6); n > 0; --n) coeff[rng.range(0, 6 * 64 - 1)] = int16_t(rng.next());
            ASSERT_EQ(calc_cbp(coeff), calc_cbp_c(coeff)) << setting.name << ", trial " << trial;
        }
        clear_mmx_state();
    });
}

// Field-DCT decision.

using Luma = int16_t[4 * 64];

// Stores one sample, turning macroblock coordinates into the block order: top left, top right,
// bottom left, bottom right. For y = 9 and x = 10 that is block 3, row 1, column 2, index 192 + 8
// + 2 = 202.
void set_line(Luma &luma, int y, int x, int value) {
    luma[64 * (2 * (y / 8) + x / 8) + 8 * (y % 8) + x % 8] = int16_t(value);
}

// Calls value in raster order, once per sample, which keeps the results repeatable when value
// draws random numbers.
template <class F> void fill_luma(Luma &luma, F value) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) set_line(luma, y, x, value(y, x));
}

TEST(FieldDctDecision, FixedCases) {
    struct Case {
        const char *name;
        int (*value)(int y, int x);
        int expected;
    };
    // The boundary cases use one sample near the top or bottom edge. It differs from two adjacent
    // lines but has a single neighbour two lines away, so 350 gives a frame sum of 700 against a
    // field sum of 350, exactly the needed excess, and 349 gives 698 against 349, one short.
    const Case cases[] = {
        {"lines alternating 0 and 100", [](int y, int) { return y % 2 * 100; }, 1},
        {"vertical ramp", [](int y, int) { return 10 * y; }, 0},
        {"frame exactly field + 350", [](int y, int x) { return y == 1 && x == 0 ? 350 : 0; }, 1},
        {"frame field + 349", [](int y, int x) { return y == 1 && x == 0 ? 349 : 0; }, 0},
        {"frame exactly field + 350, negative", [](int y, int x) { return y == 14 && x == 15 ? -350 : 0; }, 1},
        {"uniform", [](int, int) { return 7; }, 0},
        {"extreme alternation", [](int y, int) { return y % 2 ? 255 : -255; }, 1},
    };
    alignas(16) Luma luma;
    for_each_setting([&](const Setting &setting) {
        for (const Case &c : cases) {
            fill_luma(luma, c.value);
            EXPECT_EQ(mb_field_dct_decide(luma), c.expected) << c.name << " in " << setting.name;
        }
        clear_mmx_state();
    });
}

TEST(FieldDctDecision, EveryVariantOnSamplesAndResiduals) {
    alignas(16) Luma luma;
    for_each_setting([&](const Setting &setting) {
        TestRandom rng(5);
        int fields = 0;
        for (int trial = 0; trial < 300; ++trial) {
            // Noise, with alternating lines of another level on odd trials.
            const int lo = trial % 3 ? -255 : 0, amp = rng.range(0, 255);
            fill_luma(luma, [&](int y, int) {
                // Dividing by 4 keeps the noise small enough for the line offset amp to tip the
                // decision; the clamp brings the sum back into the range of the trial.
                return std::clamp(rng.range(lo, 255) / 4 + (trial % 2) * (y % 2) * amp, lo, 255);
            });
            int got = mb_field_dct_decide(luma);
            fields += got;
            ASSERT_EQ(got, mb_field_dct_decide_c(luma)) << setting.name << ", trial " << trial;
        }
        // Both answers have to occur more than 30 times in the 300 trials, or a variant that
        // returned a constant could pass unnoticed.
        EXPECT_GT(fields, 30);
        EXPECT_LT(fields, 270);
        clear_mmx_state();
    });
}

} // namespace
} // namespace qelt
