// Test 2: half-sample interpolation.
#include <cstdio>
#include <cstring>

#include "bench/bench.h"
#include "kernels/interp/interp.h"

namespace qelt::bench {

namespace {

// 9 rows of 16 bytes; columns 9 to 15 are 0.
const uint8_t interp_test_source[144] = {
    0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0, //
    0, 1, 1, 1, 2, 1, 3, 1, 3, 0, 0, 0, 0, 0, 0, 0, //
    0, 2, 1, 2, 2, 2, 3, 2, 2, 0, 0, 0, 0, 0, 0, 0, //
    0, 3, 1, 3, 2, 3, 3, 3, 1, 0, 0, 0, 0, 0, 0, 0, //
    1, 3, 0, 2, 1, 0, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, //
    2, 2, 1, 2, 0, 1, 3, 5, 3, 0, 0, 0, 0, 0, 0, 0, //
    3, 1, 2, 3, 1, 2, 2, 6, 2, 0, 0, 0, 0, 0, 0, 0, //
    1, 0, 1, 3, 0, 3, 1, 6, 1, 0, 0, 0, 0, 0, 0, 0, //
    4, 3, 2, 1, 2, 3, 4, 0, 3, 0, 0, 0, 0, 0, 0, 0, //
};

// The round1 lines leave out the kernel's name, so in the table each must directly follow the
// round0 line it belongs to. The two strings differ only in padding.
const char kRound1[] = "%s -           round1 %.3f usec       crc32=0x%08x %s\n";
const char kFieldRound1[] = "%s -                round1 %.3f usec       crc32=0x%08x %s\n";

struct InterpRow {
    // Address of the slot, not the kernel in it, so that the table can stay constant while the
    // slot is read again for each CPU setting.
    const InterpFn *slot;
    int rounding;
    uint32_t expected;
    const char *format;
};

const InterpRow kInterpRows[] = {
    {&interp_h, 0, 0x115381ba, "%s - interp- h-round0 %.3f usec       crc32=0x%08x %s\n"},
    {&interp_h, 1, 0x2b1f528f, kRound1},
    {&interp_v, 0, 0x423cdcc7, "%s - interp- v-round0 %.3f usec       crc32=0x%08x %s\n"},
    {&interp_v, 1, 0x42202efe, kRound1},
    {&interp_hv, 0, 0xd198d387, "%s - interp-hv-round0 %.3f usec       crc32=0x%08x %s\n"},
    {&interp_hv, 1, 0x9ecfd921, kRound1},
    {&interpfield_h, 0, 0x9538d6df, "%s - interpfield-h -round0 %.3f usec       crc32=0x%08x %s\n"},
    {&interpfield_h, 1, 0xde5f1db4, kFieldRound1},
    {&interpfield_v, 0, 0xea5a69ef, "%s - interpfield- v-round0 %.3f usec       crc32=0x%08x %s\n"},
    {&interpfield_v, 1, 0x4f10ec0f, kFieldRound1},
    {&interpfield_hv, 0, 0xf97ee367, "%s - interpfield-hv-round0 %.3f usec       crc32=0x%08x %s\n"},
    {&interpfield_hv, 1, 0xb6a9f581, kFieldRound1},
};

} // namespace

void bench_halfpel_interp() {
    const int n = 2000 * bench_speed;
    std::printf("\n ===  test block motion ===\n");
    // At stride 16 the source has nine rows and the destination eight. The ninth row and column
    // give half-sample averaging of an 8x8 block its neighbours below and to the right.
    alignas(16) uint8_t src[144];
    alignas(16) uint8_t dst[128];
    std::memcpy(src, interp_test_source, sizeof src);
    for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
        if (!init_library_for_cpu(cpu)) continue;
        for (const InterpRow &row : kInterpRows) {
            // The CRC covers all 128 bytes, including those a kernel does not write. Clearing them
            // first keeps the previous row's output from affecting this verdict.
            std::memset(dst, 0, sizeof dst);
            // Read after initialisation and outside the timed loop, so the loop calls through a
            // local copy of the pointer.
            const InterpFn kernel = *row.slot;
            const double t = time_per_call(n, [&] { kernel(dst, src, 16, row.rounding); });
            const uint32_t crc = crc32_update(dst, sizeof dst, 0xFFFFFFFFu);
            std::printf(row.format, cpu->name, t, crc, verdict(crc == row.expected));
        }
        std::printf(" --- \n");
    }
}

} // namespace qelt::bench
