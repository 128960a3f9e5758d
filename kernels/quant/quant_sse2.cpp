/*
 * H.263 quantisation and dequantisation over eight 16-bit SSE2 lanes, made by instantiating the
 * shared templates with Sse2Ops. The intra entries pair a coefficient template with a separate DC
 * function that uses dc_scaler, while the inter entries call the template directly.
 */
#include "kernels/quant/quant.h"
#include "kernels/quant/quant_simd.h"
#include "kernels/simd/m128.h"

namespace qelt {

using namespace quant;

namespace {

// Eight 16-bit lanes; blocks are 16-byte aligned.
using Sse2Ops = ClampingLanes<sse2::M128Words>;

} // namespace

int quant_h263_intra_sse2(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler) {
    return intra_variant<quant_h263_intra_ac<Sse2Ops>, quant_intra_dc>(out, in, quant, dc_scaler);
}

int quant_h263_inter_sse2(int16_t *out, const int16_t *in, uint32_t quant) {
    return quant_h263_inter_simd<Sse2Ops>(out, in, quant);
}

// The coefficient template is the one the inter form uses, so a change to it reaches both.
int dequant_h263_intra_sse2(int16_t *out, const int16_t *in, uint32_t quant, uint32_t dc_scaler) {
    return intra_variant<dequant_h263_simd<Sse2Ops>, dequant_intra_dc>(out, in, quant, dc_scaler);
}

int dequant_h263_inter_sse2(int16_t *out, const int16_t *in, uint32_t quant) {
    return dequant_h263_simd<Sse2Ops>(out, in, quant);
}

} // namespace qelt
