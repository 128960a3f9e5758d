// Test 6: the coded-block pattern on five fixed macroblocks, then on every
// single-coefficient macroblock.
#include <cstdio>

#include "bench/bench.h"
#include "kernels/transfer/cbp.h"

namespace qelt::bench {

namespace {

constexpr int kCoeffs = 6 * 64;

// One printed line and the pattern it must show; block l of the macroblock owns bit 5 - l.
struct Pattern {
    const char *format;
    uint32_t expected;
};

const Pattern kPatterns[5] = {
    {"%s -   calc_cbp#1 %.3f usec       cbp=0x%02x %s\n", 0x15},
    {"%s -   calc_cbp#2 %.3f usec       cbp=0x%02x %s\n", 0x38},
    {"%s -   calc_cbp#3 %.3f usec       cbp=0x%02x %s\n", 0x0f},
    {"%s -   calc_cbp#4 %.3f usec       cbp=0x%02x %s\n", 0x05},
    {"%s -   calc_cbp#4 %.3f usec       cbp=0x%02x %s\n", 0x3f},
};

} // namespace

void bench_cbp() {
    const int n = 10000 * bench_speed;
    alignas(16) static int16_t blocks[5][kCoeffs];
    std::printf("\n =====  test cbp =====\n");
    for (int i = 0; i < kCoeffs; ++i) {
        // Only odd-numbered blocks can be non-zero here, so blocks 1, 3 and 5 set bits 4, 2 and 0,
        // which is 0x15.
        blocks[0][i] = int16_t((i >> 6) & ((3 * i * i) >> 13) & 1);
        blocks[1][i] = i < 192;
        // Starts at i = 161, part way into block 2 (position 33), so blocks 2 to 5 are coded:
        // 0x0f.
        blocks[2][i] = i + 32 > 192;
        // Index 194 is position 2 of block 3 and 329 is position 9 of block 5, giving bits 2 and
        // 0: 0x05.
        blocks[3][i] = i == 194 || i == 329;
        // Either draw is non-zero, so the expected 0x3f does not depend on the generator; the
        // mixed signs catch a kernel that adds coefficients and lets them cancel.
        blocks[4][i] = ieee_random_range(0, 1) ? -1 : 1;
    }

    for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
        // Initialising for the setting is also what points calc_cbp at the variant to be measured,
        // so it has to precede the calls.
        if (!init_library_for_cpu(cpu)) continue;
        for (int p = 0; p < 5; ++p) {
            uint32_t cbp = 0;
            double t = time_per_call(n, [&] { cbp = calc_cbp(blocks[p]); });
            std::printf(kPatterns[p].format, cpu->name, t, cbp, verdict(cbp == kPatterns[p].expected));
        }
        std::printf(" --- \n");
    }

    alignas(16) static int16_t single[kCoeffs];
    for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
        if (!init_library_for_cpu(cpu)) continue;
        bool failed = false;
        for (int l = 0; l < 6; ++l)
            for (int m = 0; m < 64; ++m) {
                single[64 * l + m] = 1;
                uint32_t cbp = 0;
                // A count of one is used for the MMX clearing around the call; the time is
                // dropped.
                time_per_call(1, [&] { cbp = calc_cbp(single); });
                // Restored before the check, so that the break below cannot leave a second
                // coefficient set for the next block.
                single[64 * l + m] = 0;
                // Position 0 alone must not mark a block as coded; any other position must set
                // just its block's bit, as l = 3, m = 2 gives 1 << 2 = 4.
                if (cbp != (m == 0 ? 0u : 1u << (5 - l))) {
                    std::printf("%s -   calc_cbp#5: ERROR at pos %d / %d!\n", cpu->name, l, m);
                    failed = true;
                    // Leaves only the loop over positions, so one setting can report an error for
                    // each of the six blocks.
                    break;
                }
            }
        if (!failed) std::printf(" %s -    calc_cbp#5 : OK\n", cpu->name);
    }
}

} // namespace qelt::bench
