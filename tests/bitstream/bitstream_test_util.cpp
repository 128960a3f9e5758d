/*
 * Sets up what the bitstream tests share: a global environment that runs the library's
 * initialisation before the first test, header records with default matrices, and access to the
 * stream files.
 */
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
// Registered during static initialisation, before the tests run; googletest owns the object and
// deletes it.
const auto *const init_environment = ::testing::AddGlobalTestEnvironment(new InitEnvironment);

} // namespace

TestHeaders::TestHeaders() {
    quant_matrix_load_defaults(&matrices);
    layer_header_init(&layer, &matrices);
}

ExactCopy::ExactCopy(const uint8_t *data, size_t size, size_t offset)
    : storage_(new uint8_t[offset + size]), data_(storage_.get() + offset), size_(size) {
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (size) std::memcpy(data_, data, size);
}

const std::vector<std::string> &test_stream_names() {
    static const std::vector<std::string> names = {"intra_h263", "ip_h263",  "ipb_4mv",
                                                   "qpel_mpeg_b", "packets", "interlaced_b"};
    return names;
}

std::string test_stream_path(const std::string &name) { return std::string(QELT_SHARED_DIR) + "/streams/" + name + ".m4v"; }

std::vector<uint8_t> read_file(const std::string &path) {
    // A file that fails to open yields no characters, hence an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace qelt::test
