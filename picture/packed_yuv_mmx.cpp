/*
 * Instantiates the shared MMX units for both packed byte orders, with chroma averaged in 16-bit
 * lanes because base MMX has no byte average instruction.
 */
#include "picture/colour.h"
#include "picture/packed_yuv_mmx.h"

namespace qelt {

namespace {

using namespace packed_m64;

constexpr auto import_yuyv_unit = import_unit<true, WordMean, store8, import_yuyv_unit_c>;
constexpr auto import_uyvy_unit = import_unit<false, WordMean, store8, import_uyvy_unit_c>;
// The progressive and interlaced exporters use the same unit; just the flag given to the macro
// differs.
constexpr auto export_yuyv_unit = export_unit<true, export_yuyv_unit_c>;
constexpr auto export_uyvy_unit = export_unit<false, export_uyvy_unit_c>;

} // namespace

QELT_DEFINE_IMPORT(import_yuyv_mmx, false, import_yuyv_unit)
QELT_DEFINE_IMPORT(import_uyvy_mmx, false, import_uyvy_unit)
QELT_DEFINE_EXPORT(export_yuyv_mmx, false, export_yuyv_unit)
QELT_DEFINE_EXPORT(export_uyvy_mmx, false, export_uyvy_unit)
QELT_DEFINE_EXPORT(export_yuyv_interlaced_mmx, true, export_yuyv_unit)
QELT_DEFINE_EXPORT(export_uyvy_interlaced_mmx, true, export_uyvy_unit)

} // namespace qelt
