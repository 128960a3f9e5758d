// SSE2 forms of the half-sample kernels (16x16 blocks sixteen samples per
// register, 8x8 blocks two rows per register), the six-tap filter, the two-
// and four-source averages and the half-sample planes.
#include <cstddef>
#include <cstring>

#include "kernels/interp/interp.h"
#include "kernels/interp/interp_variants.h"
#include "kernels/simd/m128.h"

namespace qelt {

namespace {

// Rows y and y + 1 of an 8-wide block in one register.
[[gnu::always_inline]] inline __m128i load_rows(const uint8_t *p, std::ptrdiff_t stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + stride)));
}

[[gnu::always_inline]] inline void store_rows(uint8_t *p, std::ptrdiff_t stride, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p + stride), _mm_unpackhi_epi64(v, v));
}

[[gnu::always_inline]] inline __m128i load16(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// (a + b + 1 - rounding) >> 1: the rounded-up mean, less the odd sums' one
// bit when rounding down.
[[gnu::always_inline]] inline __m128i mean2(__m128i a, __m128i b, __m128i down) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), down));
}

template <bool Down> [[gnu::always_inline]] inline __m128i mean2(__m128i a, __m128i b) {
    if constexpr (Down) return mean2(a, b, _mm_set1_epi8(1));
    else return _mm_avg_epu8(a, b);
}

[[gnu::always_inline]] inline void store16(uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// (a + b + c + d + 2 - rounding) >> 2 from h1 = avg(a, b), h2 = avg(c, d)
// and the XORs a ^ b, c ^ d: the rounded-up mean of h1 and h2 less a low
// bit, which rounding 0 takes where h1 and h2 differ in it and a sum was
// odd, rounding 1 where they differ in it or both sums were odd.
template <bool Down>
[[gnu::always_inline]] inline __m128i mean4(__m128i h1, __m128i odd1, __m128i h2, __m128i odd2) {
    const __m128i differ = _mm_xor_si128(h1, h2);
    const __m128i low = Down ? _mm_or_si128(differ, _mm_and_si128(odd1, odd2))
                             : _mm_and_si128(differ, _mm_or_si128(odd1, odd2));
    return _mm_sub_epi8(_mm_avg_epu8(h1, h2), _mm_and_si128(low, _mm_set1_epi8(1)));
}

// A row's sums of horizontal neighbours, widened: low and high eight lanes.
struct PairSums {
    __m128i low, high;
};

[[gnu::always_inline]] inline PairSums pair_sums(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    return {_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
            _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero))};
}

// (a + b + c + d + 2 - rounding) >> 2 from the pair sums of a, b and of c, d.
[[gnu::always_inline]] inline __m128i diagonal(const PairSums &p, const PairSums &q, __m128i bias) {
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p.low, q.low), bias), 2),
                            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p.high, q.high), bias), 2));
}

// Rows y .. y + Rows - 1 of the planes at column x, Width (16 or 8) samples
// wide: each source row is loaded once and its pair sums serve both
// diagonal rows it enters.
template <int Width, int Rows>
[[gnu::always_inline]] inline void halfpel_rows(uint8_t *h, uint8_t *v, uint8_t *hv, const uint8_t *src,
                                                std::ptrdiff_t s, std::ptrdiff_t at, __m128i down, __m128i bias) {
    const auto load = [](const uint8_t *q) {
        if constexpr (Width == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        else return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q));
    };
    const auto store = [](uint8_t *q, __m128i value) {
        if constexpr (Width == 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(q), value);
        else _mm_storel_epi64(reinterpret_cast<__m128i *>(q), value);
    };
    __m128i a = load(src + at), b = load(src + at + 1);
    PairSums sums = pair_sums(a, b);
#pragma GCC unroll 8
    for (int r = 0; r < Rows; ++r) {
        const std::ptrdiff_t o = at + r * s;
        const __m128i c = load(src + o + s), d = load(src + o + s + 1);
        const PairSums next = pair_sums(c, d);
        store(h + o, mean2(a, b, down));
        store(v + o, mean2(a, c, down));
        store(hv + o, diagonal(sums, next, bias));
        a = c, b = d, sums = next;
    }
}

} // namespace

void interp_halfpel_planes_sse2(uint8_t *h, uint8_t *v, uint8_t *hv, const uint8_t *src, int32_t stride,
                                int32_t width, int32_t height, int32_t rounding) {
    const std::ptrdiff_t s = stride;
    const __m128i down = _mm_set1_epi8(char(rounding & 1));
    const __m128i bias = _mm_set1_epi16(int16_t(2 - (rounding & 1)));
    // Bands of eight rows, then single rows.
    const auto band = [&]<int Rows>(std::ptrdiff_t row) {
        int x = 0;
        for (; x + 16 <= width; x += 16) halfpel_rows<16, Rows>(h, v, hv, src, s, row + x, down, bias);
        if (x < width) halfpel_rows<8, Rows>(h, v, hv, src, s, row + x, down, bias);
    };
    int y = 0;
    for (; y + 8 <= height; y += 8) band.template operator()<8>(y * s);
    for (; y < height; ++y) band.template operator()<1>(y * s);
}

void interp_avg2_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding,
                      int32_t height) {
    const std::ptrdiff_t s = stride;
    const __m128i down = _mm_set1_epi8(char(rounding & 1));
    int y = 0;
    for (; y + 2 <= height; y += 2) {
        const std::ptrdiff_t o = y * s;
        store_rows(dst + o, s, mean2(load_rows(src1 + o, s), load_rows(src2 + o, s), down));
    }
    if (y < height) {
        const std::ptrdiff_t o = y * s;
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src1 + o));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src2 + o));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + o), mean2(a, b, down));
    }
}

void interp_avg4_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                      const uint8_t *src4, int32_t stride, int32_t rounding) {
    const std::ptrdiff_t s = stride;
    const __m128i bias = _mm_set1_epi16(int16_t(2 - (rounding & 1)));
#pragma GCC unroll 4
    for (int y = 0; y < 8; y += 2) {
        const std::ptrdiff_t o = y * s;
        store_rows(dst + o, s,
                   diagonal(pair_sums(load_rows(src1 + o, s), load_rows(src2 + o, s)),
                            pair_sums(load_rows(src3 + o, s), load_rows(src4 + o, s)), bias));
    }
}

void average2_16x16_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, int32_t stride, int32_t rounding) {
    const std::ptrdiff_t s = stride;
    const __m128i down = _mm_set1_epi8(char(rounding & 1));
#pragma GCC unroll 4
    for (int y = 0; y < 16; ++y) {
        const std::ptrdiff_t o = y * s;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + o), mean2(load16(src1 + o), load16(src2 + o), down));
    }
}

namespace {

template <bool RoundDown>
void average4_rows(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3, const uint8_t *src4,
                   std::ptrdiff_t s) {
#pragma GCC unroll 2
    for (int y = 0; y < 16; ++y) {
        const std::ptrdiff_t o = y * s;
        const __m128i a = load16(src1 + o), b = load16(src2 + o), c = load16(src3 + o), d = load16(src4 + o);
        store16(dst + o, mean4<RoundDown>(_mm_avg_epu8(a, b), _mm_xor_si128(a, b), _mm_avg_epu8(c, d),
                                          _mm_xor_si128(c, d)));
    }
}

} // namespace

void average4_16x16_sse2(uint8_t *dst, const uint8_t *src1, const uint8_t *src2, const uint8_t *src3,
                         const uint8_t *src4, int32_t stride, int32_t rounding) {
    if (rounding & 1)
        average4_rows<true>(dst, src1, src2, src3, src4, stride);
    else
        average4_rows<false>(dst, src1, src2, src3, src4, stride);
}

namespace {

// Sixteen samples of a row: of one plane 16 wide, or of the 8-wide blocks
// of two planes (the low and high halves), at offset o from each block.
struct OnePlane {
    uint8_t *dst;
    const uint8_t *src;
    OnePlane(uint8_t *d, uint8_t *, const uint8_t *s, const uint8_t *) : dst(d), src(s) {}
    __m128i source(std::ptrdiff_t o) const { return load16(src + o); }
    __m128i target(std::ptrdiff_t o) const { return load16(dst + o); }
    void store(std::ptrdiff_t o, __m128i v) const { store16(dst + o, v); }
};
struct TwoPlanes {
    uint8_t *dst_u, *dst_v;
    const uint8_t *src_u, *src_v;
    TwoPlanes(uint8_t *du, uint8_t *dv, const uint8_t *su, const uint8_t *sv)
        : dst_u(du), dst_v(dv), src_u(su), src_v(sv) {}
    static __m128i pair(const uint8_t *low, const uint8_t *high) {
        const __m128d l = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(low)));
        return _mm_castpd_si128(_mm_loadh_pd(l, reinterpret_cast<const double *>(high)));
    }
    __m128i source(std::ptrdiff_t o) const { return pair(src_u + o, src_v + o); }
    __m128i target(std::ptrdiff_t o) const { return pair(dst_u + o, dst_v + o); }
    void store(std::ptrdiff_t o, __m128i v) const {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst_u + o), v);
        _mm_storeh_pd(reinterpret_cast<double *>(dst_v + o), _mm_castsi128_pd(v));
    }
};

// Rows of sixteen samples displaced by Dx and Dy (each 0 or 1), averaged
// into the destination when Add. Byte means corrected to the exact value;
// a vertical kernel keeps the row below (its mean and XOR with its right
// neighbours when Dx) for the next output row. The planes' pointers come
// in registers (a record of four would pass through memory).
template <int Dx, int Dy, bool Down, bool Add, int Rows, class Planes>
[[gnu::noinline]] void rows16(uint8_t *dst0, uint8_t *dst1, const uint8_t *src0, const uint8_t *src1,
                              std::ptrdiff_t s) {
    const Planes p(dst0, dst1, src0, src1);
    struct Row {
        __m128i mean, odd; // Dx: avg and XOR of the row and its neighbours; else the row in mean
    };
    const auto row = [&](std::ptrdiff_t o) -> Row {
        const __m128i a = p.source(o);
        if constexpr (Dx) {
            const __m128i b = p.source(o + 1);
            return {_mm_avg_epu8(a, b), _mm_xor_si128(a, b)};
        } else {
            return {a, a};
        }
    };
    Row top = row(0);
#pragma GCC unroll 16
    for (int y = 0; y < Rows; ++y) {
        __m128i v;
        if constexpr (Dy) {
            const Row bottom = row((y + 1) * s);
            if constexpr (Dx) v = mean4<Down>(top.mean, top.odd, bottom.mean, bottom.odd);
            else v = mean2<Down>(top.mean, bottom.mean);
            top = bottom;
        } else if constexpr (Dx) {
            v = mean2<Down>(p.source(y * s), p.source(y * s + 1));
        } else {
            v = p.source(y * s);
        }
        if constexpr (Add) v = _mm_avg_epu8(p.target(y * s), v);
        p.store(y * s, v);
    }
}

template <int Dx, int Dy, bool Down, bool Add>
void block16(uint8_t *dst, const uint8_t *src, std::ptrdiff_t s) {
    rows16<Dx, Dy, Down, Add, 16, OnePlane>(dst, nullptr, src, nullptr, s);
}

// An 8x8 block likewise, two rows per register; the diagonal adds widened
// pair sums, each source row's once.
template <int Dx, int Dy, bool Down, bool Add>
[[gnu::noinline]] void block8(uint8_t *dst, const uint8_t *src, std::ptrdiff_t s) {
    if constexpr (Dx && Dy) {
        const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(Down ? 1 : 2);
        const auto sums = [&](const uint8_t *p) {
            return _mm_add_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), zero),
                                 _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 1)), zero));
        };
        const auto quarter = [&](__m128i a, __m128i b) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b), bias), 2);
        };
        __m128i top = sums(src);
#pragma GCC unroll 4
        for (int y = 0; y < 8; y += 2) {
            const __m128i middle = sums(src + (y + 1) * s), bottom = sums(src + (y + 2) * s);
            __m128i v = _mm_packus_epi16(quarter(top, middle), quarter(middle, bottom));
            if constexpr (Add) v = _mm_avg_epu8(load_rows(dst + y * s, s), v);
            store_rows(dst + y * s, s, v);
            top = bottom;
        }
    } else {
#pragma GCC unroll 4
        for (int y = 0; y < 8; y += 2) {
            const uint8_t *p = src + y * s;
            const __m128i a = load_rows(p, s);
            __m128i v = a;
            if constexpr (Dx) v = mean2<Down>(a, load_rows(p + 1, s));
            if constexpr (Dy) v = mean2<Down>(a, load_rows(p + s, s));
            if constexpr (Add) v = _mm_avg_epu8(load_rows(dst + y * s, s), v);
            store_rows(dst + y * s, s, v);
        }
    }
}

// The rounding picks one of two unrolled forms.
template <int Dx, int Dy, int Rows, bool Add>
void block(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    if constexpr (Rows == 16) {
        if (rounding & 1) block16<Dx, Dy, true, Add>(dst, src, stride);
        else block16<Dx, Dy, false, Add>(dst, src, stride);
    } else {
        if (rounding & 1) block8<Dx, Dy, true, Add>(dst, src, stride);
        else block8<Dx, Dy, false, Add>(dst, src, stride);
    }
}
template <int Dx, int Dy, int Rows> void block_put(uint8_t *d, const uint8_t *s, int32_t stride, int32_t r) {
    block<Dx, Dy, Rows, false>(d, s, stride, r);
}
template <int Dx, int Dy, int Rows> void block_add(uint8_t *d, const uint8_t *s, int32_t stride, int32_t r) {
    block<Dx, Dy, Rows, true>(d, s, stride, r);
}

// (1, -5, 20, 20, -5, 1) / 32 over eight widened samples each:
// 5 * (4 * (p0 + p1) - (p-1 + p2)) + (p-2 + p3) + 16 - rounding, shifted.
[[gnu::always_inline]] inline __m128i six_tap(__m128i m2, __m128i m1, __m128i p0, __m128i p1, __m128i p2, __m128i p3,
                                              __m128i bias) {
    const __m128i inner = _mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(p0, p1), 2), _mm_add_epi16(m1, p2));
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(inner, _mm_slli_epi16(inner, 2)), _mm_add_epi16(m2, p3));
    return _mm_srai_epi16(_mm_add_epi16(sum, bias), 5);
}

// Eight samples at p, widened.
[[gnu::always_inline]] inline __m128i widen8(const uint8_t *p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
}

// Over rows (Vertical: the six widened rows around each output row slide
// down by one) or columns; two output rows packed per store.
template <bool Vertical> void six_tap_block(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rounding) {
    const __m128i bias = _mm_set1_epi16(int16_t(16 - rounding));
    const std::ptrdiff_t s = stride;
    __m128i out[8];
    if constexpr (Vertical) {
        __m128i r[6];
        for (int k = 0; k < 5; ++k) r[k] = widen8(src + (k - 2) * s);
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y) {
            r[5] = widen8(src + (y + 3) * s);
            out[y] = six_tap(r[0], r[1], r[2], r[3], r[4], r[5], bias);
            for (int k = 0; k < 5; ++k) r[k] = r[k + 1];
        }
    } else {
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y) {
            const uint8_t *p = src + y * s;
            out[y] = six_tap(widen8(p - 2), widen8(p - 1), widen8(p), widen8(p + 1), widen8(p + 2), widen8(p + 3),
                             bias);
        }
    }
#pragma GCC unroll 4
    for (int y = 0; y < 8; y += 2) store_rows(dst + y * s, s, _mm_packus_epi16(out[y], out[y + 1]));
}

} // namespace

QELT_HALFPEL_KERNEL(interp_h_sse2, block_put, 1, 0, 8)
QELT_HALFPEL_KERNEL(interp_v_sse2, block_put, 0, 1, 8)
QELT_HALFPEL_KERNEL(interp_hv_sse2, block_put, 1, 1, 8)
QELT_HALFPEL_KERNEL(interp_copy_add_sse2, block_add, 0, 0, 8)
QELT_HALFPEL_KERNEL(interp_h_add_sse2, block_add, 1, 0, 8)
QELT_HALFPEL_KERNEL(interp_v_add_sse2, block_add, 0, 1, 8)
QELT_HALFPEL_KERNEL(interp_hv_add_sse2, block_add, 1, 1, 8)
QELT_HALFPEL_KERNEL(interp16_copy_sse2, block_put, 0, 0, 16)
QELT_HALFPEL_KERNEL(interp16_h_sse2, block_put, 1, 0, 16)
QELT_HALFPEL_KERNEL(interp16_v_sse2, block_put, 0, 1, 16)
QELT_HALFPEL_KERNEL(interp16_hv_sse2, block_put, 1, 1, 16)
QELT_HALFPEL_KERNEL(interp16_copy_add_sse2, block_add, 0, 0, 16)
QELT_HALFPEL_KERNEL(interp16_h_add_sse2, block_add, 1, 0, 16)
QELT_HALFPEL_KERNEL(interp16_v_add_sse2, block_add, 0, 1, 16)
QELT_HALFPEL_KERNEL(interp16_hv_add_sse2, block_add, 1, 1, 16)

namespace {

// Both chroma blocks of a macroblock, one row of each per register.
template <int Dx, int Dy, bool Add>
void uv_block(uint8_t *dst_u, uint8_t *dst_v, const uint8_t *src_u, const uint8_t *src_v, int32_t stride,
              int32_t rounding) {
    if (rounding & 1) rows16<Dx, Dy, true, Add, 8, TwoPlanes>(dst_u, dst_v, src_u, src_v, stride);
    else rows16<Dx, Dy, false, Add, 8, TwoPlanes>(dst_u, dst_v, src_u, src_v, stride);
}

} // namespace

QELT_INTERP_UV_KERNEL(interp_uv_copy_sse2, uv_block, 0, 0, false)
QELT_INTERP_UV_KERNEL(interp_uv_h_sse2, uv_block, 1, 0, false)
QELT_INTERP_UV_KERNEL(interp_uv_v_sse2, uv_block, 0, 1, false)
QELT_INTERP_UV_KERNEL(interp_uv_hv_sse2, uv_block, 1, 1, false)
QELT_INTERP_UV_KERNEL(interp_uv_copy_add_sse2, uv_block, 0, 0, true)
QELT_INTERP_UV_KERNEL(interp_uv_h_add_sse2, uv_block, 1, 0, true)
QELT_INTERP_UV_KERNEL(interp_uv_v_add_sse2, uv_block, 0, 1, true)
QELT_INTERP_UV_KERNEL(interp_uv_hv_add_sse2, uv_block, 1, 1, true)

void interp_6tap_h_sse2(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t r) {
    six_tap_block<false>(dst, src, stride, r);
}
void interp_6tap_v_sse2(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t r) {
    six_tap_block<true>(dst, src, stride, r);
}

} // namespace qelt
