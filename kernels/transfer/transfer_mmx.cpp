#include "kernels/transfer/transfer_mmx_form.h"

namespace qelt {

// The mean of two references in 16-bit lanes.
QELT_DEFINE_TRANSFERS(_mmx, widen, WidenedMean)

} // namespace qelt
