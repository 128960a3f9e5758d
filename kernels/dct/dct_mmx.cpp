/*
 * Binds the shared 64-bit transform templates to word moves made of plain MMX shifts and unpacks.
 */
#include "kernels/dct/dct.h"
#include "kernels/dct/dct_mmx_form.h"

namespace qelt {

void fdct_mmx(int16_t *block) { dct::fdct_form64<dct::MmxShuffle>(block); }
// The tables must follow MmxShuffle's pairing, x0 with x4.
void idct_mmx(int16_t *block) { dct::idct_form64<dct::MmxShuffle>(block, dct::IDCT_ROW_TABLES_MMX); }
void idct_accurate_mmx(int16_t *block) {
    dct::idct_accurate_form64<dct::MmxShuffle>(block, dct::ACCURATE_ROW_LAYOUT_MMX);
}
void idct_precise_mmx(int16_t *block) {
    dct::idct_precise_form64<dct::MmxShuffle>(block, dct::ACCURATE_ROW_LAYOUT_MMX);
}

} // namespace qelt
