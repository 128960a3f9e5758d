// Fixtures of the bitstream tests: the header parser's records with their
// matrices, the shared test streams and copies of data that end exactly at
// the end of their allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/quant_matrix.h"
#include "bitstream/header_records.h"
#include "bitstream/stream_headers.h"
#include "support/bit_writer.h"

namespace qelt::test {

// The layer and stream records before any header, with their own matrix
// set.
struct TestHeaders {
    QuantMatrixSet matrices{};
    LayerHeader layer{};
    StreamState stream{};
    TestHeaders();
    TestHeaders(const TestHeaders &) = delete;
    TestHeaders &operator=(const TestHeaders &) = delete;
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
