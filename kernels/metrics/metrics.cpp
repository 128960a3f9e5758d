// Plain block metrics.
// Scalar code: these are the reference forms the SIMD variants are held and
// timed against, so the compiler does not vectorise them.
#pragma GCC optimize("no-tree-vectorize")

#include <cstdlib>

#include "kernels/metrics/metrics.h"

namespace qelt {

namespace {

// Samples promote to int before the subtraction, so a negative difference survives until abs.
uint32_t row_sad(const uint8_t *cur, const uint8_t *ref, int width) {
    uint32_t sum = 0;
    for (int x = 0; x < width; ++x) sum += uint32_t(std::abs(cur[x] - ref[x]));
    return sum;
}

uint32_t block_sad(const uint8_t *cur, const uint8_t *ref, int stride, int size) {
    uint32_t sum = 0;
    for (int y = 0; y < size; ++y) sum += row_sad(cur + y * stride, ref + y * stride, size);
    return sum;
}

uint32_t block_sad_bidir(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride, int size) {
    uint32_t sum = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int i = y * stride + x;
            // The mean of the two references rounds halves up: 10 and 13 give 24 >> 1 = 12.
            const int mean = (ref1[i] + ref2[i] + 1) >> 1;
            sum += uint32_t(std::abs(cur[i] - mean));
        }
    return sum;
}

} // namespace

uint32_t sad16_c(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t best) {
    uint32_t sum = 0;
    for (int y = 0; y < 16; ++y) {
        sum += row_sad(cur + y * stride, ref + y * stride, 16);
        // Tested once per row, after the row is added. A result below best is the exact SAD;
        // otherwise it may cover only the first rows, and best 0 stops after one.
        if (sum >= best) break;
    }
    return sum;
}

uint32_t sad8_c(const uint8_t *cur, const uint8_t *ref, int stride) { return block_sad(cur, ref, stride, 8); }

uint32_t sad16bi_c(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {
    return block_sad_bidir(cur, ref1, ref2, stride, 16);
}

uint32_t sad8_bidir_c(const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {
    return block_sad_bidir(cur, ref1, ref2, stride, 8);
}

uint32_t sad16_split_c(const uint8_t *cur, const uint8_t *ref, int stride, int32_t out[4]) {
    return split_quarters<8>(cur, ref, stride, out, [](const uint8_t *c, const uint8_t *r, int s) { return sad8(c, r, s); });
}

uint32_t sad32_split(const uint8_t *cur, const uint8_t *ref, int stride, int32_t out[4]) {
    // The slot read once for the four quarters.
    const Sad16Fn sad = sad16;
    // The limit 0x100000 lies above the largest 16x16 SAD, 256 * 255 = 65280, so a kernel that
    // stops at best, as sad16_c does, still sums each quarter in full.
    return split_quarters<16>(cur, ref, stride, out,
                              [sad](const uint8_t *c, const uint8_t *r, int s) { return sad(c, r, s, 0x100000); });
}

uint32_t sad16_mean_removed(const uint8_t *cur, const uint8_t *ref, int stride, uint32_t best) {
    int32_t d = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) d += cur[y * stride + x] - ref[y * stride + x];
    // Division truncates toward zero: a total of -300 gives -1, not -2.
    const int32_t mean = d / 256;
    uint32_t acc = 0;
    for (int y = 15; y >= 0; --y)
        for (int x = 0; x < 16; ++x) {
            acc += uint32_t(std::abs(cur[y * stride + x] - ref[y * stride + x] - mean));
            // best is compared with the unscaled sum, while the result is eight times that sum:
            // with best 100, stopping at exactly 100 returns 800.
            if (acc >= best) return acc << 3;
        }
    return acc << 3;
}

uint32_t dev16_c(const uint8_t *cur, int stride) {
    uint32_t sum = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) sum += cur[y * stride + x];
    // 256 samples, so the shift is the mean rounded down; the sum is at most 65280, which keeps
    // the mean within 255.
    const int mean = int(sum >> 8);
    uint32_t dev = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) dev += uint32_t(std::abs(cur[y * stride + x] - mean));
    return dev;
}

uint32_t sse8_16bit_c(const int16_t *a, const int16_t *b, int stride) {
    uint32_t sum = 0;
    for (int y = 0; y < 8; ++y) {
        // The stride counts bytes, not samples, hence the step through a byte pointer; tightly
        // packed rows of eight have stride 16.
        const auto *ra = reinterpret_cast<const int16_t *>(reinterpret_cast<const uint8_t *>(a) + y * stride);
        const auto *rb = reinterpret_cast<const int16_t *>(reinterpret_cast<const uint8_t *>(b) + y * stride);
        for (int x = 0; x < 8; ++x) {
            // The difference can reach 65535 in magnitude, whose square overflows int32_t but fits
            // uint32_t. Unsigned arithmetic gives the right square for negative differences too,
            // and the sum wraps modulo 2^32.
            const uint32_t d = uint32_t(int32_t(ra[x]) - int32_t(rb[x]));
            sum += d * d;
        }
    }
    return sum;
}

uint32_t sse8_8bit_c(const uint8_t *a, const uint8_t *b, int stride) {
    uint32_t sum = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int d = a[y * stride + x] - b[y * stride + x];
            // At most 64 * 255 * 255 = 4161600 in total, so this sum cannot wrap.
            sum += uint32_t(d * d);
        }
    return sum;
}

} // namespace qelt
