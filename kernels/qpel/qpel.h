// Quarter-sample luma filter passes: the 8-tap filter (-1, 3, -6, 20, 20,
// -6, 3, -1) along rows (h) or down columns (v) over lines of N = 16 or 8
// outputs read from N + 1 input samples, the line mirrored about both ends.
//
// Every pass is (dst, src, count, stride, rounding):
//  - h passes filter `count` rows: row y reads src[y*stride + 0..N] and
//    writes dst[y*stride + 0..N-1];
//  - v passes filter `count` columns: column x reads src[x + i*stride],
//    i = 0..N, and writes dst[x + j*stride], j = 0..N-1.
// src and dst share the stride and do not overlap; rounding is 0 or 1.
// Callers pass count N or N + 1 to h passes and N to v passes; every form
// computes the plain result for any count (count <= 0 writes nothing) and
// reads and writes only the samples above. Kinds: half is the filtered
// value F, qlo (s[x] + F + 1 - r) >> 1, qhi (s[x+1] + F + 1 - r) >> 1. The
// add forms store (d + v + 1) >> 1 over the destination sample d. The MMX
// passes leave the MMX state in use. The SSE2 tables replace the MMX ones
// where the processor has SSE2.
#pragma once

#include <cstdint>

namespace qelt {

using QpelPassFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t count, int32_t stride, int32_t rounding);

struct QpelOps {
    QpelPassFn h16_half, h16_qlo, h16_qhi;
    QpelPassFn v16_half, v16_qlo, v16_qhi;
    QpelPassFn h8_half, h8_qlo, h8_qhi;
    QpelPassFn v8_half, v8_qlo, v8_qhi;
};

// The twelve passes in QpelOps order: X(entry, N, vertical, kind).
#define QELT_QPEL_PASSES(X)                                                                                            \
    X(h16_half, 16, false, Half)                                                                                       \
    X(h16_qlo, 16, false, Qlo)                                                                                         \
    X(h16_qhi, 16, false, Qhi)                                                                                         \
    X(v16_half, 16, true, Half)                                                                                        \
    X(v16_qlo, 16, true, Qlo)                                                                                          \
    X(v16_qhi, 16, true, Qhi)                                                                                          \
    X(h8_half, 8, false, Half)                                                                                         \
    X(h8_qlo, 8, false, Qlo)                                                                                           \
    X(h8_qhi, 8, false, Qhi)                                                                                           \
    X(v8_half, 8, true, Half)                                                                                          \
    X(v8_qlo, 8, true, Qlo)                                                                                            \
    X(v8_qhi, 8, true, Qhi)

#define QELT_QPEL_DECLARE(entry, n, vertical, kind)                                                                    \
    void qpel_##entry##_c(uint8_t *, const uint8_t *, int32_t, int32_t, int32_t);                                      \
    void qpel_##entry##_add_c(uint8_t *, const uint8_t *, int32_t, int32_t, int32_t);                                  \
    void qpel_##entry##_mmx(uint8_t *, const uint8_t *, int32_t, int32_t, int32_t);                                    \
    void qpel_##entry##_add_mmx(uint8_t *, const uint8_t *, int32_t, int32_t, int32_t);                                \
    void qpel_##entry##_sse2(uint8_t *, const uint8_t *, int32_t, int32_t, int32_t);                                   \
    void qpel_##entry##_add_sse2(uint8_t *, const uint8_t *, int32_t, int32_t, int32_t);                               \
    void qpel_matrix_##entry##_c(uint8_t *, const uint8_t *, int32_t, int32_t, int32_t);                               \
    void qpel_matrix_##entry##_add_c(uint8_t *, const uint8_t *, int32_t, int32_t, int32_t);
QELT_QPEL_PASSES(QELT_QPEL_DECLARE)
#undef QELT_QPEL_DECLARE

extern const QpelOps qpel_put_table_c;
extern const QpelOps qpel_add_table_c;
extern const QpelOps qpel_put_table_mmx;
extern const QpelOps qpel_add_table_mmx;
extern const QpelOps qpel_put_table_sse2;
extern const QpelOps qpel_add_table_sse2;
// The same passes as the plain tables, computed as line-times-matrix
// products; nothing selects them.
extern const QpelOps qpel_matrix_put_table_c;
extern const QpelOps qpel_matrix_add_table_c;

// The current put and average-into-destination tables, set by INIT.
inline const QpelOps *qpel_put_table = nullptr;
inline const QpelOps *qpel_add_table = nullptr;

// Weight of input sample i in output x: [N + 1][N], every column sums to 32.
template <int N> struct QpelFilterMatrix {
    int32_t w[N + 1][N];
    constexpr const int32_t *operator[](int i) const { return w[i]; }
};

template <int N> constexpr QpelFilterMatrix<N> make_qpel_filter_matrix() {
    constexpr int taps[8] = {-1, 3, -6, 20, 20, -6, 3, -1};
    QpelFilterMatrix<N> m{};
    for (int x = 0; x < N; ++x)
        for (int k = 0; k < 8; ++k) {
            int j = x - 3 + k;
            if (j < 0) j = -1 - j;
            if (j > N) j = 2 * N + 1 - j;
            m.w[j][x] += taps[k];
        }
    return m;
}

inline constexpr QpelFilterMatrix<16> QPEL_FILTER_MATRIX_16 = make_qpel_filter_matrix<16>();
inline constexpr QpelFilterMatrix<8> QPEL_FILTER_MATRIX_8 = make_qpel_filter_matrix<8>();

// Tap tables of the MMX h passes: entry i of table k is i times the
// quadruple of k, as four int16 words. Built by init_qpel_tap_tables.
inline constexpr int kQpelTapTableCount = 18;
inline constexpr int16_t QPEL_TAP_QUADRUPLES[kQpelTapTableCount][4] = {
    {0, 0, 0, -1},    {1, 1, 1, 1},    {-6, 3, -1, 0},  {14, -3, 2, -1},  {3, -6, 19, 23},  {3, -6, 20, 20},
    {0, -1, 3, -6},   {-1, 0, 0, 0},   {0, 0, -1, 3},   {20, 20, -6, 3},  {-1, 2, -3, 14},  {-1, 3, -6, 20},
    {-6, 20, 20, -7}, {20, -6, 3, -1}, {23, 19, -6, 3}, {-7, 20, 20, -6}, {-6, 20, 20, -6}, {3, -1, 0, 0},
};
extern int16_t qpel_tap_tables[kQpelTapTableCount][256][4];
void init_qpel_tap_tables();

// Rows of four equal words: 1 - r (r = 0, 1), 16 - r (r = 0, 1), then the
// filter weights -7, -6, -3, -1, 2, 3, 14, 19, 20, 23.
inline constexpr int kQpelConstantRows = 14;
extern const int16_t QPEL_CONSTANTS_MMX[kQpelConstantRows][4];

// Fixed-size half-sample kernels. h16/h8: 17 (9) rows; v16/v8: 17 (9)
// columns; hv16/hv8: h into tmp (17 or 9 rows at the stride), then the
// 16 (8) columns of tmp down into a 16x16 (8x8) dst block.
using QpelLowpassFn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding);
using QpelLowpassHvFn = void (*)(uint8_t *dst, uint8_t *tmp, const uint8_t *src, int32_t stride, int32_t rounding);

inline QpelLowpassFn qpel_lowpass_h16 = nullptr;
inline QpelLowpassFn qpel_lowpass_h8 = nullptr;
inline QpelLowpassFn qpel_lowpass_v16 = nullptr;
inline QpelLowpassFn qpel_lowpass_v8 = nullptr;
inline QpelLowpassHvFn qpel_lowpass_hv16 = nullptr;
inline QpelLowpassHvFn qpel_lowpass_hv8 = nullptr;

void qpel_lowpass_h16_c(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding);
void qpel_lowpass_h8_c(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding);
void qpel_lowpass_v16_c(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding);
void qpel_lowpass_v8_c(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding);
void qpel_lowpass_hv16_c(uint8_t *dst, uint8_t *tmp, const uint8_t *src, int32_t stride, int32_t rounding);
void qpel_lowpass_hv8_c(uint8_t *dst, uint8_t *tmp, const uint8_t *src, int32_t stride, int32_t rounding);

} // namespace qelt
