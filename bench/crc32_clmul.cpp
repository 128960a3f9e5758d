// CRC-32/MPEG-2 by carry-less multiplication: the input is folded into a
// 128-bit remainder 64 bytes at a time (four lanes), then 16 at a time, and
// reduced to 32 bits. Compiled with SSSE3 and PCLMULQDQ; called only where
// the processor has both.
#include <emmintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>

#include "bench/crc32.h"

namespace qelt::bench {

namespace {

constexpr uint64_t POLY = 0x104C11DB7; // with its x^32 term

// x^n mod POLY; bit i is the coefficient of x^i.
constexpr uint64_t x_pow_mod(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r >> 32) r ^= POLY;
    }
    return r;
}

// The quotient of x^64 by POLY, for Barrett reduction.
constexpr uint64_t barrett_quotient() {
    uint64_t q = uint64_t(1) << 32;
    uint64_t r = (POLY & 0xFFFFFFFFu) << 32; // x^64 less POLY * x^32
    for (int i = 63; i >= 32; --i)
        if ((r >> i) & 1) {
            r ^= POLY << (i - 32);
            q |= uint64_t(1) << (i - 32);
        }
    return q;
}

// Sixteen bytes with the first one in the top byte: bit i of the register
// is the coefficient of x^i.
inline __m128i load_block(const uint8_t *p) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), reverse);
}

// a x^d + b, reduced to 96 bits, with k = (x^(d+64) mod P, x^d mod P).
inline __m128i fold(__m128i a, __m128i k, __m128i b) {
    // b takes the low product first, so that a alone needs a copy.
    b = _mm_xor_si128(b, _mm_clmulepi64_si128(a, k, 0x00));
    return _mm_xor_si128(b, _mm_clmulepi64_si128(a, k, 0x11));
}

} // namespace

uint32_t crc32_update_clmul(const uint8_t *p, size_t length, uint32_t crc) {
    if (length < 64) return crc32_update_tables(p, length, crc);
    const __m128i k512 = _mm_set_epi64x(int64_t(x_pow_mod(576)), int64_t(x_pow_mod(512)));
    const __m128i k128 = _mm_set_epi64x(int64_t(x_pow_mod(192)), int64_t(x_pow_mod(128)));
    // The running value enters as the first 32 message bits.
    __m128i a0 = _mm_xor_si128(load_block(p), _mm_set_epi32(int32_t(crc), 0, 0, 0));
    __m128i a1 = load_block(p + 16), a2 = load_block(p + 32), a3 = load_block(p + 48);
    size_t i = 64;
    for (; i + 64 <= length; i += 64) {
        a0 = fold(a0, k512, load_block(p + i));
        a1 = fold(a1, k512, load_block(p + i + 16));
        a2 = fold(a2, k512, load_block(p + i + 32));
        a3 = fold(a3, k512, load_block(p + i + 48));
    }
    a1 = fold(a0, k128, a1);
    a2 = fold(a1, k128, a2);
    a3 = fold(a2, k128, a3);
    for (; i + 16 <= length; i += 16)
        a3 = fold(a3, k128, load_block(p + i));

    // a3 x^32 mod P: the high half times x^96 mod P plus the low half times
    // x^32 gives 96 bits; their top 32 times x^64 mod P plus the low 64 bits
    // gives u; u mod P by Barrett reduction.
    const __m128i k96_64 = _mm_set_epi64x(int64_t(x_pow_mod(64)), int64_t(x_pow_mod(96)));
    const __m128i t = _mm_xor_si128(_mm_clmulepi64_si128(a3, k96_64, 0x01), _mm_slli_si128(_mm_move_epi64(a3), 4));
    const __m128i u = _mm_xor_si128(_mm_clmulepi64_si128(_mm_srli_si128(t, 8), k96_64, 0x10), _mm_move_epi64(t));
    const __m128i mu_p = _mm_set_epi64x(int64_t(POLY & 0xFFFFFFFFu), int64_t(barrett_quotient()));
    const __m128i q = _mm_srli_epi64(_mm_clmulepi64_si128(_mm_srli_epi64(u, 32), mu_p, 0x00), 32);
    crc = uint32_t(_mm_cvtsi128_si32(_mm_xor_si128(u, _mm_clmulepi64_si128(q, mu_p, 0x10))));
    return crc32_update_tables(p + i, length - i, crc);
}

} // namespace qelt::bench
