// A bit writer for hand-built streams, on the library's writer.
#pragma once

#include <cstdint>
#include <vector>

#include "bitstream/bit_buffer.h"

namespace qelt::test {

// Builds a stream with the library's writer.
class BitWriter {
public:
    BitWriter();
    BitWriter &put(uint32_t value, uint32_t n);
    // A string of '0' and '1'; other characters are ignored.
    BitWriter &bits(const char *text);
    // Stuffing to the next byte boundary (a 0 and ones), none when aligned.
    BitWriter &align();
    // Aligns, then writes the 32-bit start code 0x000001xx.
    BitWriter &start_code(uint32_t code);
    BitWriter &byte_string(const char *text);
    uint64_t position() const { return bit_buffer_position(&buffer_); }
    std::vector<uint8_t> bytes();

private:
    std::vector<uint8_t> storage_;
    BitBuffer buffer_;
};

} // namespace qelt::test
