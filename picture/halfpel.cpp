// The encoder's half-sample luma planes of a reference: 8x8 blocks (or the
// whole-plane kernel) over the picture and 32 samples of its margin on
// every side.
#include "kernels/interp/interp.h"
#include "picture/planar_image.h"

namespace qelt {

void planar_image_build_halfpel(const PlanarImage *ref, PlanarImage *h, PlanarImage *v, PlanarImage *hv,
                                uint32_t padded_width, uint32_t padded_height, int qpel, int rounding) {
    constexpr int kReach = PICTURE_LUMA_MARGIN / 2;
    const ptrdiff_t stride = padded_width;
    const int block_rows = int(padded_height - 2 * kReach) / 8;
    const int block_columns = int(padded_width - 2 * kReach) / 8;
    auto offset = [&](int by, int bx) { return (ptrdiff_t(8) * by - kReach) * stride + 8 * bx - kReach; };
    // The slots read once for the whole plane.
    const InterpFn filter_h = qpel ? interp_6tap_h : interp_h, filter_v = qpel ? interp_6tap_v : interp_v;
    const InterpFn filter_hv = interp_hv;
    // The whole-plane kernel where the processor has one, else the 8x8 slots.
    if (!qpel && interp_halfpel_planes != interp_halfpel_planes_c) {
        const ptrdiff_t o = offset(0, 0);
        interp_halfpel_planes(h->y_plane + o, v->y_plane + o, hv->y_plane + o, ref->y_plane + o, int32_t(stride),
                              8 * block_columns, 8 * block_rows, rounding);
        return;
    }
    for (int by = 0; by < block_rows; ++by) {
        for (int bx = 0; bx < block_columns; ++bx) {
            const ptrdiff_t o = offset(by, bx);
            filter_h(h->y_plane + o, ref->y_plane + o, int32_t(stride), rounding);
            filter_v(v->y_plane + o, ref->y_plane + o, int32_t(stride), rounding);
            if (!qpel) filter_hv(hv->y_plane + o, ref->y_plane + o, int32_t(stride), rounding);
        }
    }
    if (!qpel) return;
    // the diagonal plane filters h vertically, from the last block back
    for (int by = block_rows - 1; by >= 0; --by) {
        for (int bx = block_columns - 1; bx >= 0; --bx) {
            const ptrdiff_t o = offset(by, bx);
            filter_v(hv->y_plane + o, h->y_plane + o, int32_t(stride), rounding);
        }
    }
}

} // namespace qelt
