// SSE2 quarter-sample passes. Along rows a register holds the sixteen
// outputs of a 16-sample line, or those of two 8-sample lines in its
// halves; the taps are the line's bytes shifted by whole bytes, with the
// mirrored ends shifted in from the reversed line. Down columns sixteen or
// eight columns go at a time, each input row widened once. The kinds and
// the add forms finish on bytes with the byte mean, corrected to round
// down where rounding asks for it. Every access is a sample of the lines
// the caller names; columns past the last group of eight take the plain
// pass.
#include <cstddef>
#include <utility>

#include "kernels/qpel/qpel_common.h"
#include "kernels/simd/m128.h"

namespace qelt {

namespace {

[[gnu::always_inline]] inline __m128i load8(const uint8_t *p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}
[[gnu::always_inline]] inline void store8(uint8_t *p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
}
[[gnu::always_inline]] inline void store16(uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// (a + b + 1 - rounding) >> 1 on bytes.
template <bool Down> [[gnu::always_inline]] inline __m128i mean2(__m128i a, __m128i b) {
    const __m128i m = _mm_avg_epu8(a, b);
    if constexpr (Down) return _mm_sub_epi8(m, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    else return m;
}

// The filtered value in 16-bit lanes from the sums of the tap pairs
// (0, 1), (-1, 2), (-2, 3) and (-3, 4) around each output:
// (20 a - 6 b + 3 c - d + 16 - rounding) >> 5, every partial sum inside
// 16 signed bits.
[[gnu::always_inline]] inline __m128i filter(__m128i a, __m128i b, __m128i c, __m128i d, __m128i bias) {
    const __m128i ab = _mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(20)), _mm_mullo_epi16(b, _mm_set1_epi16(-6)));
    const __m128i cd = _mm_sub_epi16(_mm_mullo_epi16(c, _mm_set1_epi16(3)), d);
    return _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(ab, cd), bias), 5);
}

// The kind's value from the filtered bytes f, with the input bytes at each
// output's position (at) and one after it (next); then the add form's mean
// with the destination d, rounding up.
template <QpelKind K, bool Down, bool Add>
[[gnu::always_inline]] inline __m128i finish(__m128i f, __m128i at, __m128i next, __m128i d) {
    __m128i v = f;
    if constexpr (K == QpelKind::Qlo) v = mean2<Down>(at, f);
    if constexpr (K == QpelKind::Qhi) v = mean2<Down>(next, f);
    if constexpr (Add) v = _mm_avg_epu8(d, v);
    return v;
}

// Byte moves within a line held whole (Halves false: 16 bytes) or within
// each half (two lines of eight). Up moves bytes towards higher indices.
template <bool Halves> struct Line {
    static constexpr int kLength = Halves ? 8 : 16;
    template <int N> static __m128i up(__m128i v) {
        if constexpr (Halves) return _mm_slli_epi64(v, 8 * N);
        else return _mm_slli_si128(v, N);
    }
    template <int N> static __m128i down(__m128i v) {
        if constexpr (Halves) return _mm_srli_epi64(v, 8 * N);
        else return _mm_srli_si128(v, N);
    }
    static __m128i reversed(__m128i v) {
        v = _mm_or_si128(_mm_srli_epi16(v, 8), _mm_slli_epi16(v, 8));
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
        if constexpr (Halves) return v;
        else return _mm_shuffle_epi32(v, 0x4E);
    }
};

// The filtered bytes of the outputs x of a register from e = s(x) and
// f = s(x + 1): the taps s(x + k), k = -3..4, are e and f moved by whole
// bytes, the samples past either end taken from the reversed line.
template <bool Halves> [[gnu::always_inline]] inline __m128i filter_line(__m128i e, __m128i f, __m128i bias) {
    using L = Line<Halves>;
    constexpr int n = L::kLength;
    const __m128i re = L::reversed(e), rf = L::reversed(f);
    const __m128i p2 = _mm_or_si128(L::template down<1>(f), L::template up<n - 1>(rf));
    const __m128i p3 = _mm_or_si128(L::template down<2>(f), L::template up<n - 2>(rf));
    const __m128i p4 = _mm_or_si128(L::template down<3>(f), L::template up<n - 3>(rf));
    const __m128i m1 = _mm_or_si128(L::template up<1>(e), L::template down<n - 1>(re));
    const __m128i m2 = _mm_or_si128(L::template up<2>(e), L::template down<n - 2>(re));
    const __m128i m3 = _mm_or_si128(L::template up<3>(e), L::template down<n - 3>(re));
    const __m128i zero = _mm_setzero_si128();
    const auto pair = [&](__m128i a, __m128i b, auto unpack) {
        return _mm_add_epi16(unpack(a, zero), unpack(b, zero));
    };
    const auto lo = [](__m128i a, __m128i z) { return _mm_unpacklo_epi8(a, z); };
    const auto hi = [](__m128i a, __m128i z) { return _mm_unpackhi_epi8(a, z); };
    const __m128i low = filter(pair(e, f, lo), pair(m1, p2, lo), pair(m2, p3, lo), pair(m3, p4, lo), bias);
    const __m128i high = filter(pair(e, f, hi), pair(m1, p2, hi), pair(m2, p3, hi), pair(m3, p4, hi), bias);
    return _mm_packus_epi16(low, high);
}

// Along rows: 16-sample lines one per register, 8-sample lines two.
template <int N, QpelKind K, bool Add, bool Down>
void h_lines(uint8_t *dst, const uint8_t *src, int32_t count, std::ptrdiff_t s) {
    const __m128i bias = _mm_set1_epi16(Down ? 15 : 16);
    int32_t y = 0;
    if constexpr (N == 16) {
        for (; y < count; ++y, src += s, dst += s) {
            const __m128i e = sse2::load16(src), f = sse2::load16(src + 1);
            const __m128i d = Add ? sse2::load16(dst) : e;
            store16(dst, finish<K, Down, Add>(filter_line<false>(e, f, bias), e, f, d));
        }
    } else {
        const auto two = [](const uint8_t *p, std::ptrdiff_t s) {
            return _mm_unpacklo_epi64(load8(p), load8(p + s));
        };
        for (; y + 2 <= count; y += 2, src += 2 * s, dst += 2 * s) {
            const __m128i e = two(src, s), f = two(src + 1, s);
            const __m128i d = Add ? two(dst, s) : e;
            const __m128i v = finish<K, Down, Add>(filter_line<true>(e, f, bias), e, f, d);
            store8(dst, v);
            store8(dst + s, _mm_unpackhi_epi64(v, v));
        }
        if (y < count) {
            const __m128i e = load8(src), f = load8(src + 1);
            const __m128i d = Add ? load8(dst) : e;
            store8(dst, finish<K, Down, Add>(filter_line<true>(e, f, bias), e, f, d));
        }
    }
}

// The sample index of the mirrored line at k (-3 .. N + 3).
template <int N> constexpr int mirrored(int k) { return k < 0 ? -1 - k : k > N ? 2 * N + 1 - k : k; }

template <class F, int... I> [[gnu::always_inline]] inline void unroll_seq(F &&f, std::integer_sequence<int, I...>) {
    (f(std::integral_constant<int, I>{}), ...);
}
template <int Count, class F> [[gnu::always_inline]] inline void unroll(F &&f) {
    unroll_seq(f, std::make_integer_sequence<int, Count>{});
}

// Down columns: Width (16 or 8) columns of N outputs each. Every input row
// is loaded and widened once; 8-column groups finish two output rows per
// register.
template <int N, int Width, QpelKind K, bool Add, bool Down>
[[gnu::always_inline]] inline void v_columns(uint8_t *dst, const uint8_t *src, std::ptrdiff_t s) {
    constexpr int halves = Width / 8;
    const __m128i bias = _mm_set1_epi16(Down ? 15 : 16), zero = _mm_setzero_si128();
    __m128i rows[N + 1], wide[halves][N + 1];
    unroll<N + 1>([&](auto ic) __attribute__((always_inline)) {
        constexpr int i = decltype(ic)::value;
        rows[i] = Width == 16 ? sse2::load16(src + i * s) : load8(src + i * s);
        wide[0][i] = _mm_unpacklo_epi8(rows[i], zero);
        if constexpr (halves == 2) wide[1][i] = _mm_unpackhi_epi8(rows[i], zero);
    });
    const auto filtered = [&](auto jc, int h) __attribute__((always_inline)) {
        constexpr int j = decltype(jc)::value;
        const __m128i *w = wide[h];
        const auto pair = [&](int a, int b) { return _mm_add_epi16(w[mirrored<N>(a)], w[mirrored<N>(b)]); };
        return filter(pair(j, j + 1), pair(j - 1, j + 2), pair(j - 2, j + 3), pair(j - 3, j + 4), bias);
    };
    if constexpr (Width == 16) {
        unroll<N>([&](auto jc) __attribute__((always_inline)) {
            constexpr int j = decltype(jc)::value;
            uint8_t *d = dst + j * s;
            const __m128i f = _mm_packus_epi16(filtered(jc, 0), filtered(jc, 1));
            store16(d, finish<K, Down, Add>(f, rows[j], rows[j + 1], Add ? sse2::load16(d) : f));
        });
    } else {
        unroll<N / 2>([&](auto pc) __attribute__((always_inline)) {
            constexpr int j = 2 * decltype(pc)::value;
            uint8_t *d = dst + j * s;
            const __m128i f = _mm_packus_epi16(filtered(std::integral_constant<int, j>{}, 0),
                                               filtered(std::integral_constant<int, j + 1>{}, 0));
            const __m128i at = _mm_unpacklo_epi64(rows[j], rows[j + 1]);
            const __m128i next = _mm_unpacklo_epi64(rows[j + 1], rows[j + 2]);
            const __m128i old = Add ? _mm_unpacklo_epi64(load8(d), load8(d + s)) : f;
            const __m128i v = finish<K, Down, Add>(f, at, next, old);
            store8(d, v);
            store8(d + s, _mm_unpackhi_epi64(v, v));
        });
    }
}

template <int N, QpelKind K, bool Add, bool Down, QpelPassFn Plain>
void v_lines(uint8_t *dst, const uint8_t *src, int32_t count, std::ptrdiff_t s, int32_t rounding) {
    int32_t x = 0;
    for (; x + 16 <= count; x += 16) v_columns<N, 16, K, Add, Down>(dst + x, src + x, s);
    if (x + 8 <= count) {
        v_columns<N, 8, K, Add, Down>(dst + x, src + x, s);
        x += 8;
    }
    // Columns past the last group of eight, which no caller passes.
    if (x < count) Plain(dst + x, src + x, count - x, int32_t(s), rounding);
}

template <int N, bool Vertical, QpelKind K, bool Add, QpelPassFn Plain>
void qpel_pass_sse2(uint8_t *dst, const uint8_t *src, int32_t count, int32_t stride, int32_t rounding) {
    if constexpr (Vertical) {
        if (rounding & 1) v_lines<N, K, Add, true, Plain>(dst, src, count, stride, rounding);
        else v_lines<N, K, Add, false, Plain>(dst, src, count, stride, rounding);
    } else {
        if (rounding & 1) h_lines<N, K, Add, true>(dst, src, count, stride);
        else h_lines<N, K, Add, false>(dst, src, count, stride);
    }
}

} // namespace

#define QELT_QPEL_DEFINE(entry, n, vertical, kind)                                                                     \
    QELT_QPEL_DEFINE_PASS(qpel_##entry##_sse2, qpel_pass_sse2<n, vertical, QpelKind::kind, false, qpel_##entry##_c>)   \
    QELT_QPEL_DEFINE_PASS(qpel_##entry##_add_sse2,                                                                     \
                          qpel_pass_sse2<n, vertical, QpelKind::kind, true, qpel_##entry##_add_c>)
QELT_QPEL_PASSES(QELT_QPEL_DEFINE)
#undef QELT_QPEL_DEFINE

const QpelOps qpel_put_table_sse2 = QELT_QPEL_OPS(qpel_, _sse2);
const QpelOps qpel_add_table_sse2 = QELT_QPEL_OPS(qpel_, _add_sse2);

} // namespace qelt
