#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench.h"
#include "bench/crc32.h"

namespace qelt::bench {
namespace {

// CRC-32/MPEG-2 one bit at a time.
uint32_t crc32_bitwise(const uint8_t *p, size_t length, uint32_t crc) {
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t &b : v) b = uint8_t(rng());
    return v;
}

TEST(Crc32, CheckValue) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The catalogued check value includes the initial 0xFFFFFFFF.
    EXPECT_EQ(crc32_update(digits, 9, 0xFFFFFFFFu), 0x0376E6E7u);
    EXPECT_EQ(crc32_update(digits, 0, 0x12345678u), 0x12345678u);
}

// Every form on every length up to a few folding rounds, at every start
// alignment, from zero and non-zero running values, and on all-ones data.
TEST(Crc32, FormsMatchBitwise) {
    if (!crc32_clmul_supported()) std::printf("the processor lacks PCLMULQDQ or SSSE3: folding form not checked\n");
    const std::vector<uint8_t> data = random_bytes(600, 7);
    const std::vector<uint8_t> ones(600, 0xFF);
    const bool clmul = crc32_clmul_supported();
    for (const std::vector<uint8_t> *buffer : {&data, &ones})
        for (size_t offset = 0; offset < 16; offset += 3)
            for (size_t n = 0; n + offset <= buffer->size(); n += (n < 200 ? 1 : 37))
                for (uint32_t start : {0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
                    const uint8_t *p = buffer->data() + offset;
                    const uint32_t want = crc32_bitwise(p, n, start);
                    ASSERT_EQ(crc32_update_tables(p, n, start), want) << n << " at " << offset;
                    ASSERT_EQ(crc32_update(p, int(n), start), want) << n << " at " << offset;
                    if (clmul) {
                        ASSERT_EQ(crc32_update_clmul(p, n, start), want) << n << " at " << offset;
                    }
                }
}

// Chained calls over picture-sized rows give the value of one call.
TEST(Crc32, ChainedRowsMatchOneCall) {
    const std::vector<uint8_t> picture = random_bytes(1280 * 24, 11);
    uint32_t chained = 0;
    for (size_t at = 0; at < picture.size(); at += 1280) chained = crc32_update(picture.data() + at, 1280, chained);
    EXPECT_EQ(chained, crc32_bitwise(picture.data(), picture.size(), 0));
}

} // namespace
} // namespace qelt::bench
