/*
 * Checks which function each dispatch slot holds after the library is set up for a given processor
 * word. init_forced() fills the slots, and the tests then walk slot_table() and compare each
 * loaded pointer with the plain and per-stage variants in its row. The slots are global and
 * outlive a test, so the tests that try other words end on word 0.
 */
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "api/slot_table.h"
#include "core/dispatch.h"
#include "qelt.h"
#include "support/test_support.h"

namespace qelt {
namespace {

using test::init_forced;

// The stage conditions, written out once more from the rules: the test
// must not take them from the code it checks.
bool condition(int stage, uint32_t w) {
    switch (stage) {
    // Bits above the low six do not open this stage: 0x800000C0 leaves it shut, while 0x80000004
    // opens it.
    case 0: return (w & 0x3F) != 0;
    case 1: return w & CPUFLAG_MMX;
    case 2: return w & CPUFLAG_3DNOW;
    case 3: return w & CPUFLAG_MMXEXT;
    case 4: return w & CPUFLAG_3DNOW;
    case 5: return w & CPUFLAG_3DNOWEXT;
    case 6: return (w & CPUFLAG_3DNOWEXT) && (w & CPUFLAG_MMXEXT);
    case 7: return w & CPUFLAG_SSE2;
    }
    return false;
}

const uint32_t kForcedWords[] = {0x80000000, 0x80000001, 0x80000003, 0x80000009, 0x80000010,
                                 0x80000030, 0x8000000B, 0x80000022, 0x8000003F, 0x80000004,
                                 0x800000C0};

TEST(DispatchSlots, EverySlotHoldsTheLastVariantWhoseStageApplies) {
    for (uint32_t word : kForcedWords) {
        init_forced(word);
        for (const SlotRow &row : slot_table()) {
            // The stages are tried in rising order and overwrite each other, so a later one beats
            // an earlier one. With no match the plain variant stays, which for the hook is null.
            Erased expected = row.plain;
            for (int s = 0; s < kStageCount; ++s)
                if (row.by_stage[s] && condition(s, word)) expected = row.by_stage[s];
            EXPECT_EQ(row.load(row.slot), expected) << row.name << " under 0x" << std::hex << word;
        }
    }
    init_forced(0);
}

TEST(DispatchSlots, EverySlotButTheHookHasAPlainVariant) {
    int hooks = 0;
    for (const SlotRow &row : slot_table()) {
        if (row.slot == &motion_search_hook) {
            ++hooks;
            EXPECT_EQ(row.plain, nullptr);
            for (Erased v : row.by_stage) EXPECT_EQ(v, nullptr);
        } else {
            EXPECT_NE(row.plain, nullptr) << row.name;
        }
    }
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(slot_table().size(), 95u + 2u) << "95 slots and the two quarter-pel table pointers";
}

void set_by_test() {}

TEST(DispatchSlots, MotionSearchHookIsNullAfterEveryInit) {
    for (uint32_t word : kForcedWords) {
        // Starts from a non-null value, so that the null seen afterwards must come from the init.
        motion_search_hook = set_by_test;
        init_forced(word & ~CPUFLAG_FORCE);
        EXPECT_EQ(motion_search_hook, nullptr) << std::hex << word;
    }
    init_forced(0);
}

TEST(DispatchSlots, ClearMmxStateByStage) {
    struct Case {
        uint32_t word;
        ClearMmxStateFn expected;
    };
    const Case cases[] = {
        {0x80000000, clear_mmx_state_c},     {0x80000004, clear_mmx_state_mmx},
        {0x80000001, clear_mmx_state_mmx},   {0x80000010, clear_mmx_state_3dnow},
        {0x8000003F, clear_mmx_state_3dnow}, {0x800000C0, clear_mmx_state_c},
    };
    for (const Case &c : cases) {
        init_forced(c.word & ~CPUFLAG_FORCE);
        EXPECT_EQ(clear_mmx_state, c.expected) << std::hex << c.word;
    }
    init_forced(0);
}

TEST(DispatchSlots, LaterInitReplacesEarlierOne) {
    // Sets all six low bits first, so that a pointer left over from this init would differ from
    // the plain one.
    init_forced(0x3F);
    init_forced(0);
    for (const SlotRow &row : slot_table()) EXPECT_EQ(row.load(row.slot), row.plain) << row.name;
}

} // namespace
} // namespace qelt
