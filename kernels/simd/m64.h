// Loads and stores of MMX registers that stay MMX instructions (a plain
// 4-byte copy into an __m64 becomes an SSE move). For MMX files only.
#pragma once

#include <mmintrin.h>

#include <cstdint>
#include <cstring>

namespace qelt::m64 {

[[gnu::always_inline]] inline __m64 load8(const uint8_t *p) {
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}
[[gnu::always_inline]] inline void store8(uint8_t *p, __m64 v) { std::memcpy(p, &v, 8); }

// Four bytes into the low half, the high half zero.
[[gnu::always_inline]] inline __m64 load4(const uint8_t *p) {
    __m64 v;
    asm("movd %1, %0" : "=y"(v) : "m"(*reinterpret_cast<const uint32_t *>(p)));
    return v;
}
[[gnu::always_inline]] inline void store4(uint8_t *p, __m64 v) {
    asm("movd %1, %0" : "=m"(*reinterpret_cast<uint32_t *>(p)) : "y"(v));
}

} // namespace qelt::m64
