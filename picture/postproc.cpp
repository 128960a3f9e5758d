/*
 * Filters decoded pictures in place and keeps the noise state this needs. Initialisation fills the
 * lookup tables and two noise tables, then gives every noise row three pointers into each table.
 * postproc_frame deblocks luma, then chroma, adds noise and shifts brightness last;
 * postproc_add_film_noise applies the same noise from one plane to another. Both replace one
 * pointer per row after using it, so the noise changes from picture to picture. All draws come
 * from one shared random sequence, so their order affects the result.
 */
#include "picture/postproc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/cpu.h"
#include "core/runtime_rand.h"
#include "qelt.h"

namespace qelt {

namespace {

constexpr int kNoiseSamples = 4096;

// Noise of one sample: p plus p read as a signed byte times the sum of the
// row's three noise samples, over 128.
uint8_t add_noise(uint8_t p, int n) { return uint8_t(p + ((int8_t(p) * n) >> 7)); }

// Table entries lie within -42..42, so the sum stays within -126..126 and add_noise cannot wrap.
// For p = 200 and n = 10 it computes 200 + (-560 >> 7) = 195.
int noise_sum(int8_t *const rows[3], int x) { return rows[0][x] + rows[1][x] + rows[2][x]; }

struct NoiseChoice {
    int first;    // 0: strong pointers 0..2, 3: weak pointers 3..5
    int8_t *table;
};
NoiseChoice noise_choice(PostProcState *state, int quant) {
    return quant <= 4 ? NoiseChoice{3, state->noise_weak} : NoiseChoice{0, state->noise_strong};
}

// The offset is a multiple of 8 up to 1016; with the last column, 3071, the highest index is 4087,
// inside the 4096 samples.
int8_t *refreshed_row(const NoiseChoice &choice) { return choice.table + (runtime_rand() & 0x3F8); }

} // namespace

void postproc_state_init(PostProcState *state) {
    postproc_init_lookup_tables(state);
    postproc_build_noise_tables(state);
}

void postproc_build_noise_tables(PostProcState *state) {
    // MMX shares its registers with the x87 unit, so its state is cleared before the
    // floating-point work below.
    clear_mmx_state();
    runtime_srand(POSTPROC_NOISE_SEED);
    static constexpr int kPattern[4] = {-1, 0, 1, 0};
    unsigned position = 0;
    for (int k = 0; k < kNoiseSamples; ++k) {
        double x1, x2, s;
        do {
            x1 = runtime_rand() * (2.0 / 32767) - 1;
            x2 = runtime_rand() * (2.0 / 32767) - 1;
            // Rejects points outside the unit circle, as the polar method for normal deviates
            // requires. s cannot be 0, because x1 = 0 would need a draw of 16383.5.
            s = x1 * x1 + x2 * x2;
        } while (s >= 1.0);
        const double g = x1 * std::sqrt(-2.0 * std::log(s) / s);
        const int pattern = kPattern[position % 4];
        // With g = 1 and pattern 1, strong is 3.46 + 4.2 = 7.66 and is stored as 2; weak is 2.31 +
        // 2.8 = 5.11 and is stored as 1.
        const double strong = std::clamp(g * 6.9282032302755105 * 0.5 + (12 * pattern) * 0.35, -128.0, 127.0);
        const double weak = std::clamp(g * 4.618802153517007 * 0.5 + (8 * pattern) * 0.35, -128.0, 127.0);
        state->noise_strong[k] = int8_t(strong * 0.3333333333333333);
        state->noise_weak[k] = int8_t(weak * 0.3333333333333333);
        // Draws of 5462 or more advance the pattern; smaller ones repeat the current step, which
        // keeps the pattern from being strictly periodic.
        if (int(runtime_rand() * 0.00018310546875) != 0) ++position;
    }
    // These pointers refer to tables inside the same state, so a bytewise copy of the state would
    // still point into the original. The largest start, 1023, plus column 3071 gives 4094, still
    // in range.
    for (auto &row : state->noise_rows) {
        for (int j = 0; j < 3; ++j) {
            row[j] = state->noise_strong + (runtime_rand() & 0x3FF);
            row[3 + j] = state->noise_weak + (runtime_rand() & 0x3FF);
        }
    }
}

void postproc_frame(PostProcState *state, PlanarImage *img, int stride, QuantiserMap quantisers, int mb_columns,
                    int mb_rows, int mb_stride, uint32_t flags, int brightness, int frame_number, int is_bvop) {
    const ptrdiff_t s = stride;
    if (flags & DECODE_DEBLOCK_LUMA) {
        const int extra = flags & DECODE_SMOOTH_LUMA;
        // Four 8x8 luma blocks share one macroblock, hence the halved block indices.
        auto q = [&](int bx, int by) { return quantisers.at(ptrdiff_t(by / 2) * mb_stride + bx / 2); };
        for (int by = 1; by < 2 * mb_rows; ++by)
            for (int bx = 0; bx < 2 * mb_columns; ++bx)
                deblock_h_edge(state, plane_at(img->y_plane, s, 8 * by, 8 * bx), stride, q(bx, by), extra);
        // Vertical edges follow in a second pass over the picture, so they filter samples the
        // first pass has already changed.
        for (int by = 0; by < 2 * mb_rows; ++by)
            for (int bx = 1; bx < 2 * mb_columns; ++bx)
                deblock_v_edge(state, plane_at(img->y_plane, s, 8 * by, 8 * bx), stride, q(bx, by), extra);
    }
    if (flags & DECODE_DEBLOCK_CHROMA) {
        const ptrdiff_t cs = s / 2;
        const int extra = flags & DECODE_SMOOTH_CHROMA;
        // A chroma block covers a whole macroblock, so block and macroblock indices are the same
        // here.
        auto q = [&](int x, int y) { return quantisers.at(ptrdiff_t(y) * mb_stride + x); };
        for (int y = 1; y < mb_rows; ++y)
            for (int x = 0; x < mb_columns; ++x)
                for (uint8_t *plane : {img->u_plane, img->v_plane})
                    deblock_h_edge(state, plane_at(plane, cs, 8 * y, 8 * x), int(cs), q(x, y), extra);
        for (int y = 0; y < mb_rows; ++y)
            for (int x = 1; x < mb_columns; ++x)
                for (uint8_t *plane : {img->u_plane, img->v_plane})
                    deblock_v_edge(state, plane_at(plane, cs, 8 * y, 8 * x), int(cs), q(x, y), extra);
    }
    // Stored before the noise step, so a non-B picture picks its table by its own quantiser while
    // a B-picture reuses the earlier one.
    if (!is_bvop) state->last_quant = quantisers.at(0);
    if (flags & DECODE_FILM_NOISE) {
        const NoiseChoice choice = noise_choice(state, state->last_quant);
        // The double remainder keeps negative frame numbers in 0..2: -1 gives slot 2.
        const int slot = choice.first + ((frame_number % 3) + 3) % 3;
        const int rows = std::min(16 * mb_rows, POSTPROC_NOISE_ROWS);
        const int columns = std::min(16 * mb_columns, POSTPROC_NOISE_ROWS);
        for (int y = 0; y < rows; ++y) {
            int8_t *const refreshed = refreshed_row(choice);
            int8_t **pointers = state->noise_rows[y];
            uint8_t *row = plane_at(img->y_plane, s, y, 0);
            for (int x = 0; x < columns; ++x) row[x] = add_noise(row[x], noise_sum(pointers + choice.first, x));
            // Stored after the row is done, so the new pointer first takes effect on the next
            // noisy picture.
            pointers[slot] = refreshed;
        }
    }
    // adjust_brightness starts out null and must be set before a non-zero brightness is passed.
    if (brightness != 0) adjust_brightness(img->y_plane, stride, 16 * mb_columns, 16 * mb_rows, brightness);
}

void postproc_add_film_noise(PostProcState *state, uint8_t *dst, const uint8_t *src, int stride, int width,
                             int height, int slot, int quant) {
    if (width <= 0 || height <= 0) return;
    const NoiseChoice choice = noise_choice(state, quant);
    const int refresh = choice.first + ((slot % 3) + 3) % 3;
    for (int j = 0; j < height; ++j) {
        uint8_t *out = plane_at(dst, stride, j, 0);
        const uint8_t *in = plane_at(src, stride, j, 0);
        int noisy = 0;
        if (j < POSTPROC_NOISE_ROWS) {
            int8_t *const refreshed = refreshed_row(choice);
            int8_t **pointers = state->noise_rows[j];
            noisy = std::min(width, POSTPROC_NOISE_ROWS);
            for (int x = 0; x < noisy; ++x) out[x] = add_noise(in[x], noise_sum(pointers + choice.first, x));
            pointers[refresh] = refreshed;
        }
        // Copies whatever received no noise: columns from 3072 on, or whole rows from 3072 on,
        // where noisy is 0. In-place calls already hold these samples.
        if (out != in) std::memmove(out + noisy, in + noisy, width - noisy);
    }
}

} // namespace qelt
