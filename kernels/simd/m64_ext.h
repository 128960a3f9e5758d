// The MMX-extension additions to m64.h: PAVGB and the lane operations that
// PMULHUW, PMINSW and PMAXSW give, for the _mmxext and _3dnowe files. An
// _mmx file may include this through its family's header but calls none
// of it (the instruction-set check of the objects fails it otherwise).
#pragma once

#include <xmmintrin.h>

#include "kernels/simd/m64.h"

namespace qelt::mmx {
namespace {

// The byte mean (a + b + 1) >> 1.
struct Pavgb {
    __m64 operator()(__m64 a, __m64 b) const { return _mm_avg_pu8(a, b); }
};

struct M64ExtWords : M64Words {
    static T mulhi_u(T a, T b) { return _mm_mulhi_pu16(a, b); }
    static T min(T a, T b) { return _mm_min_pi16(a, b); }
    static T max(T a, T b) { return _mm_max_pi16(a, b); }
};

} // namespace
} // namespace qelt::mmx
