/*
 * Plain C++ block transfers: widening, clamped narrowing, copying, adding a residual and
 * subtracting a prediction. The four subtracting entries share residual(), which gets its
 * prediction from a sample_of or mean_of function object and overwrites the current block only
 * when given a store pointer. Coefficient blocks are packed 8 to a row, while pixel rows are
 * stride bytes apart.
 */
#include "kernels/transfer/transfer.h"

#include <cstddef>

namespace qelt {

namespace {

// Widening y before the multiplication keeps the offset out of int arithmetic; a negative stride
// walks upwards, so stride -16 at row 2 gives block - 32.
const uint8_t *row_of(const uint8_t *block, int stride, int y) { return block + ptrdiff_t(y) * stride; }
uint8_t *row_of(uint8_t *block, int stride, int y) { return block + ptrdiff_t(y) * stride; }

uint8_t clamp_byte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

void copy_rows(uint8_t *dst, const uint8_t *src, int stride, int rows) {
    for (int y = 0; y < rows; ++y) {
        const uint8_t *s = row_of(src, stride, y);
        uint8_t *d = row_of(dst, stride, y);
        for (int x = 0; x < 8; ++x) d[x] = s[x];
    }
}

// dct = cur - prediction(y, x); the prediction is stored over cur when
// store is set.
template <class Prediction>
void residual(int16_t *dct, uint8_t *store, const uint8_t *cur, int stride, Prediction prediction) {
    for (int y = 0; y < 8; ++y) {
        const uint8_t *c = row_of(cur, stride, y);
        for (int x = 0; x < 8; ++x) {
            // The offset is computed from the stride of cur, so the references must share that
            // stride.
            int p = prediction(ptrdiff_t(y) * stride + x);
            // The difference is taken before the store below, because store and cur are the same
            // block in the sub forms.
            dct[8 * y + x] = int16_t(c[x] - p);
            if (store) row_of(store, stride, y)[x] = uint8_t(p);
        }
    }
}

// Sums are formed in int, so 255 + 255 + 1 cannot overflow; halves round up, 10 and 13 giving 12.
auto mean_of(const uint8_t *ref1, const uint8_t *ref2) {
    return [=](ptrdiff_t at) { return (ref1[at] + ref2[at] + 1) >> 1; };
}

auto sample_of(const uint8_t *ref) {
    return [=](ptrdiff_t at) { return int(ref[at]); };
}

} // namespace

void transfer_8to16_c(int16_t *dst, const uint8_t *src, int stride) {
    for (int y = 0; y < 8; ++y) {
        const uint8_t *s = row_of(src, stride, y);
        for (int x = 0; x < 8; ++x) dst[8 * y + x] = s[x];
    }
}

void transfer_16to8_c(uint8_t *dst, const int16_t *src, int stride) {
    for (int y = 0; y < 8; ++y) {
        uint8_t *d = row_of(dst, stride, y);
        for (int x = 0; x < 8; ++x) d[x] = clamp_byte(src[8 * y + x]);
    }
}

void transfer_8to8_c(uint8_t *dst, const uint8_t *src, int stride) { copy_rows(dst, src, stride, 8); }

void transfer_8to4_c(uint8_t *dst, const uint8_t *src, int stride) { copy_rows(dst, src, stride, 4); }

void transfer_16to8add_c(uint8_t *dst, const int16_t *src, int stride) {
    for (int y = 0; y < 8; ++y) {
        uint8_t *d = row_of(dst, stride, y);
        // The cast wraps before the clamp: 200 + 32600 = 32800 becomes -32736 and stores 0.
        for (int x = 0; x < 8; ++x) d[x] = clamp_byte(int16_t(d[x] + src[8 * y + x]));
    }
}

void transfer_8to16sub_c(int16_t *dct, uint8_t *cur, const uint8_t *ref, int stride) {
    residual(dct, cur, cur, stride, sample_of(ref));
}

void transfer_8to16diff_c(int16_t *dct, const uint8_t *cur, const uint8_t *ref, int stride) {
    // A null store leaves the current block unchanged.
    residual(dct, nullptr, cur, stride, sample_of(ref));
}

void transfer_8to16sub2_c(int16_t *dct, uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {
    residual(dct, cur, cur, stride, mean_of(ref1, ref2));
}

void transfer_8to16diff2_c(int16_t *dct, const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2,
                           int stride) {
    residual(dct, nullptr, cur, stride, mean_of(ref1, ref2));
}

} // namespace qelt
