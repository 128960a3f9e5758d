// Chosen under the 3DNow! extension: MMX code, and the MMX extension for
// the mean of two references.
#include "kernels/transfer/transfer_mmx_form.h"

namespace qelt {

QELT_DEFINE_TRANSFERS(_3dnowe, widen_by_halves, Pavgb)

} // namespace qelt
