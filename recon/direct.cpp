// Direct-mode scaling of a co-located vector.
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

} // namespace qelt
