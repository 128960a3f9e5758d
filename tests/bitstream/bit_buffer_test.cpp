#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitstream/bit_buffer.h"
#include "support/test_support.h"

namespace qelt {
namespace {

// The alignment makes an index into the array also the byte's place in its word, which the
// start_bit values of offset * 8 rely on.
alignas(8) const uint8_t kBytes[12] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0x1E, 0x2D, 0x3C};

TEST(BitReader, OpensAtAnyByteOfAWord) {
    for (int offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE(offset);
        BitBuffer b;
        bit_buffer_init(&b, kBytes + offset, 8);
        EXPECT_EQ(b.start_bit, uint32_t(offset * 8));
        EXPECT_EQ(b.bit_pos, uint32_t(offset * 8));
        EXPECT_EQ(bit_buffer_bytes_used(&b), 0u);
        EXPECT_EQ(bit_buffer_show(&b, 8), kBytes[offset]);
        // Showing does not advance, so this sees the top bit of the byte just shown.
        EXPECT_EQ(bit_buffer_show(&b, 1), uint32_t(kBytes[offset] >> 7));
        EXPECT_EQ(b.pending_word, 0u); // bytes before the start are never rewritten
    }
}

TEST(BitReader, ShowAcrossTheWindow) {
    BitBuffer b;
    bit_buffer_init(&b, kBytes, 12);
    EXPECT_EQ(bit_buffer_show(&b, 32), 0x12345678u);
    EXPECT_EQ(bit_buffer_show(&b, 0), 0u);
    bit_buffer_skip(&b, 8);
    EXPECT_EQ(bit_buffer_show(&b, 32), 0x3456789Au);
    bit_buffer_skip(&b, 23); // bit_pos 31: the last bit of the word and 31 of the next
    EXPECT_EQ(bit_buffer_show(&b, 32), (0x78u & 1) << 31 | 0x9ABCDEF0u >> 1);
    EXPECT_EQ(bit_buffer_get(&b, 1), 0u);
    EXPECT_EQ(bit_buffer_bytes_used(&b), 4u);
    bit_buffer_skip(&b, 0);
    EXPECT_EQ(bit_buffer_get(&b, 0), 0u);
    EXPECT_EQ(bit_buffer_position(&b), 32u);
    EXPECT_EQ(bit_buffer_get(&b, 32), 0x9ABCDEF0u);
    EXPECT_EQ(bit_buffer_get(&b, 32), 0x0F1E2D3Cu);
    EXPECT_EQ(bit_buffer_get(&b, 32), 0u);
}

TEST(BitReader, ReadsZerosPastTheEndAndNeverCountsThem) {
    // The 0xFF bytes around the data would show up as ones if a read took bits from outside the
    // five given bytes.
    std::vector<uint8_t> storage(16, 0xFF);
    std::memcpy(storage.data() + 1, kBytes, 5);
    BitBuffer b;
    bit_buffer_init(&b, storage.data() + 1, 5);
    EXPECT_EQ(bit_buffer_get(&b, 32), 0x12345678u);
    // Only 0x9A is left of the data; the lower eight bits lie past the end and read as zeros.
    EXPECT_EQ(bit_buffer_get(&b, 16), 0x9A00u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bit_buffer_get(&b, 32), 0u);
    // The reads so far asked for 176 bits, or 22 bytes, yet the count stops at the five that
    // exist.
    EXPECT_EQ(bit_buffer_bytes_consumed(&b, false), 5u);
    EXPECT_EQ(bit_buffer_bytes_consumed(&b, true), 5u);

    bit_buffer_reset(&b);
    bit_buffer_skip(&b, 9);
    // After 9 bits one byte is complete and a second is begun; the flag decides whether the begun
    // byte counts.
    EXPECT_EQ(bit_buffer_bytes_consumed(&b, false), 1u);
    EXPECT_EQ(bit_buffer_bytes_consumed(&b, true), 2u);
    bit_buffer_byte_align(&b);
    EXPECT_EQ(bit_buffer_position(&b), 16u);
    // Already on a byte boundary, so aligning again must not move.
    bit_buffer_byte_align(&b);
    EXPECT_EQ(bit_buffer_position(&b), 16u);
}

// Inputs of every length up to 24 at the end of the accessible pages, at
// every byte offset of a word: random widths give the bits of the input
// and zeros after it, both where whole eight-byte loads fit and near the
// end, and no load reaches past the last byte (it would fault).
TEST(BitReader, ReadsEveryInputLengthUpToItsLastByte) {
    test::TestRandom random(13);
    test::FencedBuffer pages(64);
    for (uint32_t length = 0; length <= 24; ++length)
        for (int trial = 0; trial < 8; ++trial) {
            uint8_t *input = pages.back(length);
            random.fill(input, length);
            const std::vector<uint8_t> bytes(input, input + length);
            BitBuffer b;
            bit_buffer_init(&b, input, length);
            uint64_t bit = 0;
            while (bit < 8 * uint64_t(length) + 80) {
                const uint32_t n = uint32_t(random.range(0, 32));
                uint32_t want = 0;
                for (uint32_t i = 0; i < n; ++i) {
                    const uint64_t at = bit + i;
                    const int value = at / 8 < length ? (bytes[at / 8] >> (7 - at % 8)) & 1 : 0;
                    want = want << 1 | uint32_t(value);
                }
                ASSERT_EQ(bit_buffer_show(&b, n), want) << "length " << length << " at bit " << bit;
                ASSERT_EQ(bit_buffer_get(&b, n), want);
                bit += n;
                ASSERT_EQ(bit_buffer_position(&b), bit);
                ASSERT_EQ(bit_buffer_bits_in_byte(&b), uint32_t(bit % 8));
            }
            EXPECT_EQ(bit_buffer_bytes_consumed(&b, true), length);
        }
}

TEST(BitReader, ResetReadsTheSameFieldsAgain) {
    test::TestRandom random(7);
    std::vector<uint8_t> data(300);
    random.fill(data.data(), data.size());
    BitBuffer b;
    bit_buffer_init(&b, data.data() + 3, 290);
    std::vector<uint32_t> widths, values;
    // More than 32 bits remain whenever a field is drawn, so even the widest one stays inside the
    // data.
    for (int bits = 290 * 8; bits > 32;) {
        uint32_t n = uint32_t(random.range(0, 32));
        widths.push_back(n);
        values.push_back(bit_buffer_show(&b, n));
        bit_buffer_skip(&b, n);
        bits -= int(n);
    }
    bit_buffer_reset(&b);
    for (size_t i = 0; i < widths.size(); ++i) ASSERT_EQ(bit_buffer_get(&b, widths[i]), values[i]) << i;
}

// The bits of data from a bit offset, read one by one.
uint32_t bits_at(const std::vector<uint8_t> &data, size_t bit, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++bit) v = v << 1 | ((data[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
}

TEST(BitWriter, StoresFromItsStartOnly) {
    for (size_t offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE(offset);
        test::GuardedBuffer out(40, 4);
        // The filler marks bytes the writer has not stored, so a store beyond the last word can be
        // seen.
        std::memset(out.data(), 0xEE, out.size());
        BitBuffer b;
        bit_buffer_init(&b, out.data() + offset, 0);
        // The bytes before the start change after the open: they must stay.
        std::memset(out.data(), 0x5A, offset);
        // The fields add up to 72 bits and include an empty one and a full 32-bit one that starts
        // at bit 23 and so crosses a word.
        const uint32_t fields[][2] = {{0x5, 3}, {0, 0}, {0xABCDE, 20}, {0xFFFFFFFF, 32}, {1, 1}, {0x1234, 16}};
        for (const auto &f : fields) bit_buffer_put(&b, f[0], f[1]);
        uint32_t bytes = bit_buffer_flush(&b);
        EXPECT_EQ(bytes, (3 + 20 + 32 + 1 + 16 + 7) / 8u);
        // A writer that stored its first word with the leading bytes as they were on opening would
        // bring 0xEE back here.
        for (size_t i = 0; i < offset; ++i) EXPECT_EQ(out.data()[i], 0x5A);
        std::vector<uint8_t> written(out.data() + offset, out.data() + offset + 16);
        size_t bit = 0;
        for (const auto &f : fields) {
            EXPECT_EQ(bits_at(written, bit, f[1]), f[0]);
            bit += f[1];
        }
        // The flush stores the whole last word: zeros up to its end.
        size_t word_end = (offset * 8 + bit + 31) / 32 * 32 - offset * 8;
        EXPECT_EQ(bits_at(written, bit, uint32_t(word_end - bit)), 0u);
        // At offset 1 the 72 bits end at bit 80 of the aligned words, so the last word ends at 96,
        // which is byte 11 counted from the start.
        EXPECT_EQ(written[word_end / 8], 0xEE);
        EXPECT_TRUE(out.intact());
    }
}

TEST(BitWriter, StuffingAndFlush) {
    uint8_t out[8] = {};
    BitBuffer b;
    bit_buffer_init(&b, out, 0);
    bit_buffer_stuff(&b); // aligned: a whole byte 0x7F
    EXPECT_EQ(bit_buffer_flush(&b), 1u);
    // Writing goes on after a flush, and the next flush counts from the start again: 3 bytes, not
    // 2.
    bit_buffer_put(&b, 0x7F, 7);
    bit_buffer_stuff(&b); // one bit before the boundary: a single 0
    bit_buffer_put(&b, 0x3, 2);
    bit_buffer_stuff(&b); // 0 and five ones
    EXPECT_EQ(bit_buffer_flush(&b), 3u);
    EXPECT_EQ(out[0], 0x7F);
    EXPECT_EQ(out[1], 0xFE);
    EXPECT_EQ(out[2], 0xDF);

    uint8_t word[8] = {};
    bit_buffer_init(&b, word, 0);
    EXPECT_EQ(bit_buffer_flush(&b), 0u); // nothing written, nothing stored
    bit_buffer_put(&b, 1, 1);
    // A single bit counts as a whole byte.
    EXPECT_EQ(bit_buffer_flush(&b), 1u);
    EXPECT_EQ(word[0], 0x80);
}

} // namespace
} // namespace qelt
