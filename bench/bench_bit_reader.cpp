// Test 17: fields seen by look-ahead and skip must read the same with gets
// after a reset, over random data, start offsets and widths.
#include <cstdio>

#include "bench/bench.h"
#include "bitstream/bit_buffer.h"

namespace qelt::bench {

void bench_bit_reader() {
    constexpr int kDataBytes = 2000;
    // Sized for the worst case: an offset of 1 leaves 1999 bytes, or 15992 bits, hence at most
    // 15992 one-bit fields plus the one width that is stored but not used.
    constexpr int kMaxFields = 16000;
    // The eight spare bytes are never filled and stay zero; they keep a fetch that runs a little
    // past the data inside the array.
    alignas(4) static uint8_t data[kDataBytes + 8];
    static uint32_t widths[kMaxFields];
    static uint32_t seen[kMaxFields];

    const int n = 50 * bench_speed;
    std::printf("\n ===  test bitstream ===\n");
    ieee_set_seed(1);
    double t0 = bench_clock_usec();
    bool error = false;
    for (int iteration = 0; iteration < n; ++iteration) {
        for (int i = 0; i < kDataBytes; ++i) data[i] = uint8_t(ieee_random_range(0, 255));
        // The array is aligned to four bytes, so a random offset also makes the reader start at
        // unaligned addresses.
        int offset = ieee_random_range(1, 200);
        BitBuffer buffer;
        bit_buffer_init(&buffer, data + offset, uint32_t(kDataBytes - offset));
        bit_buffer_reset(&buffer);

        int bits = (kDataBytes - offset) * 8, fields = 0;
        for (;;) {
            uint32_t width = uint32_t(ieee_random_range(1, 32));
            widths[fields] = width;
            bits -= int(width);
            // The width that would overrun the data is already stored, but fields is not raised
            // for it, so the second pass does not replay it.
            if (bits < 0) break;
            seen[fields] = bit_buffer_show(&buffer, width);
            bit_buffer_skip(&buffer, width);
            ++fields;
        }

        bit_buffer_reset(&buffer);
        // Replays the same widths from the start; a mismatch is only noted, and the run goes on.
        for (int i = 0; i < fields; ++i)
            if (bit_buffer_get(&buffer, widths[i]) != seen[i]) error = true;
    }
    double elapsed = bench_clock_usec() - t0;
    // The time is per iteration, and includes filling the buffer and drawing the widths.
    std::printf(" test_bits   %.3f usec   %s\n", elapsed / n, error ? "| ERROR" : "");
}

} // namespace qelt::bench
