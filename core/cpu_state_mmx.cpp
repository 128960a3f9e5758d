/*
 * Issues emms, which hands the shared registers back to x87 code.
 */
#include <mmintrin.h>

#include "core/cpu.h"

namespace qelt {

void clear_mmx_state_mmx() { _mm_empty(); }

} // namespace qelt
