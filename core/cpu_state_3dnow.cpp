/*
 * Issues femms, which frees the MMX registers for x87 floating point.
 */
#include <mm3dnow.h>

#include "core/cpu.h"

namespace qelt {

void clear_mmx_state_3dnow() { _m_femms(); }

} // namespace qelt
