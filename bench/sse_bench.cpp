// Test 10: squared error.
#include <cstdio>

#include "bench/bench.h"
#include "kernels/metrics/metrics.h"

namespace qelt::bench {

namespace {

// Times squared-error kernels on pseudo-random blocks and compares each sum with a stored value.
// The table drives the run: a row names two of four blocks and selects either the 16-bit kernel or
// the 8-bit one, which reads the same memory as bytes. The blocks are generated once, before the
// loop over CPU entries, so all of them see equal input.
struct SseRow {
    const char *format;
    uint32_t expected;
    bool bytes; // sse8_8bit over the blocks' first 64 bytes, else sse8_16bit
    int a, b;   // block numbers
};

// For each kernel the six rows cover every pair of the four blocks once.
const SseRow kSseRows[] = {
    {"%s -   sse8_16bit#1 %.3f usec       sse=%d %s\n", 0xad94f8a, false, 0, 1},
    {"%s -   sse8_16bit#2 %.3f usec       sse=%d %s\n", 0x87f1133, false, 0, 2},
    {"%s -   sse8_16bit#3 %.3f usec       sse=%d %s\n", 0x8b8fc47, false, 0, 3},
    {"%s -   sse8_16bit#4 %.3f usec       sse=%d %s\n", 0x7c1ba55, false, 1, 2},
    {"%s -   sse8_16bit#5 %.3f usec       sse=%d %s\n", 0x82879d1, false, 1, 3},
    {"%s -   sse8_16bit#6 %.3f usec       sse=%d %s\n", 0x9c815fc, false, 2, 3},
    {"%s -    sse8_8bit#1 %.3f usec       sse=%d %s\n", 0x14b287, true, 0, 1},
    {"%s -    sse8_8bit#2 %.3f usec       sse=%d %s\n", 0x11e652, true, 0, 2},
    {"%s -    sse8_8bit#3 %.3f usec       sse=%d %s\n", 0x10ab05, true, 0, 3},
    {"%s -    sse8_8bit#4 %.3f usec       sse=%d %s\n", 0x14c16f, true, 1, 2},
    {"%s -    sse8_8bit#5 %.3f usec       sse=%d %s\n", 0x12705e, true, 1, 3},
    {"%s -    sse8_8bit#6 %.3f usec       sse=%d %s\n", 0x10c615, true, 2, 3},
};

} // namespace

void bench_sse() {
    const int n = 100000 * bench_speed;
    std::printf("\n =====  test sse =====\n");
    alignas(16) int16_t blocks[4][64];
    ieee_set_seed(1);
    // The draw order is part of the test data: each position takes one value for each block in
    // turn. Swapping the loops or changing the seed would give other blocks, and the expected sums
    // would no longer match.
    for (int i = 0; i < 64; ++i)
        for (auto &block : blocks) block[i] = ieee_random_range(-2048, 2047);
    for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
        if (!init_library_for_cpu(cpu)) continue;
        for (const SseRow &row : kSseRows) {
            const int16_t *a = blocks[row.a], *b = blocks[row.b];
            const auto *a8 = reinterpret_cast<const uint8_t *>(a), *b8 = reinterpret_cast<const uint8_t *>(b);
            uint32_t s = 0;
            // The last argument of each kernel equals the bytes in a row of eight elements: 8 for
            // bytes, 16 for int16_t.
            const double t = row.bytes ? time_per_call(n, [&] { s = sse8_8bit(a8, b8, 8); }, false)
                                       : time_per_call(n, [&] { s = sse8_16bit(a, b, 16); }, false);
            std::printf(row.format, cpu->name, t, int(s), verdict(s == row.expected));
        }
        std::printf(" ---\n");
    }
}

} // namespace qelt::bench
