// Vector costs, the cached chroma SAD and the quarter-sample reference
// blocks of the motion searches.
#include "encoder/motion/search.h"

#include <cstddef>

namespace qelt {

void load_search_kernels(SearchContext *context) {
    context->kernels = {sad16,
                        sad8,
                        sad16bi,
                        sad8_bidir,
                        sad16_split,
                        dev16,
                        interp_h,
                        interp_v,
                        interp_hv,
                        interp_avg2,
                        interp_avg4,
                        transfer_8to16,
                        transfer_8to16diff,
                        transfer_8to16diff2,
                        fdct,
                        quant_h263_intra,
                        quant_h263_inter,
                        dequant_h263_intra,
                        dequant_h263_inter,
                        quant_mpeg_intra,
                        quant_mpeg_inter,
                        dequant_mpeg_intra,
                        dequant_mpeg_inter,
                        sse8_16bit};
}

namespace {

// A difference d costs its code magnitude ceil(|d| / 2^(f-1)) and, when not
// zero, f more bits (the sign and the f - 1 residual bits).
int32_t component_bits(int64_t d, int fcode) {
    if (d == 0) return MV_CODE_BITS[0];
    const int f = fcode < 1 ? 1 : fcode > 32 ? 32 : fcode;
    const int64_t magnitude = -((-(d < 0 ? -d : d)) >> (f - 1));
    return mv_code_bits(magnitude) + f;
}

} // namespace

int32_t vector_bits(MotionVector v, MotionVector p, int fcode, int shift) {
    const int64_t dx = int64_t(v.x) * (int64_t(1) << shift) - p.x;
    const int64_t dy = int64_t(v.y) * (int64_t(1) << shift) - p.y;
    return component_bits(dx, fcode) + component_bits(dy, fcode);
}

int32_t chroma_sad_for_vector(int cx, int cy, SearchContext *context) {
    if (cx == context->cached_chroma_vector.x && cy == context->cached_chroma_vector.y)
        return context->cached_chroma_sad;
    context->cached_chroma_vector = {cx, cy};
    const SearchKernels &k = context->kernels;
    const int cs = context->stride / 2;
    const ptrdiff_t offset = (cx >> 1) + ptrdiff_t(cy >> 1) * cs;
    const uint8_t *u = context->ref_u + offset;
    const uint8_t *v = context->ref_v + offset;
    uint32_t sad;
    if (cx & cy & 1) {
        k.interp_hv(context->scratch, u, cs, context->rounding_control);
        sad = k.sad8(context->cur_u, context->scratch, cs);
        k.interp_hv(context->scratch, v, cs, context->rounding_control);
        sad += k.sad8(context->cur_v, context->scratch, cs);
    } else if ((cx | cy) & 1) {
        // One odd component: the rounded-up mean of the two neighbours.
        const ptrdiff_t step = (cy & 1) ? cs : 1;
        sad = k.sad8_bidir(context->cur_u, u, u + step, cs) + k.sad8_bidir(context->cur_v, v, v + step, cs);
    } else {
        sad = k.sad8(context->cur_u, u, cs) + k.sad8(context->cur_v, v, cs);
    }
    context->cached_chroma_sad = int32_t(sad);
    return context->cached_chroma_sad;
}

namespace {

// The block at offset of the quarter-sample vector (qx, qy): quadrants 8x8
// blocks (1, or 4 for the macroblock) averaged from the half-sample planes.
const uint8_t *qpel_search_block(int qx, int qy, ptrdiff_t offset, int quadrants, int direction,
                                 SearchContext *context) {
    const uint8_t *const *planes = direction == 0 ? context->ref_luma : context->back_ref_luma;
    const ptrdiff_t stride = context->stride;
    const auto at = [&](int hx, int hy) {
        return planes[((hx & 1) << 1) | (hy & 1)] + (hx >> 1) + (hy >> 1) * stride + offset;
    };
    const int hx = qx / 2, hy = qy / 2;
    const int hx2 = qx - hx, hy2 = qy - hy;
    const uint8_t *first = at(hx, hy);
    if (!((qx | qy) & 1)) return first;

    const SearchKernels &k = context->kernels;
    const int rounding = context->rounding_control;
    uint8_t *dst = context->scratch + 16 * direction;
    const ptrdiff_t quadrant[4] = {0, 8, 8 * stride, 8 * stride + 8};
    if (qx & qy & 1) {
        const uint8_t *below = at(hx, hy2), *right = at(hx2, hy), *diagonal = at(hx2, hy2);
        for (int q = 0; q < quadrants; ++q) {
            const ptrdiff_t o = quadrant[q];
            k.interp_avg4(dst + o, first + o, below + o, right + o, diagonal + o, int32_t(stride), rounding);
        }
    } else {
        const uint8_t *second = (qy & 1) ? at(hx, hy2) : at(hx2, hy);
        for (int q = 0; q < quadrants; ++q) {
            const ptrdiff_t o = quadrant[q];
            k.interp_avg2(dst + o, first + o, second + o, int32_t(stride), rounding, 8);
        }
    }
    return dst;
}

} // namespace

const uint8_t *qpel_search_block_8x8(int qx, int qy, int block, int direction, SearchContext *context) {
    const ptrdiff_t offset = 8 * (block & 1) + 8 * (block >> 1) * ptrdiff_t(context->stride);
    return qpel_search_block(qx, qy, offset, 1, direction, context);
}

const uint8_t *qpel_search_block_16x16(int qx, int qy, int direction, SearchContext *context) {
    return qpel_search_block(qx, qy, 0, 4, direction, context);
}

int fcode_for_range(int v) {
    int f = 1;
    while ((int64_t(16) << f) <= v) ++f;
    return f;
}

} // namespace qelt
