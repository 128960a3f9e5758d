// Test 3: SAD and deviation.
#include <cstdio>

#include "bench/bench.h"
#include "kernels/metrics/metrics.h"

namespace qelt::bench {

namespace {

// Times four block metrics over fixed byte patterns and checks each result against a stored value.
// Each table row joins an output format and an expected result to a captureless lambda that calls
// one kernel on the shared blocks. The blocks are filled once and only read afterwards, so every
// CPU entry that initialises is measured on the same data. The expected values depend on the fill
// formulas, and must change with them.
struct SadBlocks {
    alignas(16) uint8_t cur[256];
    alignas(16) uint8_t ref1[256];
    alignas(16) uint8_t ref2[256];
};

struct SadRow {
    const char *format;
    uint32_t expected;
    uint32_t (*run)(const SadBlocks &b);
};

const SadRow kSadRows[] = {
    {"%s - sad8    %.3f usec       sad=%d %s\n", 3776, [](const SadBlocks &b) { return sad8(b.cur, b.ref1, 16); }},
    {"%s - sad16   %.3f usec       sad=%d %s\n", 27214,
     [](const SadBlocks &b) { return sad16(b.cur, b.ref1, 16, 0xFFFFFFFFu); }},
    {"%s - sad16bi %.3f usec       sad=%d %s\n", 26274,
     [](const SadBlocks &b) { return sad16bi(b.cur, b.ref1, b.ref2, 16); }},
    {"%s - dev16   %.3f usec       sad=%d %s\n", 3344, [](const SadBlocks &b) { return dev16(b.cur, 16); }},
};

} // namespace

void bench_sad() {
    const int n = 2000 * bench_speed;
    std::printf("\n ======  test SAD ======\n");
    SadBlocks blocks;
    for (int i = 0; i < 256; ++i) {
        blocks.cur[i] = uint8_t((i / 5) ^ 5);
        // The cast wraps modulo 256: i = 244 gives 255 and i = 245 gives 0.
        blocks.ref1[i] = uint8_t(i + 11);
        blocks.ref2[i] = uint8_t(i ^ 0x76);
    }
    for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
        if (!init_library_for_cpu(cpu)) continue;
        for (const SadRow &row : kSadRows) {
            uint32_t s = 0;
            // s keeps the result of the last timed call, which is the one checked.
            const double t = time_per_call(n, [&] { s = row.run(blocks); });
            std::printf(row.format, cpu->name, t, int(s), verdict(s == row.expected));
        }
        std::printf(" --- \n");
    }
}

} // namespace qelt::bench
