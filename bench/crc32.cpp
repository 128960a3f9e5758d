/*
 * Computes the running CRC used for the tests' verdicts, choosing for each call between folding
 * and table lookups. crc32_update returns the value unchanged for a length of 0 or less, folds
 * from 64 bytes up where the processor allows it, and otherwise uses tables built at compile time.
 * Neither path inverts the value at the start or end, so a buffer may be split over several calls.
 */
#include "bench/crc32.h"

#include <cpuid.h>

#include "bench/bench.h"

namespace qelt::bench {

namespace {

// entry[0] is the byte-at-a-time table; entry[k] advances a byte through
// k further zero bytes, for eight bytes per step.
struct Crc32Table {
    uint32_t entry[8][256];
    constexpr Crc32Table() : entry{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            entry[0][i] = r;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                entry[k][i] = (entry[k - 1][i] << 8) ^ entry[0][entry[k - 1][i] >> 24];
    }
};

constexpr Crc32Table crc32_table;

// Inputs shorter than this gain nothing from folding.
constexpr int CLMUL_MIN_LENGTH = 64;

bool probe_clmul() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (c & bit_PCLMUL) && (c & bit_SSSE3);
}

} // namespace

uint32_t crc32_update_tables(const uint8_t *p, size_t length, uint32_t crc) {
    const auto &t = crc32_table.entry;
    size_t i = 0;
    for (; i + 8 <= length; i += 8, p += 8) {
        // The running value is merged into the first four bytes, top byte first. p[0] has seven
        // bytes after it in the step and so uses t[7]; p[7] has none and uses t[0].
        crc ^= uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 0xFF] ^ t[5][(crc >> 8) & 0xFF] ^ t[4][crc & 0xFF] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; i < length; ++i) crc = (crc << 8) ^ t[0][((crc >> 24) ^ *p++) & 0xFF];
    return crc;
}

bool crc32_clmul_supported() {
    // Probes the processor on the first call only.
    static const bool supported = probe_clmul();
    return supported;
}

uint32_t crc32_update(const void *data, int length, uint32_t crc) {
    const auto *p = static_cast<const uint8_t *>(data);
    if (length <= 0) return crc;
    if (length >= CLMUL_MIN_LENGTH && crc32_clmul_supported()) return crc32_update_clmul(p, size_t(length), crc);
    return crc32_update_tables(p, size_t(length), crc);
}

} // namespace qelt::bench
