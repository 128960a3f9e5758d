// Test 4: the block transfers, timed through their slots, checked by the
// CRC of their outputs.
#include <cstdio>

#include "bench/bench.h"
#include "kernels/transfer/transfer.h"

namespace qelt::bench {

namespace {

// At the stride of 32 passed to the kernels, 256 entries make eight rows. The CRCs cover whole
// buffers, so entries between the blocks count as well.
struct Buffers {
    alignas(64) uint8_t b1[256];
    alignas(64) uint8_t b2[256];
    alignas(64) uint8_t b3[256];
    alignas(64) uint8_t b4[256];
    alignas(64) int16_t w1[256];
    alignas(64) int16_t w2[256];
};

Buffers buf;

// Puts every buffer back to a fixed pattern, so a kernel's CRC does not depend on what the
// previous one left behind. Each XOR constant only reorders the values 0 to 255.
void reset() {
    for (int i = 0; i < 256; ++i) {
        buf.b1[i] = uint8_t(i);
        buf.w1[i] = int16_t(i);
        buf.b2[i] = 0;
        buf.w2[i] = 0;
        buf.b3[i] = uint8_t(i ^ 0x27);
        buf.b4[i] = uint8_t(i ^ 0x51);
    }
}

void refill_w2() {
    for (int i = 0; i < 256; ++i) buf.w2[i] = int16_t(i ^ 0x6A);
}

void refill_b2() {
    for (int i = 0; i < 256; ++i) buf.b2[i] = uint8_t(i ^ 0x6A);
}

// For the kernel whose CRC is also taken over b1: both buffers are restored before each call, and
// the next reset returns b1 to its plain ramp.
void refill_w2_b1() {
    refill_w2();
    for (int i = 0; i < 256; ++i) buf.b1[i] = uint8_t(i ^ 0x3E);
}

uint32_t crc_of_w2() {
    normalize_byte_order(buf.w2, sizeof buf.w2, 2);
    return crc32_update(buf.w2, sizeof buf.w2, 0xFFFFFFFFu);
}

uint32_t crc_of_b2() { return crc32_update(buf.b2, sizeof buf.b2, 0xFFFFFFFFu); }

// Microseconds per call of the kernel, its refill's own time taken off.
template <class Refill, class Kernel> double timed(int n, Refill refill, Kernel kernel) {
    // The refill runs before every kernel call, so a kernel that reads its own destination starts
    // from the same data each time and the CRC does not depend on n. The refill alone is timed
    // first and subtracted, which can push a very small result below zero.
    reset();
    double overhead = time_per_call(n, refill);
    return time_per_call(n, [&] {
        refill();
        kernel();
    }) - overhead;
}

template <class Refill, class Kernel>
void run_one(const char *name, const char *format, int n, Refill refill, Kernel kernel, uint32_t (*crc)(),
             uint32_t expected) {
    // Timing comes first because it produces the data: the buffers still hold the last call's
    // output when the CRC is taken, and the next reset destroys it. The format must accept name,
    // time, CRC and verdict in that order.
    double t = timed(n, refill, kernel);
    uint32_t c = crc();
    std::printf(format, name, t, c, verdict(c == expected));
}

} // namespace

void bench_transfers() {
    // At the default bench_speed of 100 this is 400000 calls per kernel.
    const int n = 4000 * bench_speed;
    std::printf("\n ===  test transfer ===\n");
    for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
        if (!init_library_for_cpu(cpu)) continue;
        const char *name = cpu->name;
        run_one(name, "%s - 8to16     %.3f usec       crc32=0x%08x %s\n", n, refill_w2,
                [] { transfer_8to16(buf.w2, buf.b1, 32); }, crc_of_w2, 0x115814bbu);
        run_one(name, "%s - 16to8     %.3f usec       crc32=0x%08x %s\n", n, refill_b2,
                [] { transfer_16to8(buf.b2, buf.w1, 32); }, crc_of_b2, 0xee7ccbb4u);
        run_one(name, "%s - 8to4      %.3f usec       crc32=0x%08x %s\n", n, refill_b2,
                [] { transfer_8to4(buf.b2, buf.b1, 32); }, crc_of_b2, 0xbb9c3db5u);
        run_one(name, "%s - 8to8      %.3f usec       crc32=0x%08x %s\n", n, refill_b2,
                [] { transfer_8to8(buf.b2, buf.b1, 32); }, crc_of_b2, 0xd37b3295u);
        run_one(name, "%s - 16to8add  %.3f usec       crc32=0x%08x %s\n", n, refill_b2,
                [] { transfer_16to8add(buf.b2, buf.w1, 32); }, crc_of_b2, 0xdd817bf4u);

        // Written out instead of using run_one because two buffers are checked, each against its
        // own CRC.
        double t = timed(n, refill_w2_b1, [] { transfer_8to16sub(buf.w2, buf.b1, buf.b3, 32); });
        uint32_t c1 = crc_of_w2(), c2 = crc32_update(buf.b1, sizeof buf.b1, 0xFFFFFFFFu);
        std::printf("%s - 8to16sub  %.3f usec       crc32(1)=0x%08x crc32(2)=0x%08x %s %s\n", name, t, c1, c2,
                    c1 == 0xa1e07163u ? "" : "| ERROR1", c2 == 0xd86c5d23u ? "" : "| ERROR2");

        run_one(name, "%s - 8to16sub2 %.3f usec       crc32=0x%08x %s\n", n, refill_w2,
                [] { transfer_8to16sub2(buf.w2, buf.b1, buf.b3, buf.b4, 32); }, crc_of_w2, 0x99b6c4c7u);
        std::printf(" --- \n");
    }
}

} // namespace qelt::bench
