// The process-wide pseudo-random sequence that decoder creation reseeds and
// film noise draws from: 15-bit values from a linear-congruential step.
#pragma once

#include <cstdint>

namespace qelt {

inline constexpr int RUNTIME_RAND_MAX = 32767;

// Restarts the sequence; before any call the seed is 1.
void runtime_srand(uint32_t seed);

// The next value, 0..RUNTIME_RAND_MAX.
int runtime_rand();

} // namespace qelt
