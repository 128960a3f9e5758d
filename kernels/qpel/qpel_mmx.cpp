// MMX quarter-sample passes. The h passes add one tap-table entry per
// input sample and group of four outputs; the v passes multiply four
// columns at a time by the weight rows. Sums fit 16 signed bits. Every
// access is a sample of the lines the caller names: 8-byte loads and
// stores along rows, 4-byte ones down columns.
#include <utility>

#include "kernels/qpel/qpel_common.h"
#include "kernels/simd/m64.h"

namespace qelt {

namespace {

template <class F, int... I> [[gnu::always_inline]] inline void unroll_seq(F &&f, std::integer_sequence<int, I...>) {
    (f(std::integral_constant<int, I>{}), ...);
}
// f(integral_constant<int, i>) for i = 0 .. Count - 1, in order.
template <int Count, class F> [[gnu::always_inline]] inline void unroll(F &&f) {
    unroll_seq(f, std::make_integer_sequence<int, Count>{});
}

using mmx::load4, mmx::load8, mmx::store4, mmx::store8;

constexpr int kRowOneMinusR = 0; // + (rounding & 1)
constexpr int kRowSixteenMinusR = 2;

constexpr int weight_row(int w) {
    constexpr int weights[10] = {-7, -6, -3, -1, 2, 3, 14, 19, 20, 23};
    for (int i = 0; i < 10; ++i)
        if (weights[i] == w) return 4 + i;
    return -1;
}
inline __m64 constant_row(int row) { return load8(QPEL_CONSTANTS_MMX[row]); }

// (a + b + bias) >> 1 on words.
inline __m64 average_words(__m64 a, __m64 b, __m64 bias) {
    return _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(a, b), bias), 1);
}

// The tap table whose quadruple is slice (W[i][4g], .., W[i][4g + 3]), or
// -1 for an all-zero slice.
template <int N> constexpr int tap_table_for(int i, int g) {
    const QpelFilterMatrix<N> &m = qpel_filter_matrix<N>();
    bool zero = true;
    for (int lane = 0; lane < 4; ++lane) zero = zero && m[i][4 * g + lane] == 0;
    if (zero) return -1;
    for (int k = 0; k < kQpelTapTableCount; ++k) {
        bool same = k != 1;
        for (int lane = 0; lane < 4; ++lane) same = same && QPEL_TAP_QUADRUPLES[k][lane] == m[i][4 * g + lane];
        if (same) return k;
    }
    return -2;
}

template <int N, int G> [[gnu::always_inline]] inline __m64 group_sum(const uint8_t *s, __m64 acc) {
    unroll<N + 1>([&](auto ic) __attribute__((always_inline)) {
        constexpr int k = tap_table_for<N>(decltype(ic)::value, G);
        static_assert(k != -2, "every non-zero slice has its tap table");
        if constexpr (k >= 0) acc = _mm_add_pi16(acc, load8(qpel_tap_tables[k][s[decltype(ic)::value]]));
    });
    return _mm_srai_pi16(acc, 5);
}

template <int N, QpelKind K, bool Add>
void qpel_h_mmx(uint8_t *dst, const uint8_t *src, int32_t count, int32_t stride, int32_t rounding) {
    const __m64 bias = constant_row(kRowSixteenMinusR + (rounding & 1));
    const __m64 one_minus_r = constant_row(kRowOneMinusR + (rounding & 1));
    const __m64 one = constant_row(kRowOneMinusR);
    for (int32_t y = 0; y < count; ++y, src += stride, dst += stride) {
        unroll<N / 8>([&](auto hc) __attribute__((always_inline)) {
            constexpr int h = decltype(hc)::value; // outputs 8h .. 8h + 7
            __m64 v = _mm_packs_pu16(group_sum<N, 2 * h>(src, bias), group_sum<N, 2 * h + 1>(src, bias));
            if constexpr (K == QpelKind::Qlo) v = mmx::mean_widened(v, load8(src + 8 * h), one_minus_r);
            if constexpr (K == QpelKind::Qhi) v = mmx::mean_widened(v, load8(src + 8 * h + 1), one_minus_r);
            if constexpr (Add) v = mmx::mean_widened(v, load8(dst + 8 * h), one);
            store8(dst + 8 * h, v);
        });
    }
}

// Last input row that output row j reads.
template <int N> constexpr int last_input(int j) {
    const QpelFilterMatrix<N> &m = qpel_filter_matrix<N>();
    int last = 0;
    for (int i = 0; i <= N; ++i)
        if (m[i][j] != 0) last = i;
    return last;
}

// Four columns: each input row is widened once and added into the outputs
// it feeds; an output row is finished once its last input is in.
template <int N, QpelKind K, bool Add>
void qpel_v_columns(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    const __m64 bias = constant_row(kRowSixteenMinusR + (rounding & 1));
    const __m64 one_minus_r = constant_row(kRowOneMinusR + (rounding & 1));
    const __m64 one = constant_row(kRowOneMinusR);
    const __m64 zero = _mm_setzero_si64();
    __m64 rows[N + 1], acc[N];
    for (int j = 0; j < N; ++j) acc[j] = bias;
    unroll<N + 1>([&](auto ic) __attribute__((always_inline)) {
        constexpr int i = decltype(ic)::value;
        rows[i] = _mm_unpacklo_pi8(load4(src + i * stride), zero);
        unroll<N>([&](auto jc) __attribute__((always_inline)) {
            constexpr int j = decltype(jc)::value;
            constexpr int w = qpel_filter_matrix<N>()[i][j];
            if constexpr (w == -1)
                acc[j] = _mm_sub_pi16(acc[j], rows[i]);
            else if constexpr (w != 0) {
                static_assert(weight_row(w) >= 0, "every weight has its row");
                acc[j] = _mm_add_pi16(acc[j], _mm_mullo_pi16(rows[i], constant_row(weight_row(w))));
            }
            if constexpr (last_input<N>(j) == i) {
                __m64 v = _mm_unpacklo_pi8(_mm_packs_pu16(_mm_srai_pi16(acc[j], 5), zero), zero);
                if constexpr (K == QpelKind::Qlo) v = average_words(v, rows[j], one_minus_r);
                if constexpr (K == QpelKind::Qhi) v = average_words(v, rows[j + 1], one_minus_r);
                if constexpr (Add) v = average_words(v, _mm_unpacklo_pi8(load4(dst + j * stride), zero), one);
                store4(dst + j * stride, _mm_packs_pu16(v, zero));
            }
        });
    });
}

template <int N, QpelKind K, bool Add, QpelPassFn Plain>
void qpel_v_mmx(uint8_t *dst, const uint8_t *src, int32_t count, int32_t stride, int32_t rounding) {
    int32_t x = 0;
    for (; x + 4 <= count; x += 4) qpel_v_columns<N, K, Add>(dst + x, src + x, stride, rounding);
    // Columns past the last group of four, which no caller passes.
    if (x < count) Plain(dst + x, src + x, count - x, stride, rounding);
}

template <int N, bool Vertical, QpelKind K, bool Add, QpelPassFn Plain>
void qpel_pass_mmx(uint8_t *dst, const uint8_t *src, int32_t count, int32_t stride, int32_t rounding) {
    if constexpr (Vertical)
        qpel_v_mmx<N, K, Add, Plain>(dst, src, count, stride, rounding);
    else
        qpel_h_mmx<N, K, Add>(dst, src, count, stride, rounding);
}

} // namespace

#define QELT_QPEL_DEFINE(entry, n, vertical, kind)                                                                     \
    QELT_QPEL_DEFINE_PASS(qpel_##entry##_mmx, qpel_pass_mmx<n, vertical, QpelKind::kind, false, qpel_##entry##_c>)     \
    QELT_QPEL_DEFINE_PASS(qpel_##entry##_add_mmx,                                                                      \
                          qpel_pass_mmx<n, vertical, QpelKind::kind, true, qpel_##entry##_add_c>)
QELT_QPEL_PASSES(QELT_QPEL_DEFINE)
#undef QELT_QPEL_DEFINE

const QpelOps qpel_put_table_mmx = QELT_QPEL_OPS(qpel_, _mmx);
const QpelOps qpel_add_table_mmx = QELT_QPEL_OPS(qpel_, _add_mmx);

} // namespace qelt
