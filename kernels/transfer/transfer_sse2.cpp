// SSE2 forms of the residual transfers: a whole coefficient row per store.
#include <cstddef>

#include "kernels/simd/m128.h"
#include "kernels/transfer/transfer.h"

namespace qelt {

namespace {

[[gnu::always_inline]] inline __m128i load8(const uint8_t *p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

// dct = cur - prediction, the prediction an 8-byte row from predict(offset);
// stored over store (the current block) when Store.
template <bool Store, class Predict>
[[gnu::always_inline]] inline void residual(int16_t *dct, uint8_t *store, const uint8_t *cur, int stride,
                                            Predict predict) {
    const __m128i zero = _mm_setzero_si128();
    const std::ptrdiff_t s = stride;
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        const __m128i p = predict(y * s);
        const __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(load8(cur + y * s), zero), _mm_unpacklo_epi8(p, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dct + 8 * y), d);
        if constexpr (Store) _mm_storel_epi64(reinterpret_cast<__m128i *>(store + y * s), p);
    }
}

auto rows_of(const uint8_t *ref) {
    return [=](std::ptrdiff_t o) { return load8(ref + o); };
}

// (ref1 + ref2 + 1) >> 1.
auto mean_rows(const uint8_t *ref1, const uint8_t *ref2) {
    return [=](std::ptrdiff_t o) { return _mm_avg_epu8(load8(ref1 + o), load8(ref2 + o)); };
}

} // namespace

void transfer_8to16sub_sse2(int16_t *dct, uint8_t *cur, const uint8_t *ref, int stride) {
    residual<true>(dct, cur, cur, stride, rows_of(ref));
}

void transfer_8to16diff_sse2(int16_t *dct, const uint8_t *cur, const uint8_t *ref, int stride) {
    residual<false>(dct, nullptr, cur, stride, rows_of(ref));
}

void transfer_8to16sub2_sse2(int16_t *dct, uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2, int stride) {
    residual<true>(dct, cur, cur, stride, mean_rows(ref1, ref2));
}

void transfer_8to16diff2_sse2(int16_t *dct, const uint8_t *cur, const uint8_t *ref1, const uint8_t *ref2,
                              int stride) {
    residual<false>(dct, nullptr, cur, stride, mean_rows(ref1, ref2));
}

} // namespace qelt
