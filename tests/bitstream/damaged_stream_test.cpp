// Truncated and damaged copies of the test streams: parsing and reading
// their macroblocks must end, report no more bytes than there are, and,
// under AddressSanitizer, touch nothing outside the copy.
#include <gtest/gtest.h>

#include "bitstream_test_util.h"
#include "support/test_support.h"
#include "vop_walker.h"

namespace qelt::test {
namespace {

void walk_copy(const std::vector<uint8_t> &data, size_t begin, size_t end, size_t offset) {
    ExactCopy copy(data.data() + begin, end - begin, offset);
    VopWalker walker;
    walker.walk(copy.data(), copy.size());
}

TEST(DamagedStreams, Truncated) {
    for (const std::string &name : test_stream_names()) {
        SCOPED_TRACE(name);
        LOAD_TEST_STREAM(data, name);
        // Every length inside the first headers, then lengths spread over the stream.
        std::vector<size_t> ends;
        for (size_t n = 0; n <= 80 && n <= data.size(); ++n) ends.push_back(n);
        for (size_t k = 1; k <= 24; ++k) ends.push_back(data.size() * k / 25 + k % 7);
        for (size_t i = 0; i < ends.size(); ++i) walk_copy(data, 0, std::min(ends[i], data.size()), i % 4);
        // Copies that start in the middle of the data.
        TestRandom random(11);
        for (int i = 0; i < 8; ++i) walk_copy(data, size_t(random.range(1, int(data.size()) - 1)), data.size(), size_t(i % 4));
    }
}

TEST(DamagedStreams, RandomlyDamaged) {
    TestRandom random(5);
    for (const std::string &name : test_stream_names()) {
        SCOPED_TRACE(name);
        LOAD_TEST_STREAM(data, name);
        for (int copy = 0; copy < 16; ++copy) {
            std::vector<uint8_t> damaged = data;
            int damages = random.range(1, 24);
            for (int d = 0; d < damages; ++d) {
                size_t at = size_t(random.range(0, int(damaged.size()) - 1));
                switch (random.range(0, 3)) {
                case 0: damaged[at] = uint8_t(random.next()); break;         // a random byte
                case 1: damaged[at] ^= uint8_t(1 << random.range(0, 7)); break; // a flipped bit
                case 2:                                                       // a run of zeros or ones
                    std::fill(damaged.begin() + ptrdiff_t(at),
                              damaged.begin() + ptrdiff_t(std::min(damaged.size(), at + size_t(random.range(1, 64)))),
                              uint8_t(random.range(0, 1) ? 0xFF : 0x00));
                    break;
                default: // a start code where none belongs
                    if (at + 4 <= damaged.size()) {
                        const uint8_t codes[] = {0x20, 0xB2, 0xB3, 0xB5, 0xB6};
                        damaged[at] = damaged[at + 1] = 0;
                        damaged[at + 2] = 1;
                        damaged[at + 3] = codes[random.range(0, 4)];
                    }
                }
            }
            walk_copy(damaged, 0, damaged.size(), size_t(copy % 4));
        }
    }
}

} // namespace
} // namespace qelt::test
