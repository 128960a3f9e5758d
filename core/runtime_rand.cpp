/*
 * Keeps one 32-bit state that wraps on overflow; seed 1 yields 41 first.
 */
#include "core/runtime_rand.h"

namespace qelt {

namespace {

uint32_t rand_state = 1;

} // namespace

void runtime_srand(uint32_t seed) { rand_state = seed; }

int runtime_rand() {
    rand_state = rand_state * 214013u + 2531011u;
    return static_cast<int>((rand_state >> 16) & 0x7FFF);
}

} // namespace qelt
