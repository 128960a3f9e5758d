// Tests 11 to 13: two versions each of a bit-length and a fraction-reduction
// routine timed against each other, and the shift-division check.
#include <cstdint>
#include <cstdio>

#include "bench/bench.h"

namespace qelt::bench {

namespace {

// Entry v is the number of bits in v, for v from 0 to 15.
const uint8_t LOG2BIN_TABLE[16] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};

// Counts shifts until nothing is left, so 0 gives 0 and 5 gives 3.
int log2bin_v1(uint32_t value) {
    int n = 0;
    while (value) {
        value >>= 1;
        ++n;
    }
    return n;
}

// Narrows the value by halves until it fits the table: 0x12345 is shifted by 16 to 1, and 16 + 1 =
// 17. After the three tests the value is below 16, which keeps the index in range.
int log2bin_v2(uint32_t value) {
    int n = 0;
    if (value & 0xFFFF0000u) {
        value >>= 16;
        n += 16;
    }
    if (value & 0xFF00u) {
        value >>= 8;
        n += 8;
    }
    if (value & 0xF0u) {
        value >>= 4;
        n += 4;
    }
    return n + LOG2BIN_TABLE[value];
}

// Euclid's remainders; b must not be zero. When a is smaller the first turn just swaps them: 4, 6
// becomes 6, 4, then 4, 2, and returns 2.
int euclid_gcd(int a, int b) {
    for (;;) {
        const int r = a % b;
        if (r == 0) return b;
        a = b;
        b = r;
    }
}

void new_gcd(int *num, int *den) {
    const int g = euclid_gcd(*num, *den);
    *num /= g;
    *den /= g;
}

// Tries divisors downwards from the numerator: 12/18 fails until d = 6, becomes 2/3, and then runs
// down to 1. The number of turns grows with the numerator, unlike Euclid's.
void old_gcd(int *num, int *den) {
    int d = *num;
    while (d > 1) {
        if (*num % d == 0 && *den % d == 0) {
            *num /= d;
            *den /= d;
            d = *num;
        } else {
            --d;
        }
    }
}

// A seed from the processor clock, through 64 bits: the product can exceed
// the 32-bit range.
uint32_t clock_seed(double usec) { return uint32_t(int64_t(usec * 31.241)); }

struct TimedRun {
    double usec_per_call;
    uint32_t sum;
};

// The body returns a checksum of its results, which lets the two versions be compared and keeps
// their calls from being optimised away.
template <class Body> TimedRun time_run(int count, Body &&body) {
    const double t0 = bench_clock_usec();
    const uint32_t sum = body();
    return {(bench_clock_usec() - t0) / count, sum};
}

void report(const char *format1, const char *format2, TimedRun a, TimedRun b) {
    std::printf(format1, a.usec_per_call, int(a.sum));
    std::printf(format2, b.usec_per_call, int(b.sum));
    if (a.sum != b.sum) std::printf(" CRC ERROR !\n");
}

} // namespace

void bench_log2bin() {
    const int count = 3000 * bench_speed;
    const uint32_t seed = clock_seed(bench_clock_usec());
    // Both versions start from the same seed, so their sums must agree.
    const auto run = [&](int (*log2bin)(uint32_t)) {
        return time_run(count, [&] {
            uint32_t v = seed, sum = 0;
            for (int i = 0; i < count; ++i) {
                sum += uint32_t(log2bin(v));
                v = (v * 12363u + 31u) & 0x7FFFFFFFu;
            }
            return sum;
        });
    };
    const TimedRun first = run(log2bin_v1);
    const TimedRun second = run(log2bin_v2);
    report("log2bin_v1: %.3f sec  crc=%d\n", "log2bin_v2: %.3f sec  crc=%d\n", first, second);
}

void bench_gcd() {
    const int count = 10 * bench_speed;
    const int num0 = int(clock_seed(bench_clock_usec()) & 0xFFFFF);
    // The final | 1 makes the denominator odd and so never zero: num0 = 1 gives 4123 % 17 = 9, and
    // a remainder of 16 becomes 17.
    const int den0 = int((((uint32_t(num0) * 4123u) % 17u) | 1u) & 0xFFFFF);
    const auto run = [&](void (*reduce)(int *, int *)) {
        return time_run(count, [&] {
            int num = num0, den = den0;
            uint32_t sum = 0;
            for (int i = 0; i < count; ++i) {
                reduce(&num, &den);
                // Mixes in both reduced values at each turn, so a wrong reduction changes the
                // checksum.
                sum = (((sum >> 4) ^ uint32_t(den)) + ((sum << 2) ^ uint32_t(num))) & 0xFFFFFF;
                num = den;
                // The denominator is at most 65535 here, so the product stays near 810 million and
                // fits an int.
                den = (den * 12363 + 31) & 0xFFFF;
                // Zero must be replaced, because euclid_gcd takes a remainder by the denominator.
                if (den == 0) den = 1;
            }
            return sum;
        });
    };
    const TimedRun first = run(old_gcd);
    const TimedRun second = run(new_gcd);
    report("old_gcd: %.3f sec  crc=%d\n", "new_gcd: %.3f sec  crc=%d\n", first, second);
}

void check_shift_division() {
    // Bounds read at run time, so that the processor computes the values.
    static volatile int bound = 1000;
    const int top = bound, bottom = -bound;
    int failures = 0;
    for (int p = top; p >= 0; --p)
        if (p / 4 != (p >> 2)) ++failures;
    // Division truncates towards zero while the shift rounds down, so inexact negatives need one
    // added: -5 >> 2 is -2, and -5 / 4 is -1. Exact multiples such as -8 give -2 both ways.
    for (int p = bottom; p <= -2; ++p)
        if (p / 4 != ((p % 4) ? (p >> 2) + 1 : (p >> 2))) ++failures;
    if (failures) std::printf("ERROR! please post your platform/compiler specs to the project's issue tracker !\n");
}

} // namespace qelt::bench
