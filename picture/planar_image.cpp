/*
 * Allocates, frees, copies and edits pictures whose planes are surrounded by margins. Each plane
 * pointer addresses the first visible sample inside its block, so margins lie at negative offsets
 * and freeing has to step back to the block's start. No dimensions are stored: callers pass
 * padded_width to each call that needs it, and it must match the one used at allocation. Margins
 * hold zeros until the edges are extended, which should follow any change to the visible samples
 * that the margins have to reflect.
 */
#include "picture/planar_image.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/alloc.h"

namespace qelt {

namespace {

constexpr uint32_t kPlaneAlignment = 64;

// Offsets from a block's start to its visible origin.
ptrdiff_t luma_origin_offset(uint32_t padded_width) {
    return ptrdiff_t(PICTURE_LUMA_MARGIN) * padded_width + PICTURE_LUMA_MARGIN;
}
ptrdiff_t chroma_origin_offset(uint32_t padded_width) {
    return ptrdiff_t(PICTURE_CHROMA_MARGIN) * (padded_width / 2) + PICTURE_CHROMA_MARGIN;
}

uint8_t *alloc_plane(uint64_t size) {
    // Sizes are computed in 64 bits and refused here when too large, since the cast below would
    // otherwise cut them down to a small block.
    if (size > UINT32_MAX) return nullptr;
    auto *block = static_cast<uint8_t *>(alloc_aligned(static_cast<uint32_t>(size), kPlaneAlignment));
    if (block) std::memset(block, 0, size);
    return block;
}

// Takes the pointer by reference and clears it, so freeing a plane twice, or one that was never
// allocated and is null, does nothing.
void free_plane(uint8_t *&origin, ptrdiff_t origin_offset) {
    if (!origin) return;
    free_aligned(origin - origin_offset);
    origin = nullptr;
}

// Fills the margins of one plane around its w x h samples: the rows above
// repeat row 0, the margin rows from row h on repeat row h-1, and every row
// repeats its first and last samples into the left margin and into the
// right margin starting at column right.
void extend_plane(uint8_t *origin, ptrdiff_t stride, int margin, ptrdiff_t w, ptrdiff_t h, ptrdiff_t right) {
    const uint8_t *first = origin;
    const uint8_t *last = plane_at(origin, stride, h - 1, 0);
    // Reads only visible samples of the source row, so the rows can be filled in any order. The
    // memcpy is skipped when a row is its own source, because memcpy does not allow overlap. The
    // right margin starts at column right, which may lie beyond w; columns between the two are not
    // written.
    auto fill_row = [&](uint8_t *row, const uint8_t *from) {
        std::memset(row - margin, from[0], margin);
        if (row != from) std::memcpy(row, from, w);
        std::memset(row + right, from[w - 1], margin);
    };
    for (ptrdiff_t r = -margin; r < 0; ++r) fill_row(plane_at(origin, stride, r, 0), first);
    for (ptrdiff_t r = 0; r < h; ++r) {
        uint8_t *row = plane_at(origin, stride, r, 0);
        fill_row(row, row);
    }
    for (ptrdiff_t r = h; r < h + margin; ++r) fill_row(plane_at(origin, stride, r, 0), last);
}

uint64_t luma_plane_size(uint32_t padded_width, uint32_t padded_height) {
    return uint64_t(padded_width) * padded_height + padded_width + 64;
}

} // namespace

int planar_image_alloc(PlanarImage *img, uint32_t padded_width, uint32_t padded_height) {
    const uint64_t chroma_size = uint64_t(padded_width / 2) * (padded_height / 2) + 64;
    img->y_plane = alloc_plane(luma_plane_size(padded_width, padded_height));
    if (!img->y_plane) return -1;
    img->u_plane = alloc_plane(chroma_size);
    if (!img->u_plane) {
        // The pointers are still block starts here, so they are freed without an offset.
        free_aligned(img->y_plane);
        img->y_plane = nullptr;
        return -1;
    }
    img->v_plane = alloc_plane(chroma_size);
    if (!img->v_plane) {
        free_aligned(img->u_plane);
        free_aligned(img->y_plane);
        img->y_plane = img->u_plane = nullptr;
        return -1;
    }
    // Moved to the visible origins only once all three blocks exist, which keeps the failure paths
    // above simple.
    img->y_plane += luma_origin_offset(padded_width);
    img->u_plane += chroma_origin_offset(padded_width);
    img->v_plane += chroma_origin_offset(padded_width);
    return 0;
}

int planar_image_alloc_luma(PlanarImage *img, uint32_t padded_width, uint32_t padded_height) {
    // Null chroma pointers let planar_image_free skip these planes.
    img->u_plane = img->v_plane = nullptr;
    img->y_plane = alloc_plane(luma_plane_size(padded_width, padded_height));
    if (!img->y_plane) return -1;
    img->y_plane += luma_origin_offset(padded_width);
    return 0;
}

void planar_image_free(PlanarImage *img, uint32_t padded_width) {
    free_plane(img->y_plane, luma_origin_offset(padded_width));
    free_plane(img->u_plane, chroma_origin_offset(padded_width));
    free_plane(img->v_plane, chroma_origin_offset(padded_width));
}

// Exchanges pointers, not samples, so both images need the same padded width.
void planar_image_swap(PlanarImage *a, PlanarImage *b) {
    std::swap(a->y_plane, b->y_plane);
    std::swap(a->u_plane, b->u_plane);
    std::swap(a->v_plane, b->v_plane);
}

void planar_image_copy(PlanarImage *dst, const PlanarImage *src, uint32_t padded_width, uint32_t height) {
    // One contiguous span from the visible origin, with the height rounded up to 16 (50 becomes
    // 64). It takes in the side margins between rows, but not the margin rows above. A quarter of
    // the size matches chroma, halved both ways.
    const size_t n = size_t(padded_width) * ((size_t(height) + 15) & ~size_t(15));
    std::memcpy(dst->y_plane, src->y_plane, n);
    std::memcpy(dst->u_plane, src->u_plane, n >> 2);
    std::memcpy(dst->v_plane, src->v_plane, n >> 2);
}

void planar_image_extend_edges(PlanarImage *img, uint32_t padded_width, uint32_t, uint32_t width, uint32_t height,
                               int build) {
    // These builds repeat the edge of the 16-rounded picture, others that of the exact size. For
    // height 50 the bottom margin starts at row 64 here, but at row 50 otherwise, replacing the
    // padded rows.
    if (build == 0 || build > 17) {
        width = (width + 15) & ~15u;
        height = (height + 15) & ~15u;
    }
    const ptrdiff_t stride = padded_width;
    const ptrdiff_t right = ptrdiff_t(padded_width) - 2 * PICTURE_LUMA_MARGIN;
    extend_plane(img->y_plane, stride, PICTURE_LUMA_MARGIN, width, height, right);
    for (uint8_t *chroma : {img->u_plane, img->v_plane})
        extend_plane(chroma, stride / 2, PICTURE_CHROMA_MARGIN, width >> 1, height >> 1, right / 2);
}

void planar_image_clean_chroma(PlanarImage *img, int width, int height, uint32_t padded_width) {
    const ptrdiff_t s = padded_width;
    const ptrdiff_t cs = s / 2;
    auto extreme = [](uint8_t p) { return p <= 16 || p >= 235; };
    // The outermost chroma samples are skipped so that all four neighbours lie inside the picture.
    for (int i = 1; i < height / 2 - 1; ++i) {
        for (int j = 1; j < width / 2 - 1; ++j) {
            const uint8_t *l0 = plane_at(img->y_plane, s, 2 * i, 2 * j);
            const uint8_t *l1 = l0 + s;
            // Chroma is replaced only where all four luma samples it covers are near black or near
            // white.
            if (!(extreme(l0[0]) && extreme(l0[1]) && extreme(l1[0]) && extreme(l1[1]))) continue;
            for (uint8_t *plane : {img->u_plane, img->v_plane}) {
                // Works in place, so the left and upper neighbours may already be replaced values
                // and the scan order affects the result. The mean is truncated: a sum of 43 gives
                // 10.
                uint8_t *c = plane_at(plane, cs, i, j);
                *c = uint8_t((c[-1] + c[-cs] + c[1] + c[cs]) >> 2);
            }
        }
    }
}

} // namespace qelt
