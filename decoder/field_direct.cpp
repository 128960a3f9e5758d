// Direct-mode vectors of B-VOP macroblocks: the scaling of a co-located
// vector, and the field form over field-predicted co-located macroblocks.
#include "decoder/decoder.h"

namespace qelt {

namespace {

// a / b rounded to the nearest, halves away from zero; b > 0.
int64_t rounded_div(int64_t a, int64_t b) {
    const int64_t q = a / b, r = a % b;
    return 2 * (r < 0 ? -r : r) >= b ? q + (a < 0 ? -1 : 1) : q;
}

} // namespace

DirectComponents direct_components(int64_t trb, int64_t trd, int32_t m, int32_t delta) {
    const int32_t forward = int32_t(trb * m / trd + delta);
    return {forward, delta ? forward - m : int32_t((trb - trd) * m / trd)};
}

FieldDistances field_distances(const DecoderInstance *d) {
    const int64_t period = d->frame_period;
    if (period <= 0) return {0, 0};
    // Times wrap as the header parser's do.
    const auto frames = [period](int64_t time) { return uint64_t(rounded_div(time, period)); };
    const uint64_t past = frames(int64_t(uint64_t(d->last_reference_time) - uint64_t(int64_t(d->trd))));
    const int64_t trb = int64_t(frames(d->vop_time) - past), trd = int64_t(frames(d->last_reference_time) - past);
    constexpr int64_t limit = int64_t(1) << 30;
    if (trd <= 0 || trd > limit || trb < -limit || trb > limit) return {0, 0};
    return {2 * trb, 2 * trd};
}

bool field_direct_vectors(const Macroblock &col, int top_field_first, FieldDistances distances, MotionVector delta,
                          FieldVectors *forward, FieldVectors *backward) {
    if (distances.trd <= 0) return false;
    const int32_t reference_fields[2] = {col.top_field_reference & 1, col.bottom_field_reference & 1};
    MotionVector f[2], b[2];
    for (int field = 0; field < 2; ++field) {
        // Fields of one frame lie one apart in time; top_field_first says
        // which comes first.
        const int r = reference_fields[field];
        const int adjust = top_field_first ? field - r : r - field;
        const int64_t trb = distances.trb + adjust, trd = distances.trd + adjust;
        if (trd <= 0) return false;
        const MotionVector m = col.vectors[field];
        const DirectComponents x = direct_components(trb, trd, m.x, delta.x);
        const DirectComponents y = direct_components(trb, trd, m.y / 2, delta.y);
        f[field] = {x.forward, 2 * y.forward};
        b[field] = {x.backward, 2 * y.backward};
    }
    *forward = {f[0], f[1], reference_fields[0], reference_fields[1]};
    *backward = {b[0], b[1], 0, 1};
    return true;
}

} // namespace qelt
