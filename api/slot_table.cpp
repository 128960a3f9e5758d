// Every dispatch slot: its plain variant and its variants by stage.
// A kernel family adds its rows in its own section.
#include "api/slot_table.h"

#include "core/cpu.h"
#include "core/dispatch.h"
#include "kernels/dct/dct.h"
#include "kernels/interp/interp.h"
#include "kernels/metrics/metrics.h"
#include "kernels/qpel/qpel.h"
#include "kernels/quant/quant.h"
#include "kernels/transfer/cbp.h"
#include "kernels/transfer/transfer.h"
#include "picture/colour.h"
#include "picture/postproc.h"
#include "recon/gmc.h"

namespace qelt {

namespace {

using enum Stage;

// Binds every dispatch slot to its plain variant and to the variants that processor features
// allow, as one constant array reached through slot_table(). Nothing here chooses a variant or
// writes a slot: that is left to whoever walks the rows. The macro uses the slot's name twice, as
// text and as the variable, so the two cannot drift apart. Braces do not group macro arguments, so
// {Mmx, f} arrives as two pieces, and __VA_ARGS__ puts the comma back. ROW(interp_6tap_h,
// interp_6tap_h_c, {Mmx, interp_6tap_h_mmx}) thus passes "interp_6tap_h", the slot, the plain
// function and a list of one pair; a row without stages passes an empty list.
#define ROW(slot, plain, ...) slot_row(#slot, slot, plain, {__VA_ARGS__})

// Stages that share a row keep one relative order throughout, for example Mmx, Early3dnow, Mmxext,
// Ext3dnowMmxext, Sse2 in sad16bi; keep to it when adding a variant. A row need not start at Mmx:
// transfer_8to16diff2 begins at Mmxext, and interp_halfpel_planes and gmc_warp_16x16_inside have
// Sse2 alone. Many picture rows have no stage, so the plain variant is the sole one they offer.
// The row of motion_search_hook names no function at all: its plain entry is null and no stage
// follows. The qpel_put_table and qpel_add_table rows hold addresses of whole tables, so one
// choice there switches a full set of functions together.
const SlotRow kSlotTable[] = {
    // processor state
    ROW(clear_mmx_state, clear_mmx_state_c, {AnySimd, clear_mmx_state_mmx}, {Early3dnow, clear_mmx_state_3dnow}),

    // dct
    ROW(fdct, fdct_c, {Mmx, fdct_mmx}, {Mmxext, fdct_mmxext}, {Sse2, fdct_sse2}),
    ROW(idct, idct_c, {Mmx, idct_mmx}, {Mmxext, idct_mmxext}, {Ext3dnowMmxext, idct_3dnowe}, {Sse2, idct_sse2}),
    ROW(idct_accurate, idct_accurate_c, {Mmx, idct_accurate_mmx}, {Mmxext, idct_accurate_mmxext}, {Sse2, idct_accurate_sse2}),
    ROW(idct_precise, idct_precise_c, {Mmx, idct_precise_mmx}, {Mmxext, idct_precise_mmxext}, {Sse2, idct_precise_sse2}),

    // metrics
    ROW(sad16, sad16_c, {Mmx, sad16_mmx}, {Mmxext, sad16_mmxext}, {Ext3dnowMmxext, sad16_3dnowe}, {Sse2, sad16_sse2}),
    ROW(sad8, sad8_c, {Mmx, sad8_mmx}, {Mmxext, sad8_mmxext}, {Ext3dnowMmxext, sad8_3dnowe}, {Sse2, sad8_sse2}),
    ROW(sad16bi, sad16bi_c, {Mmx, sad16bi_mmx}, {Early3dnow, sad16bi_3dnow}, {Mmxext, sad16bi_mmxext}, {Ext3dnowMmxext, sad16bi_3dnowe}, {Sse2, sad16bi_sse2}),
    ROW(sad8_bidir, sad8_bidir_c, {Mmx, sad8_bidir_mmx}, {Early3dnow, sad8_bidir_3dnow}, {Mmxext, sad8_bidir_mmxext}, {Ext3dnowMmxext, sad8_bidir_3dnowe}, {Sse2, sad8_bidir_sse2}),
    ROW(sad16_split, sad16_split_c, {Mmx, sad16_split_mmx}, {Mmxext, sad16_split_mmxext}, {Sse2, sad16_split_sse2}),
    ROW(dev16, dev16_c, {Mmx, dev16_mmx}, {Mmxext, dev16_mmxext}, {Ext3dnowMmxext, dev16_3dnowe}, {Sse2, dev16_sse2}),
    ROW(sse8_16bit, sse8_16bit_c, {Mmx, sse8_16bit_mmx}, {Sse2, sse8_16bit_sse2}),
    ROW(sse8_8bit, sse8_8bit_c, {Mmx, sse8_8bit_mmx}, {Sse2, sse8_8bit_sse2}),
    ROW(motion_search_hook, nullptr),

    // interp
    ROW(interp_h, interp_h_c, {Mmx, interp_h_mmx}, {Mmxext, interp_h_mmxext}, {Late3dnow, interp_h_3dnow}, {Ext3dnowMmxext, interp_h_3dnowe}),
    ROW(interp_v, interp_v_c, {Mmx, interp_v_mmx}, {Mmxext, interp_v_mmxext}, {Late3dnow, interp_v_3dnow}, {Ext3dnowMmxext, interp_v_3dnowe}),
    ROW(interp_hv, interp_hv_c, {Mmx, interp_hv_mmx}, {Mmxext, interp_hv_mmxext}, {Late3dnow, interp_hv_3dnow}, {Ext3dnowMmxext, interp_hv_3dnowe}),
    ROW(interpfield_h, interpfield_h_c, {Mmx, interpfield_h_mmx}, {Mmxext, interpfield_h_mmxext}, {Late3dnow, interpfield_h_3dnow}, {Ext3dnowMmxext, interpfield_h_3dnowe}),
    ROW(interpfield_v, interpfield_v_c, {Mmx, interpfield_v_mmx}, {Mmxext, interpfield_v_mmxext}, {Late3dnow, interpfield_v_3dnow}, {Ext3dnowMmxext, interpfield_v_3dnowe}),
    ROW(interpfield_hv, interpfield_hv_c, {Mmx, interpfield_hv_mmx}, {Mmxext, interpfield_hv_mmxext}, {Late3dnow, interpfield_hv_3dnow}, {Ext3dnowMmxext, interpfield_hv_3dnowe}),
    ROW(interp_copy_add, interp_copy_add_c, {Mmx, interp_copy_add_mmx}, {Mmxext, interp_copy_add_mmxext}),
    ROW(interp_h_add, interp_h_add_c, {Mmx, interp_h_add_mmx}, {Mmxext, interp_h_add_mmxext}),
    ROW(interp_v_add, interp_v_add_c, {Mmx, interp_v_add_mmx}, {Mmxext, interp_v_add_mmxext}),
    ROW(interp_hv_add, interp_hv_add_c, {Mmx, interp_hv_add_mmx}, {Mmxext, interp_hv_add_mmxext}),
    ROW(interp_avg2, interp_avg2_c, {Mmx, interp_avg2_mmx}, {Sse2, interp_avg2_sse2}),
    ROW(interp_avg4, interp_avg4_c, {Mmx, interp_avg4_mmx}, {Sse2, interp_avg4_sse2}),
    ROW(interp_6tap_h, interp_6tap_h_c, {Mmx, interp_6tap_h_mmx}),
    ROW(interp_6tap_v, interp_6tap_v_c, {Mmx, interp_6tap_v_mmx}),
    ROW(interp_halfpel_planes, interp_halfpel_planes_c, {Sse2, interp_halfpel_planes_sse2}),
    ROW(average2_16x16, average2_16x16_c, {Mmx, average2_16x16_mmx}, {Sse2, average2_16x16_sse2}),
    ROW(average4_16x16, average4_16x16_c, {Mmx, average4_16x16_mmx}, {Sse2, average4_16x16_sse2}),

    // qpel
    ROW(qpel_put_table, &qpel_put_table_c, {Mmx, &qpel_put_table_mmx}),
    ROW(qpel_add_table, &qpel_add_table_c, {Mmx, &qpel_add_table_mmx}),
    ROW(qpel_lowpass_h16, qpel_lowpass_h16_c),
    ROW(qpel_lowpass_h8, qpel_lowpass_h8_c),
    ROW(qpel_lowpass_v16, qpel_lowpass_v16_c),
    ROW(qpel_lowpass_v8, qpel_lowpass_v8_c),
    ROW(qpel_lowpass_hv16, qpel_lowpass_hv16_c),
    ROW(qpel_lowpass_hv8, qpel_lowpass_hv8_c),

    // transfer
    ROW(transfer_8to16, transfer_8to16_c, {Mmx, transfer_8to16_mmx}, {Ext3dnow, transfer_8to16_3dnowe}, {Sse2, transfer_8to16_sse2}),
    ROW(transfer_16to8, transfer_16to8_c, {Mmx, transfer_16to8_mmx}, {Ext3dnow, transfer_16to8_3dnowe}, {Sse2, transfer_16to8_sse2}),
    ROW(transfer_8to8, transfer_8to8_c, {Mmx, transfer_8to8_mmx}, {Ext3dnow, transfer_8to8_3dnowe}),
    ROW(transfer_8to4, transfer_8to4_c, {Mmx, transfer_8to4_mmx}, {Ext3dnow, transfer_8to4_3dnowe}),
    ROW(transfer_16to8add, transfer_16to8add_c, {Mmx, transfer_16to8add_mmx}, {Ext3dnow, transfer_16to8add_3dnowe}, {Sse2, transfer_16to8add_sse2}),
    ROW(transfer_8to16sub, transfer_8to16sub_c, {Mmx, transfer_8to16sub_mmx}, {Ext3dnow, transfer_8to16sub_3dnowe},
        {Sse2, transfer_8to16sub_sse2}),
    ROW(transfer_8to16diff, transfer_8to16diff_c, {Mmx, transfer_8to16diff_mmx}, {Ext3dnow, transfer_8to16diff_3dnowe},
        {Sse2, transfer_8to16diff_sse2}),
    ROW(transfer_8to16sub2, transfer_8to16sub2_c, {Mmx, transfer_8to16sub2_mmx}, {Mmxext, transfer_8to16sub2_mmxext},
        {Ext3dnowMmxext, transfer_8to16sub2_3dnowe}, {Sse2, transfer_8to16sub2_sse2}),
    ROW(transfer_8to16diff2, transfer_8to16diff2_c, {Mmxext, transfer_8to16diff2_mmxext}, {Sse2, transfer_8to16diff2_sse2}),
    ROW(calc_cbp, calc_cbp_c, {Mmx, calc_cbp_mmx}, {Ext3dnowMmxext, calc_cbp_3dnowe}, {Sse2, calc_cbp_sse2}),
    ROW(mb_field_dct_decide, mb_field_dct_decide_c, {Mmx, mb_field_dct_decide_mmx}),

    // quant
    ROW(quant_h263_intra, quant_h263_intra_c, {Mmx, quant_h263_intra_mmx}, {Ext3dnowMmxext, quant_h263_intra_3dnowe},
        {Sse2, quant_h263_intra_sse2}),
    ROW(quant_h263_inter, quant_h263_inter_c, {Mmx, quant_h263_inter_mmx}, {Ext3dnowMmxext, quant_h263_inter_3dnowe},
        {Sse2, quant_h263_inter_sse2}),
    ROW(dequant_h263_intra, dequant_h263_intra_c, {Mmx, dequant_h263_intra_mmx}, {Mmxext, dequant_h263_intra_mmxext},
        {Ext3dnowMmxext, dequant_h263_intra_3dnowe}, {Sse2, dequant_h263_intra_sse2}),
    ROW(dequant_h263_inter, dequant_h263_inter_c, {Mmx, dequant_h263_inter_mmx}, {Mmxext, dequant_h263_inter_mmxext},
        {Ext3dnowMmxext, dequant_h263_inter_3dnowe}, {Sse2, dequant_h263_inter_sse2}),
    ROW(quant_mpeg_intra, quant_mpeg_intra_c, {Mmx, quant_mpeg_intra_mmx}, {Mmxext, quant_mpeg_intra_mmxext}),
    ROW(quant_mpeg_inter, quant_mpeg_inter_c, {Mmx, quant_mpeg_inter_mmx}, {Mmxext, quant_mpeg_inter_mmxext}),
    ROW(dequant_mpeg_intra, dequant_mpeg_intra_c, {Mmx, dequant_mpeg_intra_mmx},
        {Ext3dnowMmxext, dequant_mpeg_intra_3dnowe}),
    ROW(dequant_mpeg_inter, dequant_mpeg_inter_c, {Mmx, dequant_mpeg_inter_mmx},
        {Ext3dnowMmxext, dequant_mpeg_inter_3dnowe}),

    // picture
    ROW(adjust_brightness, adjust_brightness_c, {Mmx, adjust_brightness_mmx}, {Sse2, adjust_brightness_sse2}),
    ROW(copy_planar, copy_planar_c, {Mmx, copy_planar_mmx}, {Mmxext, copy_planar_mmxext}, {Sse2, copy_planar_sse2}),
    ROW(import_yuyv, import_yuyv_c, {Mmx, import_yuyv_mmx}, {Early3dnow, import_yuyv_3dnow}, {Mmxext, import_yuyv_mmxext}),
    ROW(import_uyvy, import_uyvy_c, {Mmx, import_uyvy_mmx}, {Early3dnow, import_uyvy_3dnow}, {Mmxext, import_uyvy_mmxext}),
    ROW(import_bgr, import_bgr_c, {Mmx, import_bgr_mmx}),
    ROW(import_bgra, import_bgra_c, {Mmx, import_bgra_mmx}),
    ROW(import_abgr, import_abgr_c),
    ROW(import_rgba, import_rgba_c),
    ROW(import_argb, import_argb_c),
    ROW(import_rgb555, import_rgb555_c),
    ROW(import_rgb565, import_rgb565_c),
    ROW(import_yuyv_interlaced, import_yuyv_interlaced_c),
    ROW(import_uyvy_interlaced, import_uyvy_interlaced_c),
    ROW(import_bgr_interlaced, import_bgr_interlaced_c),
    ROW(import_bgra_interlaced, import_bgra_interlaced_c),
    ROW(import_abgr_interlaced, import_abgr_interlaced_c),
    ROW(import_rgba_interlaced, import_rgba_interlaced_c),
    ROW(import_argb_interlaced, import_argb_interlaced_c),
    ROW(import_rgb555_interlaced, import_rgb555_interlaced_c),
    ROW(import_rgb565_interlaced, import_rgb565_interlaced_c),
    ROW(export_yuyv, export_yuyv_c, {Mmx, export_yuyv_mmx}),
    ROW(export_uyvy, export_uyvy_c, {Mmx, export_uyvy_mmx}),
    ROW(export_bgr, export_bgr_c, {Mmx, export_bgr_mmx}),
    ROW(export_bgra, export_bgra_c, {Mmx, export_bgra_mmx}),
    ROW(export_abgr, export_abgr_c),
    ROW(export_rgba, export_rgba_c),
    ROW(export_argb, export_argb_c),
    ROW(export_rgb555, export_rgb555_c),
    ROW(export_rgb565, export_rgb565_c),
    ROW(export_yuyv_interlaced, export_yuyv_interlaced_c, {Mmx, export_yuyv_interlaced_mmx}),
    ROW(export_uyvy_interlaced, export_uyvy_interlaced_c, {Mmx, export_uyvy_interlaced_mmx}),
    ROW(export_bgr_interlaced, export_bgr_interlaced_c),
    ROW(export_bgra_interlaced, export_bgra_interlaced_c),
    ROW(export_abgr_interlaced, export_abgr_interlaced_c),
    ROW(export_rgba_interlaced, export_rgba_interlaced_c),
    ROW(export_argb_interlaced, export_argb_interlaced_c),
    ROW(export_rgb555_interlaced, export_rgb555_interlaced_c),
    ROW(export_rgb565_interlaced, export_rgb565_interlaced_c),

    // recon
    ROW(gmc_warp_16x16_inside, gmc_warp_16x16_inside_c, {Sse2, gmc_warp_16x16_inside_sse2}),
};

#undef ROW

} // namespace

// The array is local to this source file, so this view is how other code reaches it. Nothing is
// copied: the span points at the array, which has static storage and therefore outlives any
// caller's use of the span. Its length comes from the array bound, which the compiler counts from
// the rows, so a new row is picked up without editing a count here. The elements are const, so a
// caller can read the rows but must keep any choice it makes somewhere else, such as in the slots
// themselves.
std::span<const SlotRow> slot_table() { return kSlotTable; }

} // namespace qelt
