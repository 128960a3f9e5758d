/*
 * Collects the slots that comparison tables register, by name or by address, and checks them
 * against the slot table when the test runs. Both kinds end up as names in one set, which the
 * listing prints ahead of the slots that have a variant in some stage.
 */
#include "support/compared_slots.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "api/slot_table.h"

namespace qelt::test {

namespace {

struct Registry {
    std::vector<std::string> names;
    std::vector<const void *> slots;
};

// A local static is built on first use, which is needed because registrations run from constants
// in other source files, in no fixed order relative to this one.
Registry &registry() {
    static Registry r;
    return r;
}

bool has_variants(const SlotRow &row) {
    for (Erased v : row.by_stage)
        if (v) return true;
    return false;
}

} // namespace

bool compare_slots(std::initializer_list<const char *> names) {
    for (const char *name : names) registry().names.emplace_back(name);
    return true;
}

bool compare_slot_at(const void *slot) {
    registry().slots.push_back(slot);
    return true;
}

// Every slot a table names is in the slot table. With
// QELT_LIST_COMPARED_SLOTS set, prints the compared slots and the slots
// with SIMD variants for the CTest compared_slots.
TEST(ComparedSlots, TablesNameSlotsOfTheSlotTable) {
    // A slot registered several times is printed once, and in name order.
    std::set<std::string> compared;
    for (const std::string &name : registry().names) {
        bool found = false;
        for (const SlotRow &row : slot_table()) found = found || name == row.name;
        EXPECT_TRUE(found) << "a comparison table names " << name << ", which is no slot";
        compared.insert(name);
    }
    for (const void *slot : registry().slots) {
        const SlotRow *match = nullptr;
        for (const SlotRow &row : slot_table())
            if (row.slot == slot) match = &row;
        EXPECT_NE(match, nullptr) << "a comparison table points at something that is no slot";
        // An unmatched address has no name to list; the failed expectation lets the loop go on.
        if (match) compared.insert(match->name);
    }
    if (!std::getenv("QELT_LIST_COMPARED_SLOTS")) return;
    for (const std::string &name : compared) std::printf("compared-slot %s\n", name.c_str());
    for (const SlotRow &row : slot_table())
        if (has_variants(row)) std::printf("simd-slot %s\n", row.name);
}

} // namespace qelt::test
