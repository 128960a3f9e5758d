// The bit reader and writer over a big-endian stream, most significant bit
// first. One record serves both directions.
//
// The reader keeps a 64-bit cache of the bits from its position on. Away
// from the end of the input a refill loads eight bytes at once; near it the
// bytes are taken one by one, and bytes past the end read as zero, so no
// read ever leaves [start, start + length). The writer stores bytes from
// its start onwards and never touches the bytes before it; the caller
// supplies room for everything it writes, rounded up to whole words
// counted from the start rounded down to a multiple of 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qelt {

struct BitBuffer {
    // The reader.
    uint64_t cache;       // the next bits, most significant first: `cached` of them loaded
    const uint8_t *start; // the first byte of the input
    size_t loaded;        // bytes of the input (and zeros past its end) taken into the cache
    uint32_t cached;      // bits of cache still to read; 32 or more between operations
    uint32_t byte_length; // bytes of input from the start; the writer's 0
    // The writer.
    uint32_t pending_word; // bits written but not stored yet, most significant bit first
    uint32_t bit_pos;      // valid bits of pending_word, 0..31
    uint32_t *word_ptr;    // where the next whole word is stored
    uint32_t *first_word;  // the start rounded down to a multiple of 4
    uint32_t start_bit;    // (start mod 4) * 8
};

// The MPEG-4 stuffing pattern of k bits, k = 1..8: a 0 and k - 1 ones.
inline constexpr int32_t STUFFING_PATTERNS[9] = {0, 0, 1, 3, 7, 15, 31, 63, 127};

namespace bit_buffer_detail {

// Fills the cache to at least 56 bits: eight bytes at once where they lie
// inside the input, else byte by byte with zeros past its end. The bits
// below the loaded ones are zero or the stream's own, so a load ORed over
// them changes nothing there.
[[gnu::noinline]] inline void refill_near_end(BitBuffer *b) {
    for (; b->cached <= 56; b->cached += 8, ++b->loaded) {
        const uint64_t byte = b->loaded < b->byte_length ? b->start[b->loaded] : 0;
        b->cache |= byte << (56 - b->cached);
    }
}

[[gnu::always_inline]] inline void refill(BitBuffer *b) {
    if (b->loaded + 8 <= b->byte_length) {
        uint64_t word;
        std::memcpy(&word, b->start + b->loaded, 8);
        b->cache |= __builtin_bswap64(word) >> b->cached;
        b->loaded += (63 - b->cached) >> 3;
        b->cached |= 56;
    } else {
        refill_near_end(b);
    }
}

// Stores word big-endian at word_ptr, leaving the bytes before the start alone.
inline void store(BitBuffer *b, uint32_t word) {
    auto *p = reinterpret_cast<uint8_t *>(b->word_ptr);
    uint32_t first = b->word_ptr == b->first_word ? b->start_bit >> 3 : 0;
    for (uint32_t i = first; i < 4; ++i) p[i] = uint8_t(word >> (24 - 8 * i));
}

} // namespace bit_buffer_detail

// Back to the state right after bit_buffer_init.
inline void bit_buffer_reset(BitBuffer *b) {
    b->cache = 0;
    b->cached = 0;
    b->loaded = 0;
    bit_buffer_detail::refill(b);
    b->word_ptr = b->first_word;
    b->bit_pos = b->start_bit;
    b->pending_word = 0; // the bytes before the start are never rewritten
}

// Opens a reader on length bytes at start (any alignment), or a writer with
// length 0.
inline void bit_buffer_init(BitBuffer *b, const void *start, uint32_t length) {
    uintptr_t s = reinterpret_cast<uintptr_t>(start);
    b->start = static_cast<const uint8_t *>(start);
    b->first_word = reinterpret_cast<uint32_t *>(s & ~uintptr_t(3));
    b->start_bit = uint32_t(s & 3) * 8;
    b->byte_length = length;
    bit_buffer_reset(b);
}

namespace bit_buffer_detail {
// A field loaded by itself: a load that spans fields stored one by one
// waits for the stores to reach the cache.
template <class T> [[gnu::always_inline]] inline T alone(const T &field) {
    T v = field;
    asm("" : "+r"(v));
    return v;
}
} // namespace bit_buffer_detail

// A reader with the fields of b, each loaded by itself (the writer's are
// left empty): a loop that reads from the copy keeps them in registers.
inline BitBuffer bit_buffer_reader_copy(const BitBuffer *b) {
    using bit_buffer_detail::alone;
    BitBuffer r{};
    r.cache = alone(b->cache);
    r.start = alone(b->start);
    r.loaded = alone(b->loaded);
    r.cached = alone(b->cached);
    r.byte_length = alone(b->byte_length);
    return r;
}

// The next n bits (0..32; 0 reads 0) without consuming them.
inline uint32_t bit_buffer_show(const BitBuffer *b, uint32_t n) { return uint32_t((b->cache >> 1) >> (63 - n)); }

// Consumes n bits, 0..32.
inline void bit_buffer_skip(BitBuffer *b, uint32_t n) {
    b->cache <<= n;
    b->cached -= n;
    if (b->cached < 32) bit_buffer_detail::refill(b);
}

inline uint32_t bit_buffer_get(BitBuffer *b, uint32_t n) {
    uint32_t v = bit_buffer_show(b, n);
    bit_buffer_skip(b, n);
    return v;
}

// Bits read or written since the start: each direction leaves the other's
// part at 0.
inline uint64_t bit_buffer_position(const BitBuffer *b) {
    const uint64_t read = uint64_t(b->loaded) * 8 - b->cached;
    const uint64_t words = uint64_t(b->word_ptr - b->first_word);
    return read + words * 32 + b->bit_pos - b->start_bit;
}

// Bits of the reader's position past the last byte boundary.
inline uint32_t bit_buffer_bits_in_byte(const BitBuffer *b) { return uint32_t(bit_buffer_position(b) & 7); }

inline void bit_buffer_byte_align(BitBuffer *b) {
    if (const uint32_t bits = bit_buffer_bits_in_byte(b)) bit_buffer_skip(b, 8 - bits);
}

// Whole bytes read or written since the start.
inline uint32_t bit_buffer_bytes_used(const BitBuffer *b) { return uint32_t(bit_buffer_position(b) / 8); }

// What a decoder reports as consumed: the reader's position in bytes,
// rounded down or up, never more than the input length.
inline uint32_t bit_buffer_bytes_consumed(const BitBuffer *b, bool round_up) {
    uint64_t bytes = (bit_buffer_position(b) + (round_up ? 7 : 0)) / 8;
    return bytes < b->byte_length ? uint32_t(bytes) : b->byte_length;
}

// Writes the low n bits of value (0..32; value < 2^n).
inline void bit_buffer_put(BitBuffer *b, uint32_t value, uint32_t n) {
    if (n == 0) return;
    uint64_t acc = (uint64_t(b->pending_word) << 32) | (uint64_t(value) << (64 - b->bit_pos - n));
    b->bit_pos += n;
    if (b->bit_pos >= 32) {
        bit_buffer_detail::store(b, uint32_t(acc >> 32));
        ++b->word_ptr;
        b->bit_pos -= 32;
        b->pending_word = uint32_t(acc);
    } else {
        b->pending_word = uint32_t(acc >> 32);
    }
}

// next_start_code() stuffing: a 0 and ones up to the next byte boundary, a
// whole 0x7F byte when already aligned.
inline void bit_buffer_stuff(BitBuffer *b) {
    uint32_t k = 8 - (b->bit_pos & 7);
    bit_buffer_put(b, uint32_t(STUFFING_PATTERNS[k]), k);
}

// Stores the partial word (the whole word: zero bits follow the last byte)
// and returns the bytes from the start up to the last one that holds bits.
inline uint32_t bit_buffer_flush(BitBuffer *b) {
    if (b->bit_pos) bit_buffer_detail::store(b, b->pending_word);
    uint32_t words = uint32_t(b->word_ptr - b->first_word);
    return words * 4 + (b->bit_pos + 7) / 8 - b->start_bit / 8;
}

} // namespace qelt
