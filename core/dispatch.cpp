/*
 * Turns a feature word into slot contents. fill_dispatch_slots walks the table, slot_choice picks
 * one value per row with the help of stage_enabled, and the row's own store function writes it
 * with the real type. kStageConditions is indexed by Stage, so its order must follow the enum.
 */
#include "core/dispatch.h"

#include "qelt.h"

namespace qelt {

namespace {

struct StageCondition {
    uint32_t all_of; // every one of these bits
    uint32_t any_of; // and at least one of these, when not 0
};

constexpr StageCondition kStageConditions[kStageCount] = {
    {0, CPUFLAG_MMX | CPUFLAG_MMXEXT | CPUFLAG_SSE | CPUFLAG_SSE2 | CPUFLAG_3DNOW | CPUFLAG_3DNOWEXT},
    {CPUFLAG_MMX, 0},
    {CPUFLAG_3DNOW, 0},
    {CPUFLAG_MMXEXT, 0},
    {CPUFLAG_3DNOW, 0},
    {CPUFLAG_3DNOWEXT, 0},
    {CPUFLAG_3DNOWEXT | CPUFLAG_MMXEXT, 0},
    {CPUFLAG_SSE2, 0},
};

} // namespace

bool stage_enabled(Stage stage, uint32_t features) {
    const StageCondition &c = kStageConditions[static_cast<int>(stage)];
    return (features & c.all_of) == c.all_of && (c.any_of == 0 || (features & c.any_of) != 0);
}

Erased slot_choice(const SlotRow &row, uint32_t features) {
    Erased value = row.plain;
    // No early exit, since the last match wins: with MMX and 3DNOW set, clear_mmx_state first gets
    // the AnySimd variant, then the Early3dnow one.
    for (int s = 0; s < kStageCount; ++s)
        if (row.by_stage[s] && stage_enabled(static_cast<Stage>(s), features)) value = row.by_stage[s];
    return value;
}

void fill_dispatch_slots(std::span<const SlotRow> table, uint32_t features) {
    for (const SlotRow &row : table) row.store(row.slot, slot_choice(row, features));
}

} // namespace qelt
