/*
 * Instantiates the shared MMX import unit for YUYV and UYVY with Pavgusb averaging the chroma
 * bytes and ordinary 8-byte luma stores.
 */
#include "picture/colour.h"
#include "picture/packed_yuv_mmx.h"

namespace qelt {

namespace {

using namespace packed_m64;

constexpr auto import_yuyv_unit = import_unit<true, ByteMean<Pavgusb>, store8, import_yuyv_unit_c>;
constexpr auto import_uyvy_unit = import_unit<false, ByteMean<Pavgusb>, store8, import_uyvy_unit_c>;

} // namespace

QELT_DEFINE_IMPORT(import_yuyv_3dnow, false, import_yuyv_unit)
QELT_DEFINE_IMPORT(import_uyvy_3dnow, false, import_uyvy_unit)

} // namespace qelt
