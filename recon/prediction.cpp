// Macroblock, field and global-motion prediction.
#include "recon/prediction.h"

#include "kernels/interp/interp.h"
#include "kernels/qpel/qpel.h"
#include "kernels/transfer/transfer.h"
#include "recon/qpel_predict.h"

namespace qelt {

namespace {

// The 8x8 kernel of a half-sample position (mode bit 1 horizontal, bit 0
// vertical half), taken from the slots once for a group of blocks.
struct HalfpelKernel {
    InterpFn interp; // null for the whole-sample copy
    TransferCopyFn copy;
    int rounding;
    void operator()(uint8_t *dst, const uint8_t *src, int stride) const {
        if (interp) interp(dst, src, stride, rounding);
        else copy(dst, src, stride);
    }
};

HalfpelKernel halfpel_kernel(int mode, int rounding, Blend blend) {
    static constexpr InterpFn *ADD[4] = {&interp_copy_add, &interp_v_add, &interp_h_add, &interp_hv_add};
    static constexpr InterpFn *PUT[4] = {nullptr, &interp_v, &interp_h, &interp_hv};
    if (blend == Blend::AVERAGE) return {*ADD[mode], nullptr, rounding};
    if (mode == 0) return {nullptr, transfer_8to8, rounding};
    return {*PUT[mode], nullptr, rounding};
}

void halfpel_8x8(uint8_t *dst, const uint8_t *src, ptrdiff_t stride, int mode, int rounding) {
    halfpel_kernel(mode, rounding, Blend::PUT)(dst, src, int(stride));
}

// An 8x4 field block of chroma.
void halfpel_8x4(uint8_t *dst, const uint8_t *src, ptrdiff_t stride, int mode, int rounding) {
    if (mode == 0) {
        transfer_8to4(dst, src, int(stride));
    } else {
        const InterpFn f[4] = {nullptr, interpfield_v, interpfield_h, interpfield_hv};
        f[mode](dst, src, int(stride), rounding);
    }
}

// A 16x8 field block from a quarter-sample position (fractions fx, fy) at
// the field stride: 16-sample rows, 8-sample columns.
void qpel_field_16x8(uint8_t *dst, const uint8_t *src, uint8_t *tmp, int fx, int fy, ptrdiff_t stride, int rounding) {
    using Pass = QpelPassFn QpelOps::*;
    constexpr Pass h16[4] = {nullptr, &QpelOps::h16_qlo, &QpelOps::h16_half, &QpelOps::h16_qhi};
    constexpr Pass v8[4] = {nullptr, &QpelOps::v8_qlo, &QpelOps::v8_half, &QpelOps::v8_qhi};
    const QpelOps &put = *qpel_put_table;
    const int s = int(stride);
    if (fx == 0 && fy == 0) {
        transfer_8to8(dst, src, s);
        transfer_8to8(dst + 8, src + 8, s);
    } else if (fy == 0) {
        (put.*h16[fx])(dst, src, 8, s, rounding);
    } else if (fx == 0) {
        (put.*v8[fy])(dst, src, 16, s, rounding);
    } else {
        (put.*h16[fx])(tmp, src, 9, s, rounding);
        (put.*v8[fy])(dst, tmp, 16, s, rounding);
    }
}

// The kernels by blend (put, average) and half-sample position (bit 1
// horizontal, bit 0 vertical half): 16x16 luma and the chroma pair.
constexpr InterpFn *const kLuma16[2][4] = {
    {&interp16_copy, &interp16_v, &interp16_h, &interp16_hv},
    {&interp16_copy_add, &interp16_v_add, &interp16_h_add, &interp16_hv_add},
};
constexpr InterpUvFn *const kChroma[2][4] = {
    {&interp_uv_copy, &interp_uv_v, &interp_uv_h, &interp_uv_hv},
    {&interp_uv_copy_add, &interp_uv_v_add, &interp_uv_h_add, &interp_uv_hv_add},
};

constexpr int halfpel_mode(MotionVector v) { return ((v.x & 1) << 1) | (v.y & 1); }

// The luma of a macroblock from four vectors, or from one in a
// quarter-sample layer; luma is the macroblock's offset in the planes.
[[gnu::noinline]] void predict_luma_blocks(const ReconFrame &f, const uint8_t *ref, ptrdiff_t luma, int x, int y,
                                           const MotionVector v[4], MbVectors count, Blend blend) {
    const ptrdiff_t stride = f.stride;
    uint8_t *const dst = f.current.y_plane;
    const int rounding = f.rounding;
    if (f.quarter_sample) {
        const auto predict = blend == Blend::AVERAGE ? qpel_predict_block_add : qpel_predict_block;
        const int32_t s = int32_t(stride);
        if (count == MbVectors::ONE) {
            predict(dst, ref, f.qpel_scratch, 16, 16 * x, 16 * y, v[0].x, v[0].y, s, rounding);
            return;
        }
        for (int k = 0; k < 4; ++k)
            predict(dst, ref, f.qpel_scratch, 8, 16 * x + 8 * (k & 1), 16 * y + 8 * (k >> 1), v[k].x, v[k].y, s,
                    rounding);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        const ptrdiff_t at = luma + (k >> 1) * 8 * stride + 8 * (k & 1);
        const HalfpelKernel kernel = halfpel_kernel(halfpel_mode(v[k]), rounding, blend);
        kernel(dst + at, ref + at + (v[k].y >> 1) * stride + (v[k].x >> 1), int(stride));
    }
}

// One direction of macroblock (x, y), at offsets luma and chroma of the
// planes: one luma kernel call for one vector of a half-sample layer (half
// samples are filtered alone, so four equal vectors predict the same as
// one; quarter-sample filters read across the 8x8 edges), then one call for
// both chroma blocks.
[[gnu::always_inline]] inline void predict_direction(const ReconFrame &f, const PlanarImage &ref, ptrdiff_t luma,
                                                     ptrdiff_t chroma, int x, int y, const MotionVector v[4],
                                                     MbVectors count, Blend blend) {
    const bool average = blend == Blend::AVERAGE;
    const bool same = count == MbVectors::ONE || same_vectors(v);
    const ptrdiff_t stride = f.stride;
    if (same && !f.quarter_sample) {
        const MotionVector m = v[0];
        (*kLuma16[average][halfpel_mode(m)])(f.current.y_plane + luma, ref.y_plane + luma + (m.y >> 1) * stride +
                                                                          (m.x >> 1),
                                            int32_t(stride), f.rounding);
    } else {
        predict_luma_blocks(f, ref.y_plane, luma, x, y, v, count, blend);
    }
    // Four equal vectors give the chroma vector of one.
    const bool quarter = f.quarter_sample != 0;
    const MotionVector cv = same ? chroma_vector_1mv(v[0], quarter, f.chroma_halving)
                                 : chroma_vector_4mv(v, quarter, f.chroma_halving);
    const ptrdiff_t at = chroma + (cv.y >> 1) * (stride / 2) + (cv.x >> 1);
    (*kChroma[average][halfpel_mode(cv)])(f.current.u_plane + chroma, f.current.v_plane + chroma, ref.u_plane + at,
                                          ref.v_plane + at, int32_t(stride / 2), f.rounding);
}

} // namespace

void predict_mb(const ReconFrame &f, const PlanarImage &ref, int x, int y, const MotionVector v[4], MbVectors count,
                Blend blend) {
    predict_direction(f, ref, luma_offset(f, x, y), chroma_offset(f, x, y), x, y, v, count, blend);
}

void predict_mb_bidir(const ReconFrame &f, int x, int y, const MotionVector forward[4], const MotionVector backward[4],
                      MbVectors count) {
    const ptrdiff_t luma = luma_offset(f, x, y), chroma = chroma_offset(f, x, y);
    predict_direction(f, f.forward, luma, chroma, x, y, forward, count, Blend::PUT);
    predict_direction(f, f.backward, luma, chroma, x, y, backward, count, Blend::AVERAGE);
}

void predict_fields(const ReconFrame &f, const PlanarImage &dst, const PlanarImage &ref, const FieldVectors &fields,
                    int x, int y) {
    const ptrdiff_t p = f.stride, q = p / 2;
    const int s = 5 + (f.quarter_sample ? 1 : 0);
    const int rounding = f.rounding;
    for (int i = 0; i < 2; ++i) {
        MotionVector t = i ? fields.bottom : fields.top;
        const ptrdiff_t field = (i ? fields.bottom_field : fields.top_field) & 1;
        t.x = clamp_vector_component(t.x, x, f.mb_columns, s);
        t.y = clamp_vector_component(t.y, y, f.mb_rows, s);
        uint8_t *dst_y = dst.y_plane + luma_offset(f, x, y) + i * p;
        MotionVector h = t; // half-sample units for chroma
        if (f.quarter_sample) {
            const int32_t fy = t.y >> 1; // field quarter samples
            const uint8_t *src = ref.y_plane + p * field + 2 * p * (8 * ptrdiff_t(y) + (fy >> 2)) + 16 * x + (t.x >> 2);
            qpel_field_16x8(dst_y, src, f.qpel_scratch, t.x & 3, fy & 3, 2 * p, rounding);
            h = {chroma_halved(t.x, true, f.chroma_halving), chroma_halved(t.y, true, f.chroma_halving)};
        } else {
            const uint8_t *src =
                ref.y_plane + p * field + 2 * p * (8 * ptrdiff_t(y) + (t.y >> 2)) + 16 * x + (t.x >> 1);
            const int mode = ((t.x & 1) << 1) | ((t.y >> 1) & 1);
            halfpel_8x8(dst_y, src, 2 * p, mode, rounding);
            halfpel_8x8(dst_y + 8, src + 8, 2 * p, mode, rounding);
        }
        const int hx = ((h.x >> 1) | (h.x & 1)) & 1, hy = (h.y & 7) != 0;
        const ptrdiff_t at = q * field + p * (4 * ptrdiff_t(y) + (h.y >> 3)) + 8 * x + (h.x >> 2);
        const ptrdiff_t to = chroma_offset(f, x, y) + i * q;
        halfpel_8x4(dst.u_plane + to, ref.u_plane + at, p, (hx << 1) | hy, rounding);
        halfpel_8x4(dst.v_plane + to, ref.v_plane + at, p, (hx << 1) | hy, rounding);
    }
}

namespace {

// Averages the macroblock (x, y) of src into dst.
void average_mb(const ReconFrame &f, const PlanarImage &dst, const PlanarImage &src, int x, int y) {
    const ptrdiff_t p = f.stride, luma = luma_offset(f, x, y), chroma = chroma_offset(f, x, y);
    for (int k = 0; k < 2; ++k)
        interp_avg2(dst.y_plane + luma + 8 * k, dst.y_plane + luma + 8 * k, src.y_plane + luma + 8 * k, int(p), 0, 16);
    interp_avg2(dst.u_plane + chroma, dst.u_plane + chroma, src.u_plane + chroma, int(p / 2), 0, 8);
    interp_avg2(dst.v_plane + chroma, dst.v_plane + chroma, src.v_plane + chroma, int(p / 2), 0, 8);
}

} // namespace

void predict_fields_bidir(const ReconFrame &f, const PlanarImage &scratch, const FieldVectors &forward,
                          const FieldVectors &backward, int x, int y) {
    predict_fields(f, f.current, f.forward, forward, x, y);
    predict_fields(f, scratch, f.backward, backward, x, y);
    average_mb(f, f.current, scratch, x, y);
}

void predict_gmc_mb(const ReconFrame &f, const GmcWarp &warp, int x, int y) {
    const int p = int(f.stride), q = p / 2;
    const ptrdiff_t luma = luma_offset(f, x, y), chroma = chroma_offset(f, x, y);
    const PlanarImage &ref = f.forward;
    warp.predict_luma(&warp, f.current.y_plane + luma, ref.y_plane, p, p, x, y, f.rounding);
    warp.predict_chroma(&warp, f.current.u_plane + chroma, ref.u_plane, f.current.v_plane + chroma, ref.v_plane, q,
                        q, x, y, f.rounding);
}

} // namespace qelt
