// Direct-mode vectors of B-VOP macroblocks: the co-located vectors scaled
// by the distances, and the field form.
#include "recon/vectors.h"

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
    const int32_t forward = int32_t(scale(trb, m, trd));
    return direct_components_for_delta({forward, delta ? 0 : int32_t(scale(trb - trd, m, trd))}, m, delta);
}

void direct_vectors(const Macroblock &col, int64_t trb, int64_t trd, MotionVector delta, MotionVector forward[4],
                    MotionVector backward[4]) {
    const int scaled = same_vectors(col.vectors) ? 1 : 4;
    for (int i = 0; i < scaled; ++i) {
        const MotionVector m = col.vectors[i];
        const DirectComponents cx = direct_components(trb, trd, m.x, delta.x);
        const DirectComponents cy = direct_components(trb, trd, m.y, delta.y);
        forward[i] = {cx.forward, cy.forward};
        backward[i] = {cx.backward, cy.backward};
    }
    for (int i = scaled; i < 4; ++i) {
        forward[i] = forward[0];
        backward[i] = backward[0];
    }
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
