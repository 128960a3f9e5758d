#include "kernels/metrics/metrics_simd.h"

namespace qelt {

using namespace mmx;

// The mean by PAVGUSB, then the MMX differences.
uint32_t sad16bi_3dnow(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {
    return sad_widened<16>(cur, stride, mean_rows<Pavgusb>(ref1, ref2, stride));
}

uint32_t sad8_bidir_3dnow(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {
    return sad_widened<8>(cur, stride, mean_rows<Pavgusb>(ref1, ref2, stride));
}

} // namespace qelt
