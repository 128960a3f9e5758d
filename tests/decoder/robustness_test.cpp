// Truncated and randomly damaged streams decode without faults (the
// sanitizer build reports any read or write outside the buffers) and end.
#include <gtest/gtest.h>

#include "decoder/decode_support.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

struct Source {
    const char *name;
    int width, height;
};

constexpr Source kSources[] = {
    {"intra_h263", 352, 288}, {"ip_h263", 352, 288}, {"ipb_4mv", 352, 288},
    {"qpel_mpeg_b", 352, 288}, {"packets", 352, 288}, {"interlaced_b", 720, 576},
};

TEST(Robustness, DamagedStreamsDecodeWithoutFaults) {
    init_forced(probed_features());
    TestRandom rng(2024);
    int decodes = 0;
    for (const Source &s : kSources) {
        const std::vector<uint8_t> original = read_file(std::string(QELT_TEST_DATA) + "/" + s.name + ".m4v");
        ASSERT_FALSE(original.empty()) << s.name;
        const int copies = s.width > 352 ? 60 : 400;
        for (int k = 0; k < copies; ++k) {
            // Keep a prefix of a few VOPs, then damage it.
            std::vector<uint8_t> data(original.begin(),
                                      original.begin() + std::min<size_t>(original.size(), 1 + rng.next() % 24000));
            const int flips = k % 4 == 0 ? 0 : 1 + int(rng.next() % 16);
            for (int f = 0; f < flips; ++f) {
                const size_t at = rng.next() % data.size();
                data[at] = k % 3 ? uint8_t(data[at] ^ (1u << (rng.next() % 8))) : uint8_t(rng.next());
            }
            const DecodedStream decoded = decode_stream(data, s.width, s.height, k % 5 == 0 ? DECODE_LOW_DELAY : 0);
            EXPECT_LE(decoded.frames.size(), data.size()) << s.name << " copy " << k;
            ++decodes;
        }
    }
    EXPECT_GT(decodes, 2000);
}

} // namespace
} // namespace qelt::test
