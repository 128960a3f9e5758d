/*
 * Instantiates the byte-average half-sample kernels for single, 16x16 and chroma blocks with
 * Pavgusb.
 */
#include "kernels/interp/interp_pavg.h"

namespace qelt {

QELT_DEFINE_HALFPEL(_3dnow, mmx::interp_bytes, mmx::Pavgusb)
QELT_DEFINE_HALFPEL16(_3dnow, mmx::interp_bytes, mmx::Pavgusb)
QELT_DEFINE_HALFPEL_UV(_3dnow, mmx::interp_bytes, mmx::Pavgusb)

} // namespace qelt
