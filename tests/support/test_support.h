// Helpers shared by the unit tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace qelt::test {

// The processor settings of the driver, with the forced words they use.
struct Setting {
    const char *name;
    uint32_t flags;
};
const std::vector<Setting> &all_settings();

// The probed feature word (INFO).
uint32_t probed_features();

// The settings whose features this processor has.
std::vector<Setting> supported_settings();

// INIT with the word forced as given (CPUFLAG_FORCE added).
void init_forced(uint32_t flags);

// The clear_mmx_state slot: kernels called directly leave the floating-point
// state to their caller.
void clear_simd_state();

// Initialises for each supported setting in turn; the body runs with the
// setting's variants in the slots and ends with the processor's SIMD state
// cleared. Leaves the plain setting behind.
template <class Body> void for_each_setting(Body &&body) {
    for (const Setting &s : supported_settings()) {
        init_forced(s.flags);
        body(s);
        clear_simd_state();
    }
    init_forced(0);
}

// The supported settings and, when the processor has the MMX extension, the
// word 0x22 (MMXEXT | 3DNOWEXT), which no driver setting forces: it selects
// the 3DNow!-extension variants written in MMX and MMX-extension code.
std::vector<Setting> variant_settings();

// Initialises for each of variant_settings() in turn, as for_each_setting.
template <class Body> void for_each_variant_setting(Body &&body) {
    for (const Setting &s : variant_settings()) {
        init_forced(s.flags);
        body(s);
        clear_simd_state();
    }
    init_forced(0);
}

// Accessible pages between two inaccessible ones: a kernel that reads or
// writes before front() or after the end of back(n) faults.
class FencedBuffer {
public:
    explicit FencedBuffer(size_t size);
    ~FencedBuffer();
    FencedBuffer(const FencedBuffer &) = delete;
    FencedBuffer &operator=(const FencedBuffer &) = delete;
    uint8_t *front() { return base_ + page_; }
    uint8_t *back(size_t n) { return base_ + page_ + size_ - n; }
    size_t size() const { return size_; }

    // The pointer of a block whose footprint, rows row0 .. row0 + rows - 1
    // and columns col0 .. col0 + cols - 1 relative to it, starts at front()
    // (at_back false) or ends where back() ends.
    uint8_t *block(bool at_back, int stride, int rows, int cols, int row0 = 0, int col0 = 0) {
        const size_t footprint = size_t(rows - 1) * size_t(stride) + size_t(cols);
        return (at_back ? back(footprint) : front()) - (row0 * stride + col0);
    }

private:
    uint8_t *base_;
    size_t page_;
    size_t size_; // accessible bytes, whole pages
};

// What the named dispatch slot holds now; null for an unknown name.
const void *slot_value(const char *name);

// A slot and the variant it holds under a forced word.
struct SlotCase {
    uint32_t word;
    const char *slot;
    const void *expected;
};
// INIT with each word forced and the slot checked; leaves the plain setting.
void expect_slots(std::span<const SlotCase> cases);

// A buffer with guard bytes on both sides; intact() tells whether anything
// outside [data(), data() + size()) was written.
class GuardedBuffer {
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kPattern = 0xA5;

    explicit GuardedBuffer(size_t size, size_t alignment = 16);
    uint8_t *data() { return storage_.data() + offset_; }
    const uint8_t *data() const { return storage_.data() + offset_; }
    size_t size() const { return size_; }
    bool intact() const;

private:
    std::vector<uint8_t> storage_;
    size_t offset_;
    size_t size_;
};

// A small deterministic generator for test data.
class TestRandom {
public:
    explicit TestRandom(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
    void fill(uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = uint8_t(next());
    }

private:
    uint32_t state_;
};

// The weight of frequency k on sample n (0..7) in the orthonormal 8-point
// DCT, and the exact inverse 8x8 transform of a block in place, rounded half
// up and saturated to 16 bits.
double dct_basis(int k, int n);
void exact_idct(int16_t block[64]);

// Kinds of block content for comparing the forms of a kernel: sample(k, rng)
// is the next sample of the call's block number k (0 for the first block).
struct BlockContent {
    const char *name;
    uint8_t (*sample)(int block, TestRandom &rng);
};
// Random, all 0, all 255, 0 or 255 at random, 0 to 3 at random, and the
// first block 255 against 0 in the others, or 0 against 255.
std::span<const BlockContent> block_contents();

} // namespace qelt::test
