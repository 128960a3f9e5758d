// The internal 4:2:0 picture: three planes with replicated margins (64
// samples around luma, 32 around chroma). The record holds no geometry; its
// owner keeps the visible size and passes the padded width (the luma stride)
// and, where needed, the padded height.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelt {

struct PlanarImage {
    uint8_t *y_plane; // luma sample (0, 0) of the visible picture
    uint8_t *u_plane; // Cb sample (0, 0)
    uint8_t *v_plane; // Cr sample (0, 0)
};

inline constexpr int PICTURE_LUMA_MARGIN = 64;
inline constexpr int PICTURE_CHROMA_MARGIN = 32;

// Padded width or height of a visible size: rounded up to 16, plus margins.
constexpr uint32_t padded_dimension(uint32_t size) { return ((size + 15) & ~15u) + 2 * PICTURE_LUMA_MARGIN; }

// Sample (row, column) of a plane, with signed pointer-sized offsets.
template <class T> T *plane_at(T *origin, ptrdiff_t stride, ptrdiff_t row, ptrdiff_t column) {
    return origin + row * stride + column;
}

// Allocates three zeroed planes: 0, or -1 with every pointer null.
int planar_image_alloc(PlanarImage *img, uint32_t padded_width, uint32_t padded_height);

// Allocates a zeroed luma plane alone, leaving the chroma pointers null: 0,
// or -1 with every pointer null.
int planar_image_alloc_luma(PlanarImage *img, uint32_t padded_width, uint32_t padded_height);

// Frees the planes that are allocated and nulls them; harmless twice.
void planar_image_free(PlanarImage *img, uint32_t padded_width);

void planar_image_swap(PlanarImage *a, PlanarImage *b);

// Copies the visible rows, rounded up to 16, with their margins between rows.
void planar_image_copy(PlanarImage *dst, const PlanarImage *src, uint32_t padded_width, uint32_t height);

// Replicates border samples into the margins. Builds 1..17 (and negative
// builds) keep width and height as they are; others round them up to 16.
void planar_image_extend_edges(PlanarImage *img, uint32_t padded_width, uint32_t padded_height, uint32_t width,
                               uint32_t height, int build);

// Fills the half-sample luma planes h, v and hv of ref (six-tap filters
// when qpel is not 0).
void planar_image_build_halfpel(const PlanarImage *ref, PlanarImage *h, PlanarImage *v, PlanarImage *hv,
                                uint32_t padded_width, uint32_t padded_height, int qpel, int rounding);

// Smooths the chroma under runs of very dark or very bright luma.
void planar_image_clean_chroma(PlanarImage *img, int width, int height, uint32_t padded_width);

} // namespace qelt
