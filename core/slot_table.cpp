// Every dispatch slot: its plain variant and its variants by stage.
// A kernel family adds its rows in its own section.
#include "core/cpu.h"
#include "core/dispatch.h"
#include "kernels/transfer/cbp.h"
#include "kernels/transfer/transfer.h"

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
    ROW(transfer_8to16, transfer_8to16_c),
    ROW(transfer_16to8, transfer_16to8_c),
    ROW(transfer_8to8, transfer_8to8_c),
    ROW(transfer_8to4, transfer_8to4_c),
    ROW(transfer_16to8add, transfer_16to8add_c),
    ROW(transfer_8to16sub, transfer_8to16sub_c),
    ROW(transfer_8to16diff, transfer_8to16diff_c),
    ROW(transfer_8to16sub2, transfer_8to16sub2_c),
    ROW(transfer_8to16diff2, transfer_8to16diff2_c),
    ROW(calc_cbp, calc_cbp_c),
    ROW(mb_field_dct_decide, mb_field_dct_decide_c),

    // quant

    // picture

};

#undef ROW

} // namespace

std::span<const SlotRow> slot_table() { return kSlotTable; }

} // namespace qelt
