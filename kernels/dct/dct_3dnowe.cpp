#include "kernels/dct/dct.h"
#include "kernels/dct/dct_mmx_form.h"

namespace qelt {

namespace {
// The row coefficients in a copy of this variant's own.
constexpr dct::IdctRowTables kRowTables = dct::IDCT_ROW_TABLES_MMXEXT;
} // namespace

void idct_3dnowe(int16_t *block) { dct::idct_form64<dct::MmxextShuffle>(block, kRowTables); }

} // namespace qelt
