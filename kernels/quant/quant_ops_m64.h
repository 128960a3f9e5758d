// The lane operations of the quantiser templates on MMX registers.
// MmxextOps adds the MMX-extension instructions; a file built for MMX alone
// uses MmxOps only.
#pragma once

#include "kernels/quant/quant_simd.h"
#include "kernels/simd/m64_ext.h"

namespace qelt::quant {
namespace {

struct MmxOps : QuantLanes<mmx::M64Words> {
    // Clamp to -2048..2047 by saturating on 30720 either way.
    static T clamp_coefficient(T v) {
        const T bias = set1(30720);
        v = _mm_subs_pi16(_mm_adds_pi16(v, bias), bias);
        return _mm_adds_pi16(_mm_subs_pi16(v, bias), bias);
    }
};

using MmxextOps = ClampingLanes<mmx::M64ExtWords>;

} // namespace
} // namespace qelt::quant
