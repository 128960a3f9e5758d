// Every dispatch slot: its plain variant and its variants by stage.
// A kernel family adds its rows in its own section.
#include "core/cpu.h"
#include "core/dispatch.h"

namespace qelt {

namespace {

using enum Stage;

#define ROW(slot, plain, ...) slot_row(#slot, slot, plain, {__VA_ARGS__})

const SlotRow kSlotTable[] = {
    // processor state
    ROW(clear_mmx_state, clear_mmx_state_c, {AnySimd, clear_mmx_state_mmx}, {Early3dnow, clear_mmx_state_3dnow}),

    // dct

    // metrics

    // interp

    // qpel

    // transfer

    // quant

    // picture

};

#undef ROW

} // namespace

std::span<const SlotRow> slot_table() { return kSlotTable; }

} // namespace qelt
