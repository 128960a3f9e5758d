// SSE2 forms of the widening, narrowing and residual transfers: a whole
// coefficient row per load or store.
#include <cstddef>

#include "kernels/simd/m128.h"
#include "kernels/transfer/transfer.h"

namespace qelt {

namespace {

// Reads exactly 8 bytes at any alignment and zeroes the upper half, so a row at the end of a
// buffer is not overread.
[[gnu::always_inline]] inline __m128i load8(const uint8_t *p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

// dct = cur - prediction, the prediction an 8-byte row from predict(offset);
// stored over store (the current block) when Store.
template <bool Store, class Predict>
[[gnu::always_inline]] inline void residual(int16_t *dct, uint8_t *store, const uint8_t *cur, int stride,
                                            Predict predict) {
    const __m128i zero = _mm_setzero_si128();
    // Widened once so that y * s is computed at pointer width; a negative stride also works.
    const std::ptrdiff_t s = stride;
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        const __m128i p = predict(y * s);
        // Both rows are zero-extended to 16 bits before subtracting, so the difference keeps its
        // sign and range of -255..255: cur 10 against prediction 250 gives -240.
        const __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(load8(cur + y * s), zero), _mm_unpacklo_epi8(p, zero));
        // Coefficient rows are packed 8 apart whatever the picture stride.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dct + 8 * y), d);
        // This must follow the load of cur: the sub forms pass the same pointer as store and cur,
        // and storing first would make every difference zero.
        if constexpr (Store) _mm_storel_epi64(reinterpret_cast<__m128i *>(store + y * s), p);
    }
}

auto rows_of(const uint8_t *ref) {
    return [=](std::ptrdiff_t o) { return load8(ref + o); };
}

// (ref1 + ref2 + 1) >> 1.
auto mean_rows(const uint8_t *ref1, const uint8_t *ref2) {
    // Halves round up, so 10 and 13 give 12. The pointers are captured by value and stay usable
    // after this function returns.
    return [=](std::ptrdiff_t o) { return _mm_avg_epu8(load8(ref1 + o), load8(ref2 + o)); };
}

__m128i load_coefficients(const int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
void store_coefficients(int16_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
void store8(uint8_t *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }

} // namespace

void transfer_8to16_sse2(int16_t *dst, const uint8_t *src, int stride) {
    const std::ptrdiff_t s = stride;
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y)
        store_coefficients(dst + 8 * y, _mm_unpacklo_epi8(load8(src + y * s), _mm_setzero_si128()));
}

void transfer_16to8_sse2(uint8_t *dst, const int16_t *src, int stride) {
    const std::ptrdiff_t s = stride;
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        const __m128i row = load_coefficients(src + 8 * y);
        // The pack clamps signed words to 0..255, so -5 becomes 0 and 300 becomes 255. The row
        // fills both operands because only the low 8 bytes are stored.
        store8(dst + y * s, _mm_packus_epi16(row, row));
    }
}

// The sum saturates to 16 bits before the clamp, as in the MMX form.
void transfer_16to8add_sse2(uint8_t *dst, const int16_t *src, int stride) {
    const std::ptrdiff_t s = stride;
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        uint8_t *d = dst + y * s;
        // With pixel 200 and residual 32700 the sum stops at 32767 and packs to 255; a wrapping
        // add would turn negative and pack to 0.
        const __m128i sum =
            _mm_adds_epi16(_mm_unpacklo_epi8(load8(d), _mm_setzero_si128()), load_coefficients(src + 8 * y));
        store8(d, _mm_packus_epi16(sum, sum));
    }
}

void transfer_8to16sub_sse2(int16_t *dct, uint8_t *cur, const uint8_t *ref, int stride) {
    // cur is both source and destination: it ends up holding the prediction while dct receives the
    // difference.
    residual<true>(dct, cur, cur, stride, rows_of(ref));
}

void transfer_8to16diff_sse2(int16_t *dct, const uint8_t *cur, const uint8_t *ref, int stride) {
    // The null store is never dereferenced, since the write is compiled out when Store is false.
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
