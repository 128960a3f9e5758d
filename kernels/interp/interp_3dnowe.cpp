/*
 * Instantiates the byte-average half-sample kernels for single, 16x16 and chroma blocks with
 * Pavgb.
 */
#include "kernels/interp/interp_pavg.h"

namespace qelt {

QELT_DEFINE_HALFPEL(_3dnowe, mmx::interp_bytes, mmx::Pavgb)
QELT_DEFINE_HALFPEL16(_3dnowe, mmx::interp_bytes, mmx::Pavgb)
QELT_DEFINE_HALFPEL_UV(_3dnowe, mmx::interp_bytes, mmx::Pavgb)

} // namespace qelt
