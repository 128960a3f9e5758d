// Test 1: forward then inverse transform of a fixed block, timed per
// setting, with the squared error of the round trip.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/bench.h"
#include "kernels/dct/dct.h"

namespace qelt::bench {

namespace {

// Keeps the compiler from dropping or merging the copies of a loop turn.
inline void touch(const void *p) { asm volatile("" : : "r"(p) : "memory"); }

} // namespace

void bench_dct_roundtrip() {
    const int n = 300 * bench_speed;
    std::printf("\n ===== test fdct/idct =====\n");

    alignas(16) int16_t s[64], t[64], d[64];
    for (int i = 0; i < 64; ++i) s[i] = int16_t((7 * i - i * i) & 0x7F);

    double t0 = bench_clock_usec();
    for (int i = 0; i < n; ++i) {
        std::memcpy(t, s, sizeof t);
        touch(t);
        std::memcpy(d, t, sizeof d);
        touch(d);
    }
    const double overhead = bench_clock_usec() - t0;

    for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
        if (!init_library_for_cpu(cpu)) continue;
        const double elapsed = n * time_per_call(n, [&] {
            std::memcpy(t, s, sizeof t);
            fdct(t);
            std::memcpy(d, t, sizeof d);
            idct(d);
        });
        double e = 0;
        for (int i = 0; i < 64; ++i) e += double(d[i] - s[i]) * double(d[i] - s[i]);
        const double psnr = e != 0 ? -4.3429448 * std::log(e / 64) : 1000000.0;
        std::printf("%s -  %.3f usec       PSNR=%.3f  MSE=%.3f %s\n", cpu->name, (elapsed - overhead) / n, psnr, e,
                    verdict(std::fabs(e) < 64));
    }
}

} // namespace qelt::bench
