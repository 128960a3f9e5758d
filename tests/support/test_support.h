// Helpers shared by the unit tests.
#pragma once

#include <cstdint>
#include <cstring>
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

// Initialises for each supported setting in turn; the body runs with the
// setting's variants in the slots. Leaves the plain setting behind.
template <class Body> void for_each_setting(Body &&body) {
    for (const Setting &s : supported_settings()) {
        init_forced(s.flags);
        body(s);
    }
    init_forced(0);
}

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

} // namespace qelt::test
