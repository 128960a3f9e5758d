// Plain quarter-sample passes in their unrolled and matrix forms, their
// tables, the fixed-size half-sample kernels and the MMX tap tables.
// Scalar code: the reference the MMX passes are held and timed against.
#pragma GCC optimize("no-tree-vectorize")

#include <algorithm>
#include <cstddef>
#include <utility>

#include "kernels/qpel/qpel_common.h"

namespace qelt {

namespace {

// The kind's value from the filtered value f at output x, then the add
// form's average with the destination.
template <QpelKind K, bool Add>
inline uint8_t qpel_finish(int f, const uint8_t *d, const uint8_t *s, ptrdiff_t step, int x, int32_t r) {
    int v = f;
    // Here r decides how ties round: s = 10 and f = 13 give 12 for r = 0 and 11 for r = 1. Both
    // inputs lie in 0..255, so the average needs no clamp.
    if constexpr (K == QpelKind::Qlo) v = (s[x * step] + v + 1 - r) >> 1;
    if constexpr (K == QpelKind::Qhi) v = (s[(x + 1) * step] + v + 1 - r) >> 1;
    // This average ignores r and rounds halves up. It must come after the kind's own average,
    // since swapping the two would change the rounding.
    if constexpr (Add) v = (d[x * step] + v + 1) >> 1;
    return uint8_t(v);
}

// Runs a pass over `count` lines. sums(s, step, acc) leaves in acc[x] the
// weighted sum of output x over the line s[0], s[step], .. s[N * step].
template <int N, bool Vertical, QpelKind K, bool Add, class Sums>
inline void qpel_run_lines(uint8_t *dst, const uint8_t *src, int32_t count, int32_t stride, int32_t r, Sums sums) {
    // step walks along the filtered line and next moves to the following one; swapping the two is
    // all that separates vertical from horizontal passes.
    const ptrdiff_t step = Vertical ? stride : 1;
    const ptrdiff_t next = Vertical ? 1 : stride;
    for (int32_t line = 0; line < count; ++line, src += next, dst += next) {
        int acc[N];
        sums(src, step, acc);
        for (int x = 0; x < N; ++x) {
            // The weights sum to 32, hence the shift by 5. A sum of 48 gives 2 for r = 0 and 1 for
            // r = 1. Negative taps can push the result outside a byte, so the clamp has to precede
            // the averages in qpel_finish.
            const int f = std::clamp((acc[x] + 16 - r) >> 5, 0, 255);
            dst[x * step] = qpel_finish<K, Add>(f, dst, src, step, x, r);
        }
    }
}

// W is a template argument, so a zero weight drops the load as well as the product.
template <int W> inline int weighted(const uint8_t *p) {
    if constexpr (W == 0)
        return 0;
    else
        return W * *p;
}

// Output x written out with its folded weights; zero weights read nothing.
template <int N, int X, int... I>
inline int folded_sum(const uint8_t *s, ptrdiff_t step, std::integer_sequence<int, I...>) {
    // The reference is constexpr so that m[I][X] can serve as a template argument of weighted.
    constexpr const QpelFilterMatrix<N> &m = qpel_filter_matrix<N>();
    // For N = 16 and X = 0 the mirrored taps fold into 14, 23, -7, 3, -1 on samples 0..4, and the
    // other twelve terms vanish.
    return (weighted<m[I][X]>(s + I * step) + ...);
}

template <int N, int... X>
inline void folded_sums(const uint8_t *s, ptrdiff_t step, int *acc, std::integer_sequence<int, X...>) {
    ((acc[X] = folded_sum<N, X>(s, step, std::make_integer_sequence<int, N + 1>{})), ...);
}

template <int N, bool Vertical, QpelKind K, bool Add>
void qpel_pass_c(uint8_t *dst, const uint8_t *src, int32_t count, int32_t stride, int32_t rounding) {
    qpel_run_lines<N, Vertical, K, Add>(dst, src, count, stride, rounding,
                                        [](const uint8_t *s, ptrdiff_t step, int *acc) {
                                            // The second sequence enumerates the N outputs, while
                                            // folded_sums builds one of N + 1 for the inputs, as a
                                            // line has one more sample than outputs.
                                            folded_sums<N>(s, step, acc, std::make_integer_sequence<int, N>{});
                                        });
}

// Each line times the filter matrix, every product taken.
template <int N, bool Vertical, QpelKind K, bool Add>
void qpel_matrix_pass_c(uint8_t *dst, const uint8_t *src, int32_t count, int32_t stride, int32_t rounding) {
    qpel_run_lines<N, Vertical, K, Add>(dst, src, count, stride, rounding,
                                        [](const uint8_t *s, ptrdiff_t step, int *acc) {
                                            const QpelFilterMatrix<N> &m = qpel_filter_matrix<N>();
                                            // qpel_run_lines hands over acc uninitialised, and the
                                            // loop below only adds to it.
                                            for (int x = 0; x < N; ++x) acc[x] = 0;
                                            // Goes sample by sample, adding each one's share to
                                            // all outputs, so acc[x] is complete only after the
                                            // last i.
                                            for (int i = 0; i <= N; ++i)
                                                for (int x = 0; x < N; ++x) acc[x] += s[i * step] * m[i][x];
                                        });
}

} // namespace

// Each entry yields four functions: put and add, each in unrolled and matrix form. The template
// arguments contain commas, which QELT_QPEL_DEFINE_PASS takes in through its variadic parameter.
#define QELT_QPEL_DEFINE(entry, n, vertical, kind)                                                                     \
    QELT_QPEL_DEFINE_PASS(qpel_##entry##_c, qpel_pass_c<n, vertical, QpelKind::kind, false>)                           \
    QELT_QPEL_DEFINE_PASS(qpel_##entry##_add_c, qpel_pass_c<n, vertical, QpelKind::kind, true>)                        \
    QELT_QPEL_DEFINE_PASS(qpel_matrix_##entry##_c, qpel_matrix_pass_c<n, vertical, QpelKind::kind, false>)             \
    QELT_QPEL_DEFINE_PASS(qpel_matrix_##entry##_add_c, qpel_matrix_pass_c<n, vertical, QpelKind::kind, true>)
QELT_QPEL_PASSES(QELT_QPEL_DEFINE)
#undef QELT_QPEL_DEFINE

const QpelOps qpel_put_table_c = QELT_QPEL_OPS(qpel_, _c);
// Initialisation is by position and all members share one type, so an order in QELT_QPEL_OPS that
// differs from QpelOps would still compile but call the wrong pass.
const QpelOps qpel_add_table_c = QELT_QPEL_OPS(qpel_, _add_c);
const QpelOps qpel_matrix_put_table_c = QELT_QPEL_OPS(qpel_matrix_, _c);
const QpelOps qpel_matrix_add_table_c = QELT_QPEL_OPS(qpel_matrix_, _add_c);

// The 17th row supplies the extra input sample that a following vertical pass over 16 outputs
// reads.
void qpel_lowpass_h16_c(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    qpel_h16_half_c(dst, src, 17, stride, rounding);
}
void qpel_lowpass_h8_c(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    qpel_h8_half_c(dst, src, 9, stride, rounding);
}
void qpel_lowpass_v16_c(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    qpel_v16_half_c(dst, src, 17, stride, rounding);
}
void qpel_lowpass_v8_c(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    qpel_v8_half_c(dst, src, 9, stride, rounding);
}
// tmp is written and read at the same stride as the blocks, so it must span 16 * stride + 16 bytes
// for a positive stride, and overlap neither src nor dst. The first pass already rounds and clamps
// to bytes, and rounding applies to both passes.
void qpel_lowpass_hv16_c(uint8_t *dst, uint8_t *tmp, const uint8_t *src, int32_t stride, int32_t rounding) {
    qpel_h16_half_c(tmp, src, 17, stride, rounding);
    qpel_v16_half_c(dst, tmp, 16, stride, rounding);
}
void qpel_lowpass_hv8_c(uint8_t *dst, uint8_t *tmp, const uint8_t *src, int32_t stride, int32_t rounding) {
    qpel_h8_half_c(tmp, src, 9, stride, rounding);
    qpel_v8_half_c(dst, tmp, 8, stride, rounding);
}

// All zero until init_qpel_tap_tables runs, so that call must precede any pass that reads the
// tables.
alignas(8) int16_t qpel_tap_tables[kQpelTapTableCount][256][4];

alignas(8) const int16_t QPEL_CONSTANTS_MMX[kQpelConstantRows][4] = {
    {1, 1, 1, 1},     {0, 0, 0, 0},     {16, 16, 16, 16}, {15, 15, 15, 15}, {-7, -7, -7, -7},
    {-6, -6, -6, -6}, {-3, -3, -3, -3}, {-1, -1, -1, -1}, {2, 2, 2, 2},     {3, 3, 3, 3},
    {14, 14, 14, 14}, {19, 19, 19, 19}, {20, 20, 20, 20}, {23, 23, 23, 23},
};

// Entry 10 of table 3, for example, becomes 140, -30, 20, -10. The largest magnitude is 255 * 23 =
// 5865, so every product fits int16. Running it again writes the same values.
void init_qpel_tap_tables() {
    for (int k = 0; k < kQpelTapTableCount; ++k)
        for (int i = 0; i < 256; ++i)
            for (int lane = 0; lane < 4; ++lane)
                qpel_tap_tables[k][i][lane] = int16_t(i * QPEL_TAP_QUADRUPLES[k][lane]);
}

} // namespace qelt
