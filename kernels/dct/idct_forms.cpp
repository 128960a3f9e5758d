// The inverse transforms with their sparse forms, one record per stage of
// the idct slot.
#include "kernels/dct/idct_forms.h"

namespace qelt {

namespace {

// The 4x4 forms through the transform Full of a copy that holds the coded
// rows alone (dct::add_rows).
template <IdctFn Full> constexpr IdctForms through_copies(IdctAddFn dc) {
    return {Full, dc, dct::add_rows<Full, 0, 1, 2, 3>, dct::add_rows<Full, 0, 1, 2, 3, 7>};
}

} // namespace

const IdctForms idct_forms_c = through_copies<idct_c>(idct_dc_add_c);
const IdctForms idct_forms_mmx = {idct_mmx, idct_dc_add_mmx, idct_4x4_add_mmx, idct_4x4_63_add_mmx};
const IdctForms idct_forms_mmxext = {idct_mmxext, idct_dc_add_mmx, idct_4x4_add_mmx, idct_4x4_63_add_mmx};
const IdctForms idct_forms_3dnowe = {idct_3dnowe, idct_dc_add_mmx, idct_4x4_add_mmx, idct_4x4_63_add_mmx};
const IdctForms idct_forms_sse2 = {idct_sse2, idct_dc_add_sse2, idct_4x4_add_sse2, idct_4x4_63_add_sse2};

// Every variant of the accurate and the precise transform gives the same
// results: the MMX records take the plain DC forms and copies through their
// own full transform.
const IdctForms idct_accurate_forms_c = through_copies<idct_accurate_c>(idct_accurate_dc_add_c);
const IdctForms idct_accurate_forms_mmx = through_copies<idct_accurate_mmx>(idct_accurate_dc_add_c);
const IdctForms idct_accurate_forms_mmxext = through_copies<idct_accurate_mmxext>(idct_accurate_dc_add_c);
const IdctForms idct_accurate_forms_sse2 = {idct_accurate_sse2, idct_accurate_dc_add_sse2,
                                            idct_accurate_4x4_add_sse2, idct_accurate_4x4_63_add_sse2};
const IdctForms idct_precise_forms_c = through_copies<idct_precise_c>(idct_precise_dc_add_c);
const IdctForms idct_precise_forms_mmx = through_copies<idct_precise_mmx>(idct_precise_dc_add_c);
const IdctForms idct_precise_forms_mmxext = through_copies<idct_precise_mmxext>(idct_precise_dc_add_c);
const IdctForms idct_precise_forms_sse2 = {idct_precise_sse2, idct_precise_dc_add_sse2, idct_precise_4x4_add_sse2,
                                           idct_precise_4x4_63_add_sse2};

} // namespace qelt
