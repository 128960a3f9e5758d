// Quarter-sample block prediction: every fraction, both sizes and both
// forms against the filter's definition, in every setting, reading no more
// than the block's size + 1 rows and columns.
#include "recon/qpel_predict.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/cpu.h"
#include "support/qpel_reference.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::FencedBuffer;
using test::for_each_setting;
using test::GuardedBuffer;
using test::qpel_kind_value;
using test::QpelKind;
using test::TestRandom;

// The prediction as first defined, sample by sample.
struct Plane {
    // The origin lies 16 rows down and 16 columns in, so coordinates a little below zero still
    // fall inside the plane: a block at row 0 with dy -5 reads from row -2.
    static constexpr int kStride = 64, kRows = 48, kOrigin = 16 * kStride + 16;
    std::vector<uint8_t> at;
    explicit Plane(TestRandom &rng) : at(kStride * kRows) { rng.fill(at.data(), at.size()); }
    int operator()(int x, int y) const { return at[kOrigin + y * kStride + x]; }
};

// The vertical stage works on the output of the horizontal one, not on the reference samples. The
// result is a full copy of dst with only the block changed, so comparing it with the real buffer
// also catches writes outside the block.
std::vector<uint8_t> predicted(const Plane &ref, const std::vector<uint8_t> &dst, int size, int x, int y, int dx,
                               int dy, int r, bool add) {
    // Indexed by the fraction in quarter samples; entry 0 only fills the place, as a zero fraction
    // skips the filter.
    const QpelKind kinds[4] = {QpelKind::Half, QpelKind::Qlo, QpelKind::Half, QpelKind::Qhi};
    // The shift rounds down, so the fraction is 0 to 3 for negative vectors too. For x 8 and dx
    // -5, 27 >> 2 is 6 and -5 & 3 is 3: position 6 3/4, which is 8 - 5/4.
    const int ox = (4 * x + dx) >> 2, oy = (4 * y + dy) >> 2, fx = dx & 3, fy = dy & 3;
    // Rows of the horizontal stage: size + 1 of them when a vertical stage follows.
    std::vector<std::vector<int>> rows(size + 1, std::vector<int>(size));
    for (int j = 0; j <= size; ++j) {
        std::vector<int> line(size + 1);
        for (int i = 0; i <= size; ++i) line[i] = ref(ox + i, oy + j);
        for (int i = 0; i < size; ++i) rows[j][i] = fx ? qpel_kind_value(line, i, r, kinds[fx]) : line[i];
    }
    std::vector<uint8_t> out = dst;
    for (int i = 0; i < size; ++i) {
        std::vector<int> column(size + 1);
        for (int j = 0; j <= size; ++j) column[j] = rows[j][i];
        for (int j = 0; j < size; ++j) {
            int p = fy ? qpel_kind_value(column, j, r, kinds[fy]) : column[j];
            uint8_t &d = out[Plane::kOrigin + (y + j) * Plane::kStride + x + i];
            // The add form averages with what dst held, rounding up whatever r is: 10 and 13 give
            // 12.
            d = uint8_t(add ? (d + p + 1) >> 1 : p);
        }
    }
    return out;
}

TEST(QpelPredict, EveryFractionAndSignAgainstTheFilterDefinition) {
    TestRandom rng(33);
    const Plane ref(rng);
    for_each_setting([&](const test::Setting &setting) {
        for (int size : {8, 16})
            for (int dy = -5; dy <= 5; ++dy)
                for (int dx = -5; dx <= 5; ++dx)
                    for (int r : {0, 1})
                        for (bool add : {false, true}) {
                            const int x = 8, y = 16 - size;
                            GuardedBuffer dst(Plane::kStride * Plane::kRows), tmp(Plane::kStride * (size + 1));
                            rng.fill(dst.data(), dst.size());
                            // Taken before the call because the add form reads the old contents of
                            // the destination.
                            const std::vector<uint8_t> before(dst.data(), dst.data() + dst.size());
                            auto predict = add ? qpel_predict_block_add : qpel_predict_block;
                            predict(dst.data() + Plane::kOrigin, ref.at.data() + Plane::kOrigin, tmp.data(), size, x, y,
                                    dx, dy, Plane::kStride, r);
                            // MMX registers share state with the x87 unit, so they are released
                            // before code that may use floating point runs.
                            clear_mmx_state();
                            const bool same = predicted(ref, before, size, x, y, dx, dy, r, add) ==
                                              std::vector<uint8_t>(dst.data(), dst.data() + dst.size());
                            EXPECT_TRUE(same) << setting.name << " " << size << "x" << size << " (" << dx << ", " << dy
                                              << ") r" << r << (add ? " add" : " put");
                            EXPECT_TRUE(dst.intact() && tmp.intact()) << setting.name;
                        }
    });
}

// A block whose source ends at the last accessible byte of the reference and
// whose scratch is exactly size + 1 rows of size samples.
TEST(QpelPredict, ReadsNoMoreThanSizePlusOneRowsAndColumns) {
    TestRandom rng(41);
    for_each_setting([&](const test::Setting &) {
        for (int size : {8, 16})
            for (int f = 0; f < 16; ++f)
                for (bool add : {false, true}) {
                    // f packs both fractions, so 7 is dx 3 and dy 1. With this stride the source
                    // block starts size + 7 bytes into ref, and stepping back by size to the
                    // origin stays within the buffer.
                    const int stride = 2 * size + 8, dx = f & 3, dy = f >> 2;
                    FencedBuffer ref(size_t(stride) * (size + 1)), tmp(size_t(stride) * (size + 1));
                    std::vector<uint8_t> dst(size_t(stride) * size);
                    rng.fill(ref.front(), ref.size());
                    // Source at (x, y) = (size, 0) relative to the block's plane origin.
                    uint8_t *origin = ref.block(true, stride, size + 1, size + 1) - size;
                    auto predict = add ? qpel_predict_block_add : qpel_predict_block;
                    // x is size, which cancels the step back in both plane pointers. No samples
                    // are compared: the test passes when no access runs past the end of ref or
                    // tmp.
                    predict(dst.data() - size, origin, tmp.block(true, stride, size + 1, size), size, size, 0, dx, dy,
                            stride, 0);
                }
    });
}

} // namespace
} // namespace qelt
