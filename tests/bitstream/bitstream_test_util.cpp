#include "bitstream_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "support/test_support.h"

namespace qelt::test {

namespace {

// The code tables are built by INIT.
class InitEnvironment : public ::testing::Environment {
public:
    void SetUp() override { init_forced(0); }
};
const auto *const init_environment = ::testing::AddGlobalTestEnvironment(new InitEnvironment);

} // namespace

BitWriter::BitWriter() : storage_(1 << 16) { bit_buffer_init(&buffer_, storage_.data(), 0); }

BitWriter &BitWriter::put(uint32_t value, uint32_t n) {
    for (; n > 32; n -= 32) bit_buffer_put(&buffer_, 0, 32);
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
    BitBuffer copy = buffer_;
    uint32_t n = bit_buffer_flush(&copy);
    return std::vector<uint8_t>(storage_.begin(), storage_.begin() + n);
}

TestDecoder::TestDecoder() {
    quant_matrix_load_defaults(&matrices);
    d.quant_matrices = &matrices;
    d.time_increment_resolution = 1;
    d.visual_object_verid = 1;
    d.encoder_build = ENCODER_BUILD_UNKNOWN;
}

ExactCopy::ExactCopy(const uint8_t *data, size_t size, size_t offset)
    : storage_(new uint8_t[offset + size]), data_(storage_.get() + offset), size_(size) {
    if (size) std::memcpy(data_, data, size);
}

const std::vector<std::string> &test_stream_names() {
    static const std::vector<std::string> names = {"intra_h263", "ip_h263",  "ipb_4mv",
                                                   "qpel_mpeg_b", "packets", "interlaced_b"};
    return names;
}

std::string test_stream_path(const std::string &name) { return std::string(QELT_SHARED_DIR) + "/streams/" + name + ".m4v"; }

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace qelt::test
