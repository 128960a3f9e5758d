// Aligned allocation: the distance back to the heap block is kept in the
// byte just below the returned pointer.
#pragma once

#include <cstdint>

namespace qelt {

// size usable bytes aligned to the low byte of alignment (0 or a power of
// two up to 128); null when the heap is exhausted or the alignment is not
// a power of two.
void *alloc_aligned(uint32_t size, uint32_t alignment);

// Releases a block from alloc_aligned; null is ignored.
void free_aligned(void *pointer);

} // namespace qelt
