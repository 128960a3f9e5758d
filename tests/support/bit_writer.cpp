/*
 * Appends bit fields to storage_ through the library's writer, with the text and code methods
 * reduced to put, and returns the stream so far from a copy.
 */
#include "support/bit_writer.h"

namespace qelt::test {

BitWriter::BitWriter() : storage_(1 << 16) { bit_buffer_init(&buffer_, storage_.data(), 0); }

BitWriter &BitWriter::put(uint32_t value, uint32_t n) {
    for (; n > 32; n -= 32) bit_buffer_put(&buffer_, 0, 32);
    // Keeps the low n bits, so 0x1F in 4 bits is 0xF; at 32 the mask is skipped, as a shift by 32
    // is undefined.
    bit_buffer_put(&buffer_, n < 32 ? value & ((1u << n) - 1) : value, n);
    return *this;
}

BitWriter &BitWriter::bits(const char *text) {
    for (; *text; ++text)
        if (*text == '0' || *text == '1') put(uint32_t(*text - '0'), 1);
    return *this;
}

BitWriter &BitWriter::align() {
    if (buffer_.bit_pos & 7) bit_buffer_stuff(&buffer_);
    return *this;
}

BitWriter &BitWriter::start_code(uint32_t code) {
    align();
    return put(0x100 | code, 32);
}

BitWriter &BitWriter::byte_string(const char *text) {
    for (; *text; ++text) put(uint8_t(*text), 8);
    return *this;
}

std::vector<uint8_t> BitWriter::bytes() {
    // Flushing a copy leaves the position of buffer_ as it was.
    BitBuffer copy = buffer_;
    uint32_t n = bit_buffer_flush(&copy);
    return std::vector<uint8_t>(storage_.begin(), storage_.begin() + n);
}

} // namespace qelt::test
