/*
 * Instantiates the byte-average half-sample kernels with Pavgb, both those that overwrite the
 * destination and those that average into it.
 */
#include "kernels/interp/interp_pavg.h"

namespace qelt {

QELT_DEFINE_HALFPEL(_mmxext, mmx::interp_bytes, mmx::Pavgb)
QELT_DEFINE_HALFPEL_ADD(_mmxext, mmx::interp_add_bytes, mmx::Pavgb)
QELT_DEFINE_HALFPEL16(_mmxext, mmx::interp_bytes, mmx::Pavgb)
QELT_DEFINE_HALFPEL16_ADD(_mmxext, mmx::interp_add_bytes, mmx::Pavgb)
QELT_DEFINE_HALFPEL_UV(_mmxext, mmx::interp_bytes, mmx::Pavgb)
QELT_DEFINE_HALFPEL_UV_ADD(_mmxext, mmx::interp_add_bytes, mmx::Pavgb)

} // namespace qelt
