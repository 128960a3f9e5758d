// Direct-mode vectors of B-VOP macroblocks over field-predicted co-located
// macroblocks.
#include "decoder/decoder.h"

namespace qelt {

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
