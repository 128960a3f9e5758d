// Direct-mode vectors of B-VOP macroblocks: the scaling of a co-located
// vector, and the field form over field-predicted co-located macroblocks.
#include "decoder/decoder.h"

namespace qelt {

namespace {

// t * m / trd truncated, by a 32-bit division where the product fits (the
// same quotient at a fraction of the cost); trd > 0.
int64_t scale(int64_t t, int32_t m, int64_t trd) {
    const int64_t p = t * m;
    if (p == int32_t(p) && trd == int32_t(trd)) return int32_t(p) / int32_t(trd);
    return p / trd;
}

} // namespace

DirectComponents direct_components(int64_t trb, int64_t trd, int32_t m, int32_t delta) {
    const int32_t forward = int32_t(scale(trb, m, trd) + delta);
    return {forward, delta ? forward - m : int32_t(scale(trb - trd, m, trd))};
}

void field_direct_vectors(const Macroblock &col, MotionVector delta, FieldVectors *forward, FieldVectors *backward) {
    // The co-located field vectors do not take part: each field moves by
    // the coded delta alone (vertical in field units, stored in frame
    // units), forward from the field that col referred to and backward
    // from the same field of the newer reference.
    const MotionVector v{delta.x, 2 * delta.y};
    *forward = {v, v, col.top_field_reference & 1, col.bottom_field_reference & 1};
    *backward = {v, v, 0, 1};
}

} // namespace qelt
