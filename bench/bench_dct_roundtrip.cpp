// Test 1: forward then inverse transform of a fixed block, timed per
// setting, with the squared error of the round trip; then the accurate and
// the precise inverse transforms on a fixed set of blocks, timed per
// setting, with the CRC-32 of their results.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/bench.h"
#include "kernels/dct/dct.h"

namespace qelt::bench {

namespace {

// Keeps the compiler from dropping or merging the copies of a loop turn.
inline void touch(const void *p) { asm volatile("" : : "r"(p) : "memory"); }

constexpr int kAccurateBlocks = 32;

// Blocks of four kinds in turn, from a generator of their own: dense
// coefficients in -2048..2047, the top 1 to 8 rows within a bound of 2 to
// 300, the top row alone, and the ends of the 16-bit range with zeros.
void make_accurate_blocks(int16_t blocks[kAccurateBlocks][64]) {
    uint32_t state = 1180;
    const auto next = [&](int min, int max) {
        state = state * 1103515245u + 12345u;
        return int16_t(min + int((state >> 8) % uint32_t(max - min + 1)));
    };
    static constexpr int16_t kEnds[3] = {-32768, 0, 32767};
    for (int n = 0; n < kAccurateBlocks; ++n)
        for (int i = 0; i < 64; ++i) {
            int16_t &v = blocks[n][i];
            switch (n % 4) {
            case 0: v = next(-2048, 2047); break;
            case 1: {
                const int bound = n % 8 == 1 ? 2 : n % 8 == 5 ? 20 : 300;
                v = i < 8 * (n / 4 % 8 + 1) ? next(-bound, bound) : 0;
                break;
            }
            case 2: v = i < 8 ? next(-2048, 2047) : 0; break;
            default: v = kEnds[next(0, 2)]; break;
            }
        }
}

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

    alignas(16) int16_t blocks[kAccurateBlocks][64], out[kAccurateBlocks][64];
    make_accurate_blocks(blocks);
    // The plain forms' checksums.
    const struct {
        const char *name;
        const IdctFn *slot;
        uint32_t expected;
    } transforms[] = {{"idct_accurate", &idct_accurate, 0xcacea573}, {"idct_precise ", &idct_precise, 0xbb349452}};
    for (const auto &t : transforms)
        for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
            if (!init_library_for_cpu(cpu)) continue;
            const IdctFn transform = *t.slot;
            const double elapsed = time_per_call(n, [&] {
                std::memcpy(out, blocks, sizeof out);
                for (auto &block : out) transform(block);
                touch(out);
            });
            const uint32_t crc = crc32_update(out, sizeof out, 0xFFFFFFFFu);
            std::printf("%s -  %s %.3f usec       crc32=0x%08x %s\n", cpu->name, t.name, elapsed / kAccurateBlocks, crc,
                        verdict(crc == t.expected));
        }
}

} // namespace qelt::bench
