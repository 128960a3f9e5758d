/*
 * Holds each interpolation and averaging kernel to its plain C form, to hand-computed samples and
 * to the table of functions that forced feature words should select. A table describes the kernels
 * by runner, output size and source footprint, so the same loops can drive kernels with different
 * signatures. The runners read the dispatch slot at the time of the call, so whichever setting is
 * active decides the code under test. The buffer tests give the plain form and the slot the same
 * starting destination, place the blocks against inaccessible pages and then compare whole
 * buffers, which also reveals stray writes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "core/dispatch.h"
#include "kernels/interp/interp.h"
#include "qelt.h"
#include "support/compared_slots.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using namespace test;

// The 8x8 copy in the interpolation kernels' signature.
void interp_copy_plain(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t) {
    // Copies row by row because the bytes between the rows don't belong to the block. The last
    // parameter, the rounding, has no effect on a copy and is there only to match the kernels'
    // type.
    for (int y = 0; y < 8; ++y) std::memcpy(dst + y * stride, src + y * stride, 8);
}

// A kernel behind its slot or in its plain form, with uniform arguments:
// up to four sources and, for interp_avg2, a height.
using Runner = void (*)(bool plain, uint8_t *dst, const uint8_t *const *src, int stride, int rounding, int height);

// Slot is the address of the dispatch variable and is read on each call, so a runner follows the
// current setting. Plain is a function fixed at compile time.
template <InterpFn *Slot, InterpFn Plain>
void run_interp(bool plain, uint8_t *dst, const uint8_t *const *src, int stride, int rounding, int) {
    (plain ? Plain : *Slot)(dst, src[0], stride, rounding);
}

// Both chroma blocks, the V block 8 samples right of the U block.
template <InterpUvFn *Slot, InterpUvFn Plain>
void run_uv(bool plain, uint8_t *dst, const uint8_t *const *src, int stride, int rounding, int) {
    (plain ? Plain : *Slot)(dst, dst + 8, src[0], src[0] + 8, stride, rounding);
}

// The one runner that passes the height on. The variant test recognises the kernel by this
// function's address in order to try other heights.
void run_avg2(bool plain, uint8_t *dst, const uint8_t *const *src, int stride, int rounding, int height) {
    (plain ? interp_avg2_c : interp_avg2)(dst, src[0], src[1], stride, rounding, height);
}

void run_avg4(bool plain, uint8_t *dst, const uint8_t *const *src, int stride, int rounding, int) {
    (plain ? interp_avg4_c : interp_avg4)(dst, src[0], src[1], src[2], src[3], stride, rounding);
}

struct Kernel {
    const char *name;
    Runner run;
    // The table's footprint holds for this height; the variant test adjusts the source rows when
    // it runs another one.
    int rows;    // destination rows (interp_avg2: its default height)
    // Also the number of pointers a runner may read: entries of src beyond it may be unset.
    int sources; // source blocks
    // Source footprint relative to the source pointer.
    int row0, src_rows, col0, src_cols;
    // Left out by the 8-wide kernels. The chroma kernels give 16, since U and V lie side by side
    // as one 16-wide block.
    int cols = 8; // destination columns
};

// The footprint states exactly which samples a kernel may read, and the fenced tests place the
// inaccessible pages by it. interp_h reads 9 columns for 8 results, the hv kernels one more row as
// well, and the six-tap filters 13 positions from -2 to 10. A footprint given too large would hide
// an overread.
const Kernel kKernels[] = {
    {"interp_h", run_interp<&interp_h, interp_h_c>, 8, 1, 0, 8, 0, 9},
    {"interp_v", run_interp<&interp_v, interp_v_c>, 8, 1, 0, 9, 0, 8},
    {"interp_hv", run_interp<&interp_hv, interp_hv_c>, 8, 1, 0, 9, 0, 9},
    {"interpfield_h", run_interp<&interpfield_h, interpfield_h_c>, 4, 1, 0, 4, 0, 9},
    {"interpfield_v", run_interp<&interpfield_v, interpfield_v_c>, 4, 1, 0, 5, 0, 8},
    {"interpfield_hv", run_interp<&interpfield_hv, interpfield_hv_c>, 4, 1, 0, 5, 0, 9},
    {"interp_copy_add", run_interp<&interp_copy_add, interp_copy_add_c>, 8, 1, 0, 8, 0, 8},
    {"interp_h_add", run_interp<&interp_h_add, interp_h_add_c>, 8, 1, 0, 8, 0, 9},
    {"interp_v_add", run_interp<&interp_v_add, interp_v_add_c>, 8, 1, 0, 9, 0, 8},
    {"interp_hv_add", run_interp<&interp_hv_add, interp_hv_add_c>, 8, 1, 0, 9, 0, 9},
    {"interp_avg2", run_avg2, 8, 2, 0, 8, 0, 8},
    {"interp_avg4", run_avg4, 8, 4, 0, 8, 0, 8},
    {"interp_6tap_h", run_interp<&interp_6tap_h, interp_6tap_h_c>, 8, 1, 0, 8, -2, 13},
    {"interp_6tap_v", run_interp<&interp_6tap_v, interp_6tap_v_c>, 8, 1, -2, 13, 0, 8},
    {"interp16_copy", run_interp<&interp16_copy, interp16_copy_c>, 16, 1, 0, 16, 0, 16, 16},
    {"interp16_h", run_interp<&interp16_h, interp16_h_c>, 16, 1, 0, 16, 0, 17, 16},
    {"interp16_v", run_interp<&interp16_v, interp16_v_c>, 16, 1, 0, 17, 0, 16, 16},
    {"interp16_hv", run_interp<&interp16_hv, interp16_hv_c>, 16, 1, 0, 17, 0, 17, 16},
    {"interp16_copy_add", run_interp<&interp16_copy_add, interp16_copy_add_c>, 16, 1, 0, 16, 0, 16, 16},
    {"interp16_h_add", run_interp<&interp16_h_add, interp16_h_add_c>, 16, 1, 0, 16, 0, 17, 16},
    {"interp16_v_add", run_interp<&interp16_v_add, interp16_v_add_c>, 16, 1, 0, 17, 0, 16, 16},
    {"interp16_hv_add", run_interp<&interp16_hv_add, interp16_hv_add_c>, 16, 1, 0, 17, 0, 17, 16},
    {"interp_uv_copy", run_uv<&interp_uv_copy, interp_uv_copy_c>, 8, 1, 0, 8, 0, 16, 16},
    {"interp_uv_h", run_uv<&interp_uv_h, interp_uv_h_c>, 8, 1, 0, 8, 0, 17, 16},
    {"interp_uv_v", run_uv<&interp_uv_v, interp_uv_v_c>, 8, 1, 0, 9, 0, 16, 16},
    {"interp_uv_hv", run_uv<&interp_uv_hv, interp_uv_hv_c>, 8, 1, 0, 9, 0, 17, 16},
    {"interp_uv_copy_add", run_uv<&interp_uv_copy_add, interp_uv_copy_add_c>, 8, 1, 0, 8, 0, 16, 16},
    {"interp_uv_h_add", run_uv<&interp_uv_h_add, interp_uv_h_add_c>, 8, 1, 0, 8, 0, 17, 16},
    {"interp_uv_v_add", run_uv<&interp_uv_v_add, interp_uv_v_add_c>, 8, 1, 0, 9, 0, 16, 16},
    {"interp_uv_hv_add", run_uv<&interp_uv_hv_add, interp_uv_hv_add_c>, 8, 1, 0, 9, 0, 17, 16},
};
[[maybe_unused]] const bool kCompared = compare_rows(kKernels, &Kernel::name);

const Kernel &kernel(const char *name) {
    for (const Kernel &k : kKernels)
        if (!std::strcmp(k.name, name)) return k;
    // A misspelt name in a case ends its test with an exception instead of quietly running some
    // other kernel.
    throw std::invalid_argument(name);
}

// A 24x24 source around the block pointer (offset 2 rows and 2 columns, for
// the six-tap filter) and a 16x16 destination, stride 24.
struct Fixture {
    // Coordinates -2 to 21 around the block pointer fit in 24 samples, which covers both the 17
    // columns of the 16-wide kernels and the filters' start at -2.
    static constexpr int kStride = 24;
    std::array<std::array<uint8_t, 24 * 24>, 4> src{};
    // Only 16 of the 24 columns can be written by a kernel; the rest show whether a row was
    // overrun.
    std::array<uint8_t, 16 * 24> dst{};

    // Source sample (x, y) relative to the block pointer is f(x, y).
    template <class F> void set_sources(F f) {
        // The offset of 2 maps (-2, -2) to index 0, (0, 0) to index 50 and (21, 21) to the last
        // index, 575.
        for (auto &s : src)
            for (int y = -2; y < 22; ++y)
                for (int x = -2; x < 22; ++x) s[(y + 2) * kStride + x + 2] = uint8_t(f(x, y));
    }
    // Runs the slot and returns the destination.
    std::array<uint8_t, 16 * 24> run(const Kernel &k, int rounding) {
        const uint8_t *p[4];
        // Sets all four pointers to sample (0, 0), index 50 of each source, even for kernels that
        // read fewer.
        for (int i = 0; i < 4; ++i) p[i] = src[i].data() + 2 * kStride + 2;
        k.run(false, dst.data(), p, kStride, rounding, 8);
        // Returns a copy, and the member keeps the result too. A second run on the same fixture
        // starts from it, which matters for the kernels that average into their destination.
        return dst;
    }
};

TEST(Interp, WorkedValuesInEverySetting) {
    struct Case {
        const char *what;
        const char *kernel;
        int rounding;
        int (*source)(int x, int y); // null: flat sources of the values below
        // Values left out are zero, so {1} fills the first source with ones and the other three
        // with zeros.
        std::array<uint8_t, 4> flat;
        uint8_t dst_before;
        uint8_t expected; // every destination sample
    };
    const auto alternating = [](int x, int) { return 1 + (x & 1); };     // a = 1, b = 2
    const auto alternating_down = [](int, int y) { return 1 + (y & 1); }; // a = 1, c = 2
    const auto checker = [](int x, int y) { return 1 + ((x + y) & 1); }; // a + b + c + d = 6
    // The expectations agree with (a + b + 1 - rounding) >> 1 for two samples, where 1 and 2 give
    // 2 or 1, and with (sum + 2 - rounding) >> 2 for four, where 6 gives 2 or 1 and 1, 1, 0, 0
    // gives 1 or 0. The add kernels then average with the destination and round up whatever the
    // flag says: 1 into 2 gives 2, 1 into 0 gives 1.
    const Case cases[] = {
        {"1 and 2", "interp_h", 0, alternating, {}, 0, 2},
        {"1 and 2", "interp_h", 1, alternating, {}, 0, 1},
        {"1 and 2", "interpfield_h", 1, alternating, {}, 0, 1},
        {"1 and 2 down", "interp_v", 0, alternating_down, {}, 0, 2},
        {"1 and 2 down", "interp_v", 1, alternating_down, {}, 0, 1},
        {"sum 6", "interp_hv", 0, checker, {}, 0, 2},
        {"sum 6", "interp_hv", 1, checker, {}, 0, 1},
        {"sum 6", "interpfield_hv", 1, checker, {}, 0, 1},
        {"sum 6 into 0", "interp_hv_add", 1, checker, {}, 0, 1},
        {"ones into 0", "interp_hv_add", 0, nullptr, {1}, 0, 1},
        {"ones into 0", "interp_hv_add", 1, nullptr, {1}, 0, 1},
        {"1 into 2", "interp_copy_add", 1, nullptr, {1}, 2, 2},
        {"1 and 2 into 0", "interp_h_add", 1, alternating, {}, 0, 1},
        {"1 and 2 into 0", "interp_v_add", 0, alternating_down, {}, 0, 1},
        {"1 and 2", "interp_avg2", 0, nullptr, {1, 2}, 0, 2},
        {"1 and 2", "interp_avg2", 1, nullptr, {1, 2}, 0, 1},
        {"1, 1, 0, 0", "interp_avg4", 0, nullptr, {1, 1, 0, 0}, 0, 1},
        {"1, 1, 0, 0", "interp_avg4", 1, nullptr, {1, 1, 0, 0}, 0, 0},
        {"1 and 2", "interp16_h", 1, alternating, {}, 0, 1},
        {"1 and 2 down", "interp16_v", 0, alternating_down, {}, 0, 2},
        {"sum 6", "interp16_hv", 0, checker, {}, 0, 2},
        {"sum 6", "interp16_hv", 1, checker, {}, 0, 1},
        {"sum 6 into 0", "interp16_hv_add", 1, checker, {}, 0, 1},
        {"1 into 2", "interp16_copy_add", 0, nullptr, {1}, 2, 2},
        {"1 and 2 into 0", "interp16_v_add", 0, alternating_down, {}, 0, 1},
        {"sum 6", "interp_uv_hv", 1, checker, {}, 0, 1},
        {"1 and 2", "interp_uv_h", 0, alternating, {}, 0, 2},
        {"1 into 2", "interp_uv_copy_add", 1, nullptr, {1}, 2, 2},
    };
    for_each_variant_setting([&](const Setting &s) {
        for (const Case &c : cases) {
            Fixture f;
            if (c.source) f.set_sources(c.source);
            else
                for (int i = 0; i < 4; ++i) f.src[i].fill(c.flat[i]);
            // The starting value is an input for the add kernels and the expected value of the
            // columns past the block for all of them.
            f.dst.fill(c.dst_before);
            const Kernel &k = kernel(c.kernel);
            const auto out = f.run(k, c.rounding);
            // Walks whole rows including the padding, so a kernel that writes past k.cols fails
            // here. Rows below k.rows aren't looked at.
            for (int i = 0; i < k.rows * Fixture::kStride; ++i)
                ASSERT_EQ(out[i], (i % Fixture::kStride) < k.cols ? c.expected : c.dst_before)
                    << c.kernel << " " << c.what << " rounding " << c.rounding << " in " << s.name << " at " << i;
        }
    });
}

// Flat sources give their value back from every kernel; 255 everywhere never
// wraps.
TEST(Interp, FlatBlocksKeepTheirValue) {
    for_each_variant_setting([&](const Setting &s) {
        for (const Kernel &k : kKernels)
            for (int v : {0, 1, 128, 254, 255})
                for (int rounding : {0, 1}) {
                    Fixture f;
                    f.set_sources([v](int, int) { return v; });
                    // The destination holds v as well, because the add kernels average with it,
                    // and so the padding columns can be compared with v too.
                    f.dst.fill(uint8_t(v));
                    const auto out = f.run(k, rounding);
                    for (int i = 0; i < k.rows * Fixture::kStride; ++i)
                        ASSERT_EQ(out[i], v) << k.name << " value " << v << " rounding " << rounding << " in "
                                             << s.name;
                }
    });
}

TEST(Interp, SixTapImpulse) {
    // The values fit the taps 1, -5, 20, 20, -5, 1 over 32: 255 * 20 / 32 is 159.4, 255 / 32 is
    // 8.0, and the negative taps clamp to 0. Positions 0 and 7 are out of the impulse's reach.
    // None of these results depends on the rounding flag.
    const std::array<uint8_t, 8> expected = {0, 8, 0, 159, 159, 0, 8, 0}; // impulse at 4
    for_each_variant_setting([&](const Setting &s) {
        for (int rounding : {0, 1}) {
            Fixture f;
            f.set_sources([](int x, int) { return x == 4 ? 255 : 0; });
            auto out = f.run(kernel("interp_6tap_h"), rounding);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(out[y * Fixture::kStride + x], expected[x]) << "h " << x << "," << y << " in " << s.name;
            // The fixture is used again with the first result still in its destination, which does
            // no harm because this kernel overwrites instead of averaging.
            f.set_sources([](int, int y) { return y == 4 ? 255 : 0; });
            out = f.run(kernel("interp_6tap_v"), rounding);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(out[y * Fixture::kStride + x], expected[y]) << "v " << x << "," << y << " in " << s.name;
        }
    });
}

// Every slot against its plain form, for both roundings and any avg2 height,
// with sources and destination touching inaccessible pages at either end and
// random bytes between the rows: only the destination samples may change.
TEST(Interp, EveryVariantMatchesPlainInsideItsBlocks) {
    // 21 rows hold the tallest footprint in use, the 17 source rows of the 16-wide vertical
    // kernels, at the largest stride.
    constexpr int kMaxRows = 16 + 5, kMaxStride = 40;
    // A deque builds its elements in place and doesn't move them when it grows, so the buffers
    // need not be movable.
    std::deque<FencedBuffer> src;
    for (int i = 0; i < 4; ++i) src.emplace_back(kMaxRows * kMaxStride);
    FencedBuffer dst(kMaxRows * kMaxStride);
    std::vector<uint8_t> expected(dst.size());
    TestRandom rng(17);
    for (FencedBuffer &b : src) rng.fill(b.front(), b.size());
    // The bytes around the block are random as well, so a stray write is unlikely to put back the
    // value that was already there.
    rng.fill(dst.front(), dst.size());
    for_each_variant_setting([&](const Setting &s) {
        for (const Kernel &k : kKernels)
            for (int height : k.run == run_avg2 ? std::vector<int>{8, 1, 3, 16} : std::vector<int>{k.rows})
                for (int stride : {k.cols, 16, 40})
                    for (bool at_back : {false, true})
                        for (const BlockContent &content : block_contents())
                            for (int rounding : {0, 1}) {
                                // A changed height changes the source rows by the same amount:
                                // interp_avg2 at height 16 reads 8 + 16 - 8 = 16 rows. For the
                                // other kernels height equals k.rows and the footprint stays as
                                // listed.
                                const int src_rows = k.src_rows + height - k.rows;
                                const uint8_t *p[4];
                                // Only the pointers the kernel uses are set; the rest of p stays
                                // uninitialised and must not be read by its runner.
                                for (int i = 0; i < k.sources; ++i) {
                                    uint8_t *b = src[i].block(at_back, stride, src_rows, k.src_cols, k.row0, k.col0);
                                    // Starts at row0 and col0, which are negative for the six-tap
                                    // filters. With a stride of 8 and 9 or more source columns the
                                    // rows overlap, so the first samples of a row replace the last
                                    // ones of the row before; both runs still see the same bytes.
                                    for (int y = k.row0; y < k.row0 + src_rows; ++y)
                                        for (int x = k.col0; x < k.col0 + k.src_cols; ++x)
                                            b[y * stride + x] = content.sample(i, rng);
                                    p[i] = b;
                                }
                                uint8_t *d = dst.block(at_back, stride, height, k.cols);
                                // The destination gets its own content, numbered after the last
                                // source, because the add kernels read it.
                                for (int y = 0; y < height; ++y)
                                    for (int x = 0; x < k.cols; ++x) d[y * stride + x] = content.sample(k.sources, rng);
                                // The copy is taken after the block is filled and before either
                                // run, so the plain form and the slot start from the same
                                // destination.
                                std::memcpy(expected.data(), dst.front(), dst.size());
                                // d - dst.front() is the block's offset in the fenced buffer; it
                                // puts the plain result at the same place in the copy.
                                k.run(true, expected.data() + (d - dst.front()), p, stride, rounding, height);
                                k.run(false, d, p, stride, rounding, height);
                                // Comparing the whole buffer covers the block, the gaps between
                                // rows and everything before and after it in one step.
                                ASSERT_EQ(0, std::memcmp(expected.data(), dst.front(), dst.size()))
                                    << k.name << " in " << s.name << ", height " << height << ", stride " << stride
                                    << (at_back ? ", back, " : ", front, ") << content.name << ", rounding "
                                    << rounding;
                            }
    });
}

// The plane kernel against its plain form over widths with and without an
// 8-sample tail, with the source footprint (one column and one row beyond
// the area) and the destinations against inaccessible pages.
[[maybe_unused]] const bool kComparedPlanes = compare_slots({"interp_halfpel_planes"});

TEST(Interp, HalfpelPlanesMatchPlainInsideTheirArea) {
    constexpr int kMaxWidth = 40, kMaxHeight = 9, kMaxStride = 64;
    // One stride more than the destinations have, for the extra source row below the area.
    FencedBuffer src(kMaxHeight * kMaxStride + kMaxStride);
    std::deque<FencedBuffer> dst;
    for (int i = 0; i < 3; ++i) dst.emplace_back(kMaxHeight * kMaxStride);
    std::vector<uint8_t> expected[3];
    TestRandom rng(29);
    for_each_variant_setting([&](const Setting &s) {
        for (int width : {8, 16, 24, kMaxWidth})
            for (int height : {1, 3, kMaxHeight})
                for (int stride : {width + 3, kMaxStride})
                    for (bool at_back : {false, true})
                        for (int rounding : {0, 1}) {
                            // Source and destinations are filled again for each combination, so an
                            // earlier result can't pass for a new one.
                            rng.fill(src.front(), src.size());
                            // One row and one column beyond the area is all the kernel may read.
                            // With the block at the back of the buffer, anything further would run
                            // into the inaccessible page.
                            const uint8_t *p = src.block(at_back, stride, height + 1, width + 1);
                            uint8_t *d[3];
                            for (int i = 0; i < 3; ++i) {
                                rng.fill(dst[i].front(), dst[i].size());
                                d[i] = dst[i].block(at_back, stride, height, width);
                                // Copies the entire destination before the kernels run, so bytes
                                // outside the plane are compared as well.
                                expected[i].assign(dst[i].front(), dst[i].front() + dst[i].size());
                            }
                            // Gives the place in the expected copy that matches d[i], so the plain
                            // kernel writes at the same offset as the slot does in the fenced
                            // buffer.
                            const auto at = [&](int i) { return expected[i].data() + (d[i] - dst[i].front()); };
                            interp_halfpel_planes_c(at(0), at(1), at(2), p, stride, width, height, rounding);
                            interp_halfpel_planes(d[0], d[1], d[2], p, stride, width, height, rounding);
                            for (int i = 0; i < 3; ++i)
                                ASSERT_EQ(0, std::memcmp(expected[i].data(), dst[i].front(), dst[i].size()))
                                    << "plane " << i << " in " << s.name << ", width " << width << ", height "
                                    << height << ", stride " << stride << ", rounding " << rounding;
                        }
    });
}

TEST(Interp, SlotsUnderForcedWords) {
    // The rows show that slots fall back separately. Under 0x3F interp_h takes SSE2 code while
    // interpfield_hv keeps its 3dnowe variant, and 0x10 gives interp_v a 3dnow variant but leaves
    // interp_hv_add plain. erase() lets functions of different signatures share one column.
    const SlotCase cases[] = {
        {0x37, "interp_h", erase(interp_h_3dnowe)},
        {0x3F, "interp_h", erase(interp_h_sse2)},
        {0x3F, "interpfield_hv", erase(interpfield_hv_3dnowe)},
        {0x37, "interp_h_add", erase(interp_h_add_mmxext)},
        {0x3F, "interp_h_add", erase(interp_h_add_sse2)},
        {0x09, "interp_copy_add", erase(interp_copy_add_sse2)},
        {0x09, "interp_6tap_h", erase(interp_6tap_h_sse2)},
        {0x3F, "interp16_hv", erase(interp16_hv_sse2)},
        {0x37, "interp16_hv", erase(interp16_hv_3dnowe)},
        {0x13, "interp16_h", erase(interp16_h_3dnow)},
        {0x03, "interp16_v", erase(interp16_v_mmxext)},
        {0x01, "interp16_copy", erase(interp16_copy_mmx)},
        {0x37, "interp16_copy", erase(interp16_copy_mmx)},
        {0x08, "interp16_copy", erase(interp16_copy_sse2)},
        {0x37, "interp16_v_add", erase(interp16_v_add_mmxext)},
        {0x09, "interp16_hv_add", erase(interp16_hv_add_sse2)},
        {0x10, "interp16_hv_add", erase(interp16_hv_add_c)},
        {0x3F, "interp_uv_hv", erase(interp_uv_hv_sse2)},
        {0x37, "interp_uv_hv", erase(interp_uv_hv_3dnowe)},
        {0x11, "interp_uv_v", erase(interp_uv_v_3dnow)},
        {0x01, "interp_uv_copy", erase(interp_uv_copy_mmx)},
        {0x08, "interp_uv_copy_add", erase(interp_uv_copy_add_sse2)},
        {0x03, "interp_uv_h_add", erase(interp_uv_h_add_mmxext)},
        {0x10, "interp_uv_h_add", erase(interp_uv_h_add_c)},
        {0x3F, "interp_avg2", erase(interp_avg2_sse2)},
        {0x37, "interp_avg2", erase(interp_avg2_mmx)},
        {0x09, "interp_avg4", erase(interp_avg4_sse2)},
        {0x13, "interp_h", erase(interp_h_3dnow)},
        {0x13, "interp_copy_add", erase(interp_copy_add_mmxext)},
        {0x10, "interp_v", erase(interp_v_3dnow)},
        {0x10, "interp_hv_add", erase(interp_hv_add_c)},
        {0x22, "interp_hv", erase(interp_hv_3dnowe)},
        {0x01, "interp_6tap_v", erase(interp_6tap_v_mmx)},
        {0x09, "interp_6tap_v", erase(interp_6tap_v_sse2)},
        {0x02, "interp_avg4", erase(interp_avg4_c)},
        {0x08, "interp_halfpel_planes", erase(interp_halfpel_planes_sse2)},
        {0x37, "interp_halfpel_planes", erase(interp_halfpel_planes_c)},
    };
    expect_slots(cases);
}

// The chroma kernels against two calls of the plain 8x8 kernel of their
// name, with the four blocks in buffers of their own, each against the
// front or the back of its accessible pages.
TEST(InterpUv, BothBlocksAsTwoPlain8x8Calls) {
    struct Pair {
        InterpUvFn *slot;
        InterpFn plain;
        // The footprint of a single 8x8 block, not of the U and V pair as in kKernels.
        int src_rows, src_cols;
    };
    // interp_copy_plain stands in for the copy case, since the other rows name a plain 8x8 kernel
    // and a plain copy has the same signature only through that helper.
    const Pair pairs[] = {
        {&interp_uv_copy, interp_copy_plain, 8, 8},  {&interp_uv_h, interp_h_c, 8, 9},
        {&interp_uv_v, interp_v_c, 9, 8},            {&interp_uv_hv, interp_hv_c, 9, 9},
        {&interp_uv_copy_add, interp_copy_add_c, 8, 8}, {&interp_uv_h_add, interp_h_add_c, 8, 9},
        {&interp_uv_v_add, interp_v_add_c, 9, 8},    {&interp_uv_hv_add, interp_hv_add_c, 9, 9},
    };
    constexpr int kStride = 24;
    std::deque<FencedBuffer> buffers;
    // Ten rows are enough for the 9 source rows of the vertical kernels.
    for (int i = 0; i < 4; ++i) buffers.emplace_back(10 * kStride);
    TestRandom rng(23);
    for_each_variant_setting([&](const Setting &s) {
        for (const Pair &p : pairs)
            for (int placement = 0; placement < 16; ++placement)
                for (int rounding : {0, 1}) {
                    // Refilling all four buffers gives each run new sources and new destinations,
                    // which the add kernels read too.
                    for (FencedBuffer &b : buffers) rng.fill(b.front(), b.size());
                    // Each bit of placement moves one of the four blocks to the back of its
                    // buffer, so the 16 values cover every combination. Placement 5, for example,
                    // puts the U source and the U destination at the back and both V blocks at the
                    // front.
                    const uint8_t *src_u = buffers[0].block(placement & 1, kStride, p.src_rows, p.src_cols);
                    const uint8_t *src_v = buffers[1].block(placement & 2, kStride, p.src_rows, p.src_cols);
                    uint8_t *dst_u = buffers[2].block(placement & 4, kStride, 8, 8);
                    uint8_t *dst_v = buffers[3].block(placement & 8, kStride, 8, 8);
                    // Both copies are made before any kernel runs, so the plain calls average into
                    // the same starting samples as the slot.
                    std::vector<uint8_t> want_u(buffers[2].front(), buffers[2].front() + buffers[2].size());
                    std::vector<uint8_t> want_v(buffers[3].front(), buffers[3].front() + buffers[3].size());
                    p.plain(want_u.data() + (dst_u - buffers[2].front()), src_u, kStride, rounding);
                    p.plain(want_v.data() + (dst_v - buffers[3].front()), src_v, kStride, rounding);
                    (*p.slot)(dst_u, dst_v, src_u, src_v, kStride, rounding);
                    // The two blocks lie in unrelated buffers here, so a kernel that took V to be
                    // 8 samples after U would fail, which run_uv() can't show because it passes
                    // them side by side.
                    ASSERT_EQ(0, std::memcmp(want_u.data(), buffers[2].front(), want_u.size()))
                        << "U, placement " << placement << ", rounding " << rounding << " in " << s.name;
                    ASSERT_EQ(0, std::memcmp(want_v.data(), buffers[3].front(), want_v.size()))
                        << "V, placement " << placement << ", rounding " << rounding << " in " << s.name;
                }
    });
}

[[maybe_unused]] const bool kComparedAverages16 = compare_slots({"average2_16x16", "average4_16x16"});

// Every variant of both averages gives, at an odd stride and unaligned
// sources, the plain 8x8 averages of the four quadrants and leaves the
// samples around the block as they were; extreme values (all 255, all 0
// with 1) show the rounding of each sum.
TEST(Average16, EveryVariantIsTheFourQuadrantsOfThe8x8Average) {
    // The 16x16 block starts at row 1, column 1, which leaves a free row above and below it and
    // free columns on both sides.
    constexpr int kStride = 37, kRows = 18;
    TestRandom rng(21);
    // Fills 3 on random: many sums of each parity in each pair.
    for (int fill = 1; fill < 40; ++fill) {
        std::vector<uint8_t> src[4];
        for (std::vector<uint8_t> &s : src) {
            // The three extra bytes make up for the offsets of up to 3 that the source pointers
            // get below.
            s.resize(size_t(kStride) * kRows + 3);
            if (fill >= 3) rng.fill(s.data(), s.size());
            else std::memset(s.data(), fill == 1 ? 255 : 0, s.size());
        }
        // The first source is 1 and the others are 0, so the average of two gives 1 with rounding
        // 0 and 0 with rounding 1.
        if (fill == 2) std::memset(src[0].data(), 1, src[0].size());
        // Four different offsets, so the sources don't share one alignment and a variant can't
        // count on any.
        const uint8_t *p[4] = {src[0].data() + 1, src[1].data() + 2, src[2].data() + 3, src[3].data()};
        for (int rounding = 0; rounding <= 1; ++rounding) {
            // The 7s outside the block appear in the expected and the actual vectors alike, so
            // comparing whole vectors also checks the border.
            std::vector<uint8_t> two(size_t(kStride) * kRows, 7), four(two);
            for (int q = 0; q < 4; ++q) {
                // The offset of quadrant q: 0, 8, 8 * 37 = 296 and 304. It applies to sources and
                // destination alike.
                const ptrdiff_t o = 8 * (q & 1) + 8 * (q >> 1) * kStride;
                interp_avg2_c(two.data() + kStride + 1 + o, p[0] + o, p[1] + o, kStride, rounding, 8);
                interp_avg4_c(four.data() + kStride + 1 + o, p[0] + o, p[1] + o, p[2] + o, p[3] + o, kStride,
                              rounding);
            }
            // Reads the slots when it is called, so the same lambda tests whichever variant the
            // current setting has installed. New output vectors each time keep one setting's
            // result from hiding another's failure.
            const auto check = [&](const char *name) {
                std::vector<uint8_t> out2(two.size(), 7), out4(four.size(), 7);
                average2_16x16(out2.data() + kStride + 1, p[0], p[1], kStride, rounding);
                average4_16x16(out4.data() + kStride + 1, p[0], p[1], p[2], p[3], kStride, rounding);
                EXPECT_EQ(out2, two) << name << " fill " << fill << " rounding " << rounding;
                EXPECT_EQ(out4, four) << name << " fill " << fill << " rounding " << rounding;
            };
            // Word 0 is forced first so that the check labelled plain doesn't depend on what the
            // previous pass left in the slots.
            init_forced(0);
            check("plain");
            for_each_variant_setting([&](const Setting &s) { check(s.name); });
        }
    }
}

} // namespace
} // namespace qelt
