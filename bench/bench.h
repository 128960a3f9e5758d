// Services shared by the driver's tests, and the tests themselves.
#pragma once

#include <cstdint>

namespace qelt::bench {

struct CpuEntry {
    const char *name;   // 7 characters, blank padded; starts every result line
    uint32_t cpu_flags; // CPUFLAG_ bits of the setting
};

// The processor settings, ended by an entry whose name is null.
extern const CpuEntry bench_cpu_list[];

extern int32_t bench_speed;
extern int32_t bench_verbose;
extern uint32_t bench_forced_cpu_flags;

// Processor time used by the process, in microseconds.
double bench_clock_usec();

// 1 when the library was initialised for the setting, 0 when the machine
// lacks one of its features.
int init_library_for_cpu(const CpuEntry *cpu);

// CRC-32/MPEG-2 step over length bytes.
uint32_t crc32_update(const void *data, int length, uint32_t crc);

// Population variance of 64 bytes.
double bytes_variance_64(const uint8_t data[64]);

// The IEEE 1180 pseudo-random generator.
void ieee_set_seed(uint32_t seed);
int16_t ieee_random_range(int min, int max);

// 16-bit data is checksummed as little-endian bytes: nothing to do here.
void normalize_byte_order(void *buffer, int bytes, int element_size);

// "| ERROR" for a mismatch, "" otherwise.
inline const char *verdict(bool matches) { return matches ? "" : "| ERROR"; }

// Microseconds per call of body over n calls, the MMX state cleared before
// (unless clear_before is false) and after the loop.
template <class Body> double time_per_call(int n, Body &&body, bool clear_before = true);

// The tests, by number.
void bench_dct_roundtrip();                   // 1
void bench_halfpel_interp();                  // 2
void bench_sad();                             // 3
void bench_transfers();                       // 4
void bench_quantisers();                      // 5
void bench_cbp();                             // 6
void bench_ieee1180(int min, int max, int sign); // 7
void bench_fdct_saturation(int min, int max); // 8
void bench_decode_file(const char *path, int width, int height, uint32_t expected); // 9
void bench_sse();                             // 10
void bench_log2bin();                         // 11
void bench_gcd();                             // 12
void check_shift_division();                  // 13
void bench_bit_reader();                      // 17
void check_dct_roundtrip_diffs();             // -1
void check_dequant_saturation();              // -1
void check_mpeg_quant_discrepancy();          // -2

} // namespace qelt::bench

#include "core/cpu.h"

namespace qelt::bench {

template <class Body> double time_per_call(int n, Body &&body, bool clear_before) {
    double t0 = bench_clock_usec();
    if (clear_before) clear_mmx_state();
    for (int i = 0; i < n; ++i) body();
    clear_mmx_state();
    return (bench_clock_usec() - t0) / n;
}

} // namespace qelt::bench
