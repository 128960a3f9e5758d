// The decoder's post-processing: block-edge deblocking, film noise and the
// luma brightness offset, with the state each decoder instance keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "picture/planar_image.h"

namespace qelt {

inline constexpr uint32_t POSTPROC_NOISE_SEED = 123457;
// Rows and columns that film noise serves.
inline constexpr int POSTPROC_NOISE_ROWS = 3072;

struct PostProcState {
    uint8_t small_diff[511]; // [d + 255]: 1 when -1 <= d <= 1
    uint8_t abs_table[511];  // [d + 255]: |d|
    int8_t noise_strong[4096];
    int8_t noise_weak[4096];
    // Per luma row: three pointers into noise_strong, then three into noise_weak.
    int8_t *noise_rows[POSTPROC_NOISE_ROWS][6];
    int32_t last_quant; // quantiser of macroblock 0 of the last non-B picture
};

// The quantisers of a macroblock array: field `quantiser` of each record.
struct QuantiserMap {
    const int32_t *first;
    ptrdiff_t record_size;
    int at(ptrdiff_t index) const {
        return *reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(first) + index * record_size);
    }
};
template <class Record> QuantiserMap quantiser_map(const Record *records) {
    return {&records->quantiser, sizeof(Record)};
}

void postproc_init_lookup_tables(PostProcState *state);
// Lookup tables, then noise tables (reseeding the process-wide sequence).
void postproc_state_init(PostProcState *state);
void postproc_build_noise_tables(PostProcState *state);

// Filters the eight lines across one 8-sample segment of a block edge; p is
// the first sample below (right of) the edge, quant the quantiser of that
// block's macroblock, extra non-zero smooths further.
void deblock_h_edge(const PostProcState *state, uint8_t *p, int stride, int quant, int extra);
void deblock_v_edge(const PostProcState *state, uint8_t *p, int stride, int quant, int extra);

// Post-processes img (stride = padded width, mb_columns x mb_rows
// macroblocks) in place by the DECODE_ flags: deblocking, film noise and
// brightness; records last_quant for a picture that is not a B-picture.
void postproc_frame(PostProcState *state, PlanarImage *img, int stride, QuantiserMap quantisers, int mb_columns,
                    int mb_rows, int mb_stride, uint32_t flags, int brightness, int frame_number, int is_bvop);

// dst = src plus film noise over width x height; slot (0..2) picks the row
// pointer to refresh.
void postproc_add_film_noise(PostProcState *state, uint8_t *dst, const uint8_t *src, int stride, int width,
                             int height, int slot, int quant);

// Adds offset to every sample of a width x height region, limited to 0..255.
using AdjustBrightnessFn = void (*)(uint8_t *plane, int stride, int width, int height, int offset);
inline AdjustBrightnessFn adjust_brightness = nullptr;

void adjust_brightness_c(uint8_t *plane, int stride, int width, int height, int offset);
// The SIMD forms process whole rows up to the width rounded up to 16 (MMX)
// or 32 (SSE2, with 16-byte aligned rows).
void adjust_brightness_mmx(uint8_t *plane, int stride, int width, int height, int offset);
void adjust_brightness_sse2(uint8_t *plane, int stride, int width, int height, int offset);

// Row for offset o (-128..127) at index o + 128: eight bytes of o.
inline constexpr auto BRIGHTNESS_OFFSET_ROWS_MMX = [] {
    std::array<std::array<int8_t, 8>, 256> rows{};
    for (int i = 0; i < 256; ++i) rows[i].fill(int8_t(i - 128));
    return rows;
}();

} // namespace qelt
