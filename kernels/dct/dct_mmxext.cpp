/*
 * Binds the same templates to the MMX-extension word shuffle, which pairs inputs within each half
 * row.
 */
#include "kernels/dct/dct.h"
#include "kernels/dct/dct_mmx_form.h"

namespace qelt {

void fdct_mmxext(int16_t *block) { dct::fdct_form64<dct::MmxextShuffle>(block); }
// With the MMX tables, x2 would meet x4's coefficients.
void idct_mmxext(int16_t *block) { dct::idct_form64<dct::MmxextShuffle>(block, dct::IDCT_ROW_TABLES_MMXEXT); }
void idct_accurate_mmxext(int16_t *block) {
    dct::idct_accurate_form64<dct::MmxextShuffle>(block, dct::ACCURATE_ROW_LAYOUT_MMXEXT);
}
// A block peaking at 5 has bit width 3, so e = 5.
void idct_precise_mmxext(int16_t *block) {
    dct::idct_precise_form64<dct::MmxextShuffle>(block, dct::ACCURATE_ROW_LAYOUT_MMXEXT);
}

} // namespace qelt
