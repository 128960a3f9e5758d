// The two forms of the driver's CRC-32/MPEG-2 step behind crc32_update
// (bench/bench.h): eight table lookups per eight bytes, and carry-less
// multiplication folding for processors with PCLMULQDQ and SSSE3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelt::bench {

uint32_t crc32_update_tables(const uint8_t *data, size_t length, uint32_t crc);

// 1 when the processor runs crc32_update_clmul.
bool crc32_clmul_supported();
// Any length; the bytes after the last whole 16 go through the tables.
uint32_t crc32_update_clmul(const uint8_t *data, size_t length, uint32_t crc);

} // namespace qelt::bench
