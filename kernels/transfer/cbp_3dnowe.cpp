// Chosen under the 3DNow! extension with the MMX extension.
#include "kernels/transfer/cbp.h"
#include "kernels/transfer/transfer_mmx_form.h"

namespace qelt {

// Coefficient 1 replaces coefficient 0 (PSHUFW).
uint32_t calc_cbp_3dnowe(const int16_t coeff[6 * 64]) {
    return mmx::coded_blocks(coeff, [](__m64 first) { return _mm_shuffle_pi16(first, _MM_SHUFFLE(3, 2, 1, 1)); });
}

} // namespace qelt
