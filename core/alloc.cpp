/*
 * Over-allocates from malloc and returns a pointer inside the block, from which free_aligned steps
 * back to the start.
 */
#include "core/alloc.h"

#include <cstddef>
#include <cstdlib>

namespace qelt {

void *alloc_aligned(uint32_t size, uint32_t alignment) {
    const size_t a = alignment & 0xFF;
    if (a & (a - 1)) return nullptr;
    if (a == 0) {
        auto *p = static_cast<uint8_t *>(std::malloc(size_t{size} + 1));
        if (!p) return nullptr;
        p[0] = 1;
        return p + 1;
    }
    auto *p = static_cast<uint8_t *>(std::malloc(size_t{size} + a));
    if (!p) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(p);
    size_t distance = ((base + a - 1) & ~uintptr_t(a - 1)) - base;
    // An aligned base still moves a full step, leaving room for q[-1]: with a = 16, base 0x1000
    // gives 16, 0x1008 gives 8.
    if (distance == 0) distance = a;
    uint8_t *q = p + distance;
    q[-1] = static_cast<uint8_t>(distance);
    return q;
}

void free_aligned(void *pointer) {
    if (!pointer) return;
    auto *q = static_cast<uint8_t *>(pointer);
    std::free(q - q[-1]);
}

} // namespace qelt
