#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "kernels/dct/idct_forms.h"
#include "kernels/transfer/transfer.h"
#include "qelt.h"
#include "support/compared_slots.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using namespace test;

[[maybe_unused]] const bool kCompared = compare_slots({"idct_forms", "idct_accurate_forms", "idct_precise_forms"});

// The records of the three transforms, each beside its slot.
struct Transform {
    const char *name;
    const IdctForms *const *forms;
    const IdctFn *idct;
};
const Transform kTransforms[] = {{"idct", &idct_forms, &idct},
                                 {"accurate", &idct_accurate_forms, &idct_accurate},
                                 {"precise", &idct_precise_forms, &idct_precise}};

// INIT keeps each record and its transform's slot together under every word.
TEST(IdctForms, RecordCarriesTheTransformOfItsSlot) {
    for (uint32_t word = 0; word < 0x40; ++word) {
        init_forced(word);
        for (const Transform &t : kTransforms) {
            ASSERT_NE(*t.forms, nullptr) << t.name;
            EXPECT_EQ((*t.forms)->idct, *t.idct) << t.name << ", word 0x" << std::hex << word;
        }
    }
    init_forced(0);
}

struct Shape {
    const char *name;
    IdctAddFn IdctForms::*form;
    bool (*holds)(int position); // where the form's coefficients may lie
};
const Shape kShapes[] = {
    {"dc", &IdctForms::add_dc, [](int p) { return p == 0; }},
    {"4x4", &IdctForms::add_4x4, [](int p) { return (p & 0x24) == 0; }},
    {"4x4 and 63", &IdctForms::add_4x4_63, [](int p) { return (p & 0x24) == 0 || p == 63; }},
};

// Coefficient magnitudes: the inter readers' range and beyond it, where the
// SIMD form saturates.
const int kLimits[] = {1, 8, 255, 2048, 32767};

// Each sparse form of each transform against the full transform with
// transfer_16to8add, in every setting: random blocks of its shape (some
// with rows 1..3 empty, which the full SIMD forms take by a shortcut; the
// small limits give the precise transform its extra bits), random and
// extreme predictions at a stride with samples around the block that must
// stay.
TEST(IdctForms, SparseFormsGiveTheFullTransformsResult) {
    constexpr int kStride = 24;
    TestRandom rng(41);
    for_each_variant_setting([&](const Setting &s) {
        for (const Transform &t : kTransforms) {
            const IdctForms &forms = **t.forms;
            for (const Shape &shape : kShapes)
                for (int limit : kLimits)
                    for (int trial = 0; trial < 300; ++trial) {
                        alignas(16) std::array<int16_t, 64> block{};
                        const bool top_row_only = trial % 4 == 1;
                        for (int p = 0; p < 64; ++p) {
                            if (!shape.holds(p) || (top_row_only && p >= 8 && p != 63)) continue;
                            if (trial % 3 == 0 && p != 0 && rng.next() % 4) continue; // sparser blocks
                            block[p] = int16_t(rng.range(-limit, limit));
                        }
                        if (trial == 0) block[0] = int16_t(limit == 32767 ? -32768 : limit);
                        std::vector<uint8_t> want(kStride * 10), got;
                        for (uint8_t &v : want)
                            v = trial % 5 == 0 ? 0 : trial % 5 == 1 ? 255 : uint8_t(rng.next());
                        got = want;
                        alignas(16) std::array<int16_t, 64> full = block;
                        forms.idct(full.data());
                        transfer_16to8add_c(want.data() + kStride + 1, full.data(), kStride);
                        const std::array<int16_t, 64> before = block;
                        (forms.*shape.form)(got.data() + kStride + 1, kStride, block.data());
                        ASSERT_EQ(want, got)
                            << t.name << " " << shape.name << " in " << s.name << ", limit " << limit << ", trial "
                            << trial;
                        ASSERT_EQ(block, before) << t.name << " " << shape.name << " changed its block";
                    }
        }
    });
}

// The extent of a block's coefficients picks the form: none or the DC
// alone, the top-left 4x4 without and with coefficient 63, else the full
// transform.
TEST(IdctForms, ExtentPicksTheSmallestForm) {
    const IdctForms &f = idct_forms_c;
    EXPECT_EQ(idct_sparse_form(f, 0), f.add_dc);
    EXPECT_EQ(idct_sparse_form(f, 64), f.add_4x4_63);
    EXPECT_EQ(idct_sparse_form(f, 1 | 8 | 27), f.add_4x4);
    EXPECT_EQ(idct_sparse_form(f, 27 | 64), f.add_4x4_63);
    EXPECT_EQ(idct_sparse_form(f, 4), nullptr);  // column 4
    EXPECT_EQ(idct_sparse_form(f, 32), nullptr); // row 4
    EXPECT_EQ(idct_sparse_form(f, 63), nullptr); // a coded coefficient 63
}

} // namespace
} // namespace qelt
