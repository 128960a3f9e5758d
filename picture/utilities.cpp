/*
 * Works on the visible area of whole 4:2:0 pictures: it fills them, copies macroblock runs to the
 * caller's planes, measures how two pictures differ and writes one to disk. Chroma is handled at
 * half the luma stride, width and height, rounded down. The luma PSNR builds on
 * plane_squared_error, which sends whole 8x8 blocks to a replaceable kernel and sums the rest
 * itself. psnr_from_squared_error instead takes a sum the caller has already gathered.
 */
#include "picture/utilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "kernels/metrics/metrics.h"

namespace qelt {

void planar_image_fill(PlanarImage *img, int width, int height, int stride, int y_value, int u_value, int v_value) {
    auto fill = [](uint8_t *plane, ptrdiff_t s, int w, int h, int value) {
        // A negative width would turn into a huge size_t in memset, so it is treated as 0.
        for (int r = 0; r < h; ++r) std::memset(plane_at(plane, s, r, 0), value, w > 0 ? w : 0);
    };
    fill(img->y_plane, stride, width, height, y_value);
    fill(img->u_plane, stride / 2, width / 2, height / 2, u_value);
    fill(img->v_plane, stride / 2, width / 2, height / 2, v_value);
}

void planar_image_output_mb_run(const PlanarImage *src, int src_stride, int width, int height,
                                const ExternalPicture *dst, int mb_x, int mb_y, int mb_count) {
    // Clips the run at the right edge: with width 100, mb_x 6 and mb_count 2, this is min(32, 4) =
    // 4 luma samples and 2 per chroma row. A run starting beyond the edge copies nothing.
    const int len = std::min(16 * mb_count, width - 16 * mb_x);
    if (len <= 0) return;
    auto copy = [&](const uint8_t *from, ptrdiff_t from_stride, int plane, int size, int rows_left, int n) {
        auto *to = static_cast<uint8_t *>(dst->planes[plane]);
        const ptrdiff_t to_stride = dst->strides[plane];
        const int first_row = size * mb_y, column = size * mb_x;
        // The bottom edge is clipped the same way: height 100 and mb_y 6 leave 4 luma rows and 2
        // chroma rows. A negative remainder skips the loop.
        for (int r = 0; r < std::min(size, rows_left - first_row); ++r)
            std::memcpy(plane_at(to, to_stride, first_row + r, column),
                        plane_at(from, from_stride, first_row + r, column), n);
    };
    copy(src->y_plane, src_stride, 0, 16, height, len);
    copy(src->u_plane, src_stride / 2, 1, 8, height / 2, len >> 1);
    copy(src->v_plane, src_stride / 2, 2, 8, height / 2, len >> 1);
}

int64_t plane_squared_error(const uint8_t *a, const uint8_t *b, uint16_t stride, uint16_t width, uint16_t height) {
    const ptrdiff_t s = stride;
    auto plain = [&](int row, int from) {
        int64_t sum = 0;
        for (int x = from; x < width; ++x) {
            const int d = *plane_at(a, s, row, x) - *plane_at(b, s, row, x);
            sum += d * d;
        }
        return sum;
    };
    // A 20x10 area splits into two 8x8 blocks (128 samples), columns 16..19 beside them (32) and
    // rows 8..9 in full (40), so each of the 200 samples counts once.
    const int w8 = width & ~7, h8 = height & ~7;
    // Needs 64 bits, since the largest area and difference far exceed a 32-bit sum.
    int64_t total = 0;
    for (int y = 0; y < h8; y += 8) {
        for (int x = 0; x < w8; x += 8) total += sse8_8bit(plane_at(a, s, y, x), plane_at(b, s, y, x), stride);
        for (int r = y; r < y + 8; ++r) total += plain(r, w8);
    }
    for (int r = h8; r < height; ++r) total += plain(r, 0);
    return total;
}

float planar_image_luma_psnr(const PlanarImage *a, const PlanarImage *b, uint16_t stride, uint16_t width,
                             uint16_t height) {
    const int64_t sum = plane_squared_error(a->y_plane, b->y_plane, stride, width, height);
    // The sse8_8bit kernel may leave MMX state behind, which would upset the floating-point code
    // that follows.
    clear_mmx_state();
    const int64_t samples = int64_t(width) * height;
    // Avoids dividing by zero, both for an empty area and for a mean squared error of 0.
    if (sum == 0 || samples == 0) return PSNR_IDENTICAL_DB;
    const double mse = double(sum) / double(samples);
    return 10.0f * float(std::log10(65025.0 / mse));
}

// Does not clear MMX state itself, so a caller coming from MMX code should do so first. A sum of
// 2500 over 100 samples is a mean of 25 and gives about 34.15 dB.
float psnr_from_squared_error(int64_t sum, int64_t samples) {
    if (sum == 0 || samples <= 0) return PSNR_IDENTICAL_DB;
    return PSNR_PEAK_DB - 10.0f * float(std::log10(double(sum) / double(samples)));
}

double planar_image_mean_abs_diff(const PlanarImage *a, const PlanarImage *b, uint32_t stride, uint32_t width,
                                  uint32_t height) {
    auto sum = [](const uint8_t *p, const uint8_t *q, ptrdiff_t s, uint32_t w, uint32_t h) {
        uint64_t total = 0;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t x = 0; x < w; ++x)
                total += std::abs(*plane_at(p, s, r, x) - *plane_at(q, s, r, x));
        return total;
    };
    // Luma plus two quarter-size planes make 3/2 of the area: 4x4 gives 24. If luma differs by 3
    // throughout and chroma matches, the result is 48 / 24 = 2. Widening first keeps the product
    // from overflowing 32 bits.
    const uint64_t samples = (uint64_t(width) * height * 3) >> 1;
    if (samples == 0) return 0.0;
    const uint64_t total = sum(a->y_plane, b->y_plane, stride, width, height) +
                           sum(a->u_plane, b->u_plane, stride / 2, width / 2, height / 2) +
                           sum(a->v_plane, b->v_plane, stride / 2, width / 2, height / 2);
    return double(total) / double(samples);
}

int planar_image_dump_pgm(const PlanarImage *img, uint32_t stride, uint32_t width, uint32_t height,
                          const char *path) {
    FILE *file = std::fopen(path, "wb");
    if (!file) return -1;
    char header[64];
    // The stated height equals the rows written, also for odd sizes: height 5 gives 15 >> 1 = 7,
    // which is 5 luma rows and 2 chroma rows.
    const int header_length =
        std::snprintf(header, sizeof header, "P5\n#qelt\n%i %i\n255\n", int(width), int((3 * height) >> 1));
    bool ok = std::fwrite(header, 1, header_length, file) == size_t(header_length);
    for (uint32_t r = 0; ok && r < height; ++r)
        ok = std::fwrite(plane_at(img->y_plane, ptrdiff_t(stride), r, 0), 1, width, file) == width;
    // each chroma line holds as many bytes as the header's width
    std::vector<uint8_t> line(width, 128);
    // With an odd width the two halves leave the last byte at its initial 128: width 5 takes 2 + 2
    // samples.
    const uint32_t half = width / 2;
    for (uint32_t r = 0; ok && r < height / 2; ++r) {
        std::memcpy(line.data(), plane_at(img->u_plane, ptrdiff_t(stride / 2), r, 0), half);
        std::memcpy(line.data() + half, plane_at(img->v_plane, ptrdiff_t(stride / 2), r, 0), half);
        ok = std::fwrite(line.data(), 1, width, file) == width;
    }
    // fclose comes first in the condition so that the file is closed even after a failed write,
    // and so that an error while flushing buffered data is reported. A partly written file stays
    // on disk.
    ok = std::fclose(file) == 0 && ok;
    return ok ? 0 : -1;
}

} // namespace qelt
