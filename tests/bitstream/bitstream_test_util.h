// Fixtures of the bitstream tests: a bit writer for hand-built streams, a
// decoder record with its matrices, the shared test streams and copies of
// data that end exactly at the end of their allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitstream/bit_buffer.h"
#include "core/quant_matrix.h"
#include "decoder/decoder_instance.h"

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

// A decoder record as create leaves it, with its own matrix set.
struct TestDecoder {
    DecoderInstance d{};
    QuantMatrixSet matrices{};
    TestDecoder();
    TestDecoder(const TestDecoder &) = delete;
    TestDecoder &operator=(const TestDecoder &) = delete;
};

// A copy of data that ends exactly at the end of its heap allocation (so
// that AddressSanitizer reports any read past it), starting offset bytes
// past an aligned address.
class ExactCopy {
public:
    ExactCopy(const uint8_t *data, size_t size, size_t offset);
    const uint8_t *data() const { return data_; }
    uint8_t *data() { return data_; }
    size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> storage_;
    uint8_t *data_;
    size_t size_;
};

// The names of the test streams in the shared folder.
const std::vector<std::string> &test_stream_names();
std::string test_stream_path(const std::string &name);
// Empty when the file cannot be read.
std::vector<uint8_t> read_file(const std::string &path);

} // namespace qelt::test

// Reads a test stream into var, or skips the test with the reason.
#define LOAD_TEST_STREAM(var, name)                                                                  \
    std::vector<uint8_t> var = ::qelt::test::read_file(::qelt::test::test_stream_path(name));        \
    if (var.empty()) GTEST_SKIP() << "test stream " << ::qelt::test::test_stream_path(name)           \
                                  << " is absent: the shared folder is not here"
