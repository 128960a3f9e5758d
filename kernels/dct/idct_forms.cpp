// The inverse transforms with their sparse forms, one record per stage of
// the idct slot.
#include "kernels/dct/idct_forms.h"

namespace qelt {

const IdctForms idct_forms_c = {idct_c, idct_dc_add_c, idct_4x4_add_c, idct_4x4_63_add_c};
const IdctForms idct_forms_mmx = {idct_mmx, idct_dc_add_mmx, idct_4x4_add_mmx, idct_4x4_63_add_mmx};
const IdctForms idct_forms_mmxext = {idct_mmxext, idct_dc_add_mmx, idct_4x4_add_mmx, idct_4x4_63_add_mmx};
const IdctForms idct_forms_3dnowe = {idct_3dnowe, idct_dc_add_mmx, idct_4x4_add_mmx, idct_4x4_63_add_mmx};
const IdctForms idct_forms_sse2 = {idct_sse2, idct_dc_add_sse2, idct_4x4_add_sse2, idct_4x4_63_add_sse2};

} // namespace qelt
