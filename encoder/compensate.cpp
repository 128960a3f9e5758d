#include "encoder/compensate.h"

#include <cstddef>
#include <cstring>

#include "encoder/encoder.h"
#include "kernels/interp/interp.h"
#include "kernels/transfer/transfer.h"
#include "recon/qpel_predict.h"
#include "recon/vectors.h"

namespace qelt {

namespace {

// A reference picture with its half-sample planes.
struct Reference {
    const PlanarImage *full, *h, *v, *hv;
};

// Samples of a prediction with their stride.
struct Block {
    const uint8_t *p;
    ptrdiff_t stride;
    Block at(int k) const { return {p + 8 * (k >> 1) * stride + 8 * (k & 1), stride}; }
};

// The kernels share one stride between all blocks of a call, so predictions
// that are interpolated at prediction time are formed in local blocks at a
// local stride, from a local copy of the samples they read.
constexpr ptrdiff_t LUMA_STRIDE = 32;   // 17 samples per source line
constexpr ptrdiff_t CHROMA_STRIDE = 16; // 9 samples per source line

struct LumaScratch {
    alignas(16) uint8_t window[17 * LUMA_STRIDE];
    alignas(16) uint8_t tmp[17 * LUMA_STRIDE];
    alignas(16) uint8_t pred[16 * LUMA_STRIDE];
};

struct ChromaScratch {
    alignas(16) uint8_t window[9 * CHROMA_STRIDE];
    alignas(16) uint8_t pred[2][8 * CHROMA_STRIDE];
};

void copy_rows(uint8_t *dst, ptrdiff_t dst_stride, const uint8_t *src, ptrdiff_t src_stride, int rows, int columns) {
#pragma GCC unroll 8
    for (int r = 0; r < rows; ++r) std::memcpy(dst + r * dst_stride, src + r * src_stride, size_t(columns));
}

// A size x size luma prediction at pixel (bx, by): half-sample vectors read
// the prebuilt plane of their position, quarter-sample ones are filtered.
Block fetch_luma(const Reference &ref, int bx, int by, MotionVector v, int size, bool quarter, int rounding,
                 ptrdiff_t stride, LumaScratch &s) {
    if (!quarter) {
        // (v - 1) / 2 for odd v and v / 2 for even v are both v >> 1.
        const PlanarImage *planes[4] = {ref.full, ref.v, ref.h, ref.hv};
        const PlanarImage *plane = planes[((v.x & 1) << 1) | (v.y & 1)];
        return {plane->y_plane + (by + (v.y >> 1)) * stride + bx + (v.x >> 1), stride};
    }
    const uint8_t *src = ref.full->y_plane + ((4 * by + v.y) >> 2) * stride + ((4 * bx + v.x) >> 2);
    const int fx = v.x & 3, fy = v.y & 3;
    if (!(fx | fy)) return {src, stride};
    copy_rows(s.window, LUMA_STRIDE, src, stride, size + 1, size + 1);
    if (size == 16)
        qpel_predict_16x16(s.pred, s.window, s.tmp, nullptr, nullptr, 0, 0, fx, fy, int(LUMA_STRIDE), rounding);
    else
        qpel_predict_block(s.pred, s.window, s.tmp, size, 0, 0, fx, fy, int32_t(LUMA_STRIDE), rounding);
    return {s.pred, LUMA_STRIDE};
}

// The encoder's streams halve quarter-sample components for chroma by truncation.
MotionVector chroma_vector(const MotionVector v[4], bool four, bool quarter) {
    return four ? chroma_vector_4mv(v, quarter, ChromaHalving::TRUNCATE)
                : chroma_vector_1mv(v[0], quarter, ChromaHalving::TRUNCATE);
}

struct ChromaPair {
    Block u, v;
};

// Where chroma vector cv reads relative to its block, and the filter of its
// half-sample position (null at a full-sample one).
struct ChromaSource {
    ptrdiff_t offset;
    InterpFn interp;
};

ChromaSource chroma_source(MotionVector cv, ptrdiff_t stride) {
    const int mode = ((cv.x & 1) << 1) | (cv.y & 1);
    const InterpFn filters[4] = {nullptr, interp_v, interp_h, interp_hv};
    return {(cv.y >> 1) * stride + (cv.x >> 1), filters[mode]};
}

// Both 8x8 chroma predictions of macroblock (x, y) at chroma vector cv.
ChromaPair fetch_chroma(const PlanarImage *ref, int x, int y, MotionVector cv, int rounding, ptrdiff_t stride,
                        ChromaScratch &s) {
    const ChromaSource source = chroma_source(cv, stride);
    const ptrdiff_t at = 8 * y * stride + 8 * x + source.offset;
    if (!source.interp) return {{ref->u_plane + at, stride}, {ref->v_plane + at, stride}};
    const uint8_t *src[2] = {ref->u_plane + at, ref->v_plane + at};
    for (int i = 0; i < 2; ++i) {
        copy_rows(s.window, CHROMA_STRIDE, src[i], stride, 9, 9);
        source.interp(s.pred[i], s.window, int32_t(CHROMA_STRIDE), rounding);
    }
    return {{s.pred[0], CHROMA_STRIDE}, {s.pred[1], CHROMA_STRIDE}};
}

// dct := cur - prediction and cur := prediction for one 8x8 block, with
// the mean of two predictions when b is given.
void subtract(int16_t *dct, uint8_t *cur, ptrdiff_t stride, Block a, const Block *b) {
    if (a.stride == stride && (!b || b->stride == stride)) {
        if (b) transfer_8to16sub2(dct, cur, a.p, b->p, int(stride));
        else transfer_8to16sub(dct, cur, a.p, int(stride));
        return;
    }
    alignas(16) uint8_t c[64], pa[64], pb[64];
    copy_rows(c, 8, cur, stride, 8, 8);
    copy_rows(pa, 8, a.p, a.stride, 8, 8);
    if (b) {
        copy_rows(pb, 8, b->p, b->stride, 8, 8);
        transfer_8to16sub2(dct, c, pa, pb, 8);
    } else {
        transfer_8to16sub(dct, c, pa, 8);
    }
    copy_rows(cur, stride, c, 8, 8, 8);
}

// Both chroma residuals of macroblock (x, y) against one reference at chroma
// vector cv. An interpolated prediction is formed straight in the picture,
// which shares the reference's stride, over a copy of the samples it replaces.
void one_chroma_residual(const PlanarImage *ref, MotionVector cv, int rounding, int x, int y, PlanarImage *cur,
                         int16_t coeff[6][64], ptrdiff_t stride) {
    const ChromaSource source = chroma_source(cv, stride);
    const ptrdiff_t at = 8 * y * stride + 8 * x, from = at + source.offset;
    uint8_t *const planes[2] = {cur->u_plane, cur->v_plane};
    const uint8_t *const refs[2] = {ref->u_plane, ref->v_plane};
    for (int i = 0; i < 2; ++i) {
        uint8_t *block = planes[i] + at;
        if (!source.interp) {
            transfer_8to16sub(coeff[4 + i], block, refs[i] + from, int(stride));
            continue;
        }
        alignas(16) uint8_t samples[64], pred[64];
        copy_rows(samples, 8, block, stride, 8, 8);
        source.interp(block, refs[i] + from, int32_t(stride), rounding);
        copy_rows(pred, 8, block, stride, 8, 8);
        transfer_8to16diff(coeff[4 + i], samples, pred, 8);
    }
}

// Count rows from at, each asked for at its start and, with Crossing, that
// many bytes on.
template <int Count, int Crossing> void prefetch_lines(const uint8_t *at, ptrdiff_t step) {
#pragma GCC unroll 17
    for (int r = 0; r < Count; ++r) {
        __builtin_prefetch(at + r * step);
        if constexpr (Crossing > 0) __builtin_prefetch(at + r * step + Crossing);
    }
}

// One direction of a prediction: the reference and its one or four vectors.
struct Direction {
    Reference ref;
    const MotionVector *vectors;
};

// The residual of macroblock (x, y) against one direction or the mean of
// two, each from one vector (16x16) or four (8x8 blocks).
void form_residual(const Direction *dirs, int count, bool four, bool quarter, int rounding, int x, int y,
                   PlanarImage *cur, int16_t coeff[6][64], ptrdiff_t stride) {
    uint8_t *const cur_y = cur->y_plane + 16 * y * stride + 16 * x;
    LumaScratch luma[2];
    Block pred16[2];
    if (!four)
        for (int d = 0; d < count; ++d)
            pred16[d] = fetch_luma(dirs[d].ref, 16 * x, 16 * y, dirs[d].vectors[0], 16, quarter, rounding, stride,
                                   luma[d]);
    for (int k = 0; k < 4; ++k) {
        Block pred[2];
        for (int d = 0; d < count; ++d)
            pred[d] = four ? fetch_luma(dirs[d].ref, 16 * x + 8 * (k & 1), 16 * y + 8 * (k >> 1), dirs[d].vectors[k],
                                        8, quarter, rounding, stride, luma[d])
                           : pred16[d].at(k);
        subtract(coeff[k], cur_y + 8 * (k >> 1) * stride + 8 * (k & 1), stride, pred[0],
                 count > 1 ? &pred[1] : nullptr);
    }
    const ptrdiff_t chroma_stride = stride / 2;
    const ptrdiff_t chroma_at = 8 * y * chroma_stride + 8 * x;
    if (count == 1) {
        one_chroma_residual(dirs[0].ref.full, chroma_vector(dirs[0].vectors, four, quarter), rounding, x, y, cur,
                            coeff, chroma_stride);
        return;
    }
    ChromaScratch chroma[2];
    ChromaPair pred[2];
    for (int d = 0; d < count; ++d)
        pred[d] = fetch_chroma(dirs[d].ref.full, x, y, chroma_vector(dirs[d].vectors, four, quarter), rounding,
                               chroma_stride, chroma[d]);
    subtract(coeff[4], cur->u_plane + chroma_at, chroma_stride, pred[0].u, count > 1 ? &pred[1].u : nullptr);
    subtract(coeff[5], cur->v_plane + chroma_at, chroma_stride, pred[0].v, count > 1 ? &pred[1].v : nullptr);
}

} // namespace

void qpel_predict_16x16(uint8_t *dst, const uint8_t *ref, uint8_t *tmp, uint8_t *, uint8_t *, int px, int py, int dx,
                        int dy, int stride, int rounding) {
    qpel_predict_block(dst, ref, tmp, 16, px, py, dx, dy, stride, rounding);
}

void form_inter_mb_residual(Macroblock *mb, int x, int y, const PlanarImage *ref, const PlanarImage *ref_h,
                            const PlanarImage *ref_v, const PlanarImage *ref_hv, const PlanarImage *gmc,
                            PlanarImage *cur, int16_t coeff[6][64], int, int, int stride, int quarter_pel,
                            int rounding) {
    const ptrdiff_t p = stride;
    const bool one = mb->mb_type == MB_TYPE_INTER || mb->mb_type == MB_TYPE_INTER_Q;
    if (one && mb->mcsel) {
        static constexpr MotionVector ZERO[4] = {};
        const Direction d{{gmc, gmc, gmc, gmc}, ZERO};
        form_residual(&d, 1, false, false, rounding, x, y, cur, coeff, p);
        return;
    }
    if (mb->mb_type == MB_TYPE_SKIPPED) {
        const ptrdiff_t luma = 16 * y * p + 16 * x, chroma = 8 * y * (p / 2) + 8 * x;
        for (int k = 0; k < 4; ++k) {
            const ptrdiff_t at = luma + 8 * (k >> 1) * p + 8 * (k & 1);
            transfer_8to8(cur->y_plane + at, ref->y_plane + at, stride);
        }
        transfer_8to8(cur->u_plane + chroma, ref->u_plane + chroma, stride / 2);
        transfer_8to8(cur->v_plane + chroma, ref->v_plane + chroma, stride / 2);
        return;
    }
    const Direction d{{ref, ref_h, ref_v, ref_hv}, quarter_pel ? mb->qpel_vectors : mb->vectors};
    form_residual(&d, 1, !one, quarter_pel != 0, rounding, x, y, cur, coeff, p);
}

void prefetch_inter_mb(const Macroblock *mb, int x, int y, const PlanarImage *ref, const PlanarImage *ref_h,
                       const PlanarImage *ref_v, const PlanarImage *ref_hv, const PlanarImage *cur, int stride,
                       int quarter_pel) {
    const ptrdiff_t p = stride, cp = p / 2;
    // Rows of the picture's own blocks lie within a cache line; a prediction's
    // rows at any column may cross into the next.
    prefetch_lines<16, 0>(cur->y_plane + 16 * (y * p + x), p);
    prefetch_lines<8, 0>(cur->u_plane + 8 * (y * cp + x), cp);
    prefetch_lines<8, 0>(cur->v_plane + 8 * (y * cp + x), cp);
    // Global-motion macroblocks read the warped picture; their vectors need
    // not lie within the margins.
    if (mb->mcsel) return;
    const MotionVector v = quarter_pel ? mb->qpel_vectors[0] : mb->vectors[0];
    const PlanarImage *planes[4] = {ref, ref_v, ref_h, ref_hv};
    const uint8_t *luma = quarter_pel ? ref->y_plane + (16 * y + (v.y >> 2)) * p + 16 * x + (v.x >> 2)
                                      : planes[((v.x & 1) << 1) | (v.y & 1)]->y_plane + (16 * y + (v.y >> 1)) * p +
                                            16 * x + (v.x >> 1);
    prefetch_lines<17, 16>(luma, p);
    const ptrdiff_t at = 8 * y * cp + 8 * x + chroma_source(chroma_vector(mb->vectors, false, false), cp).offset;
    prefetch_lines<9, 8>(ref->u_plane + at, cp);
    prefetch_lines<9, 8>(ref->v_plane + at, cp);
}

void form_bvop_mb_residual(EncoderInstance *instance, Macroblock *mb, int x, int y, PlanarImage *cur,
                           const PlanarImage *forward, const PlanarImage *forward_h, const PlanarImage *forward_v,
                           const PlanarImage *forward_hv, const PlanarImage *backward, const PlanarImage *backward_h,
                           const PlanarImage *backward_v, const PlanarImage *backward_hv, int16_t coeff[6][64]) {
    const bool quarter = (instance->layer_flags & LAYER_FLAG_QUARTER_PEL) != 0;
    const Direction fwd{{forward, forward_h, forward_v, forward_hv}, quarter ? mb->qpel_vectors : mb->vectors};
    const Direction bwd{{backward, backward_h, backward_v, backward_hv},
                        quarter ? mb->back_qpel_vectors : mb->back_vectors};
    const ptrdiff_t p = instance->geometry.padded_width;
    switch (mb->mb_type) {
    case MB_TYPE_INTERPOLATE:
    case MB_TYPE_DIRECT_1MV: {
        const Direction both[2] = {fwd, bwd};
        form_residual(both, 2, false, quarter, 0, x, y, cur, coeff, p);
        break;
    }
    case MB_TYPE_BACKWARD: form_residual(&bwd, 1, false, quarter, 0, x, y, cur, coeff, p); break;
    case MB_TYPE_FORWARD: form_residual(&fwd, 1, false, quarter, 0, x, y, cur, coeff, p); break;
    default: {
        const Direction both[2] = {fwd, bwd};
        form_residual(both, 2, true, quarter, 0, x, y, cur, coeff, p);
        break;
    }
    }
}

} // namespace qelt
