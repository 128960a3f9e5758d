/*
 * Lets tests run the codec under chosen processor features and catch stray memory access.
 * Initialisation with a forced feature word goes through the public global call, and slot lookups
 * then read the dispatch table as that call left it, so forcing must come before checking. The
 * settings offered to tests are filtered by the probed features. The buffers, block patterns and
 * floating-point inverse transform depend on none of this state.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "api/slot_table.h"
#include "core/cpu.h"
#include "core/dispatch.h"
#include "qelt.h"

namespace qelt::test {

const std::vector<Setting> &all_settings() {
    static const std::vector<Setting> settings = {
        {"PLAINC", 0x00}, {"MMX", 0x01}, {"MMXEXT", 0x03}, {"SSE2", 0x09}, {"3DNOW", 0x10}, {"3DNOWE", 0x30},
    };
    return settings;
}

uint32_t probed_features() {
    GlobalInfoParams info{};
    info.version = API_VERSION;
    EXPECT_EQ(codec_global(nullptr, GLOBAL_OP_INFO, &info, nullptr), 0);
    return info.cpu_features;
}

std::vector<Setting> supported_settings() {
    const uint32_t have = probed_features();
    std::vector<Setting> out;
    // A setting stays only if every bit of its word was probed: 0x09 needs both 0x08 and 0x01,
    // while 0x00 always passes.
    for (const Setting &s : all_settings())
        if ((s.flags & have) == s.flags) out.push_back(s);
    return out;
}

std::vector<Setting> variant_settings() {
    std::vector<Setting> out = supported_settings();
    if (probed_features() & CPUFLAG_MMXEXT) out.push_back({"MMXEXT+3DNOWEXT", CPUFLAG_MMXEXT | CPUFLAG_3DNOWEXT});
    return out;
}

const void *slot_value(const char *name) {
    for (const SlotRow &row : slot_table())
        if (!std::strcmp(row.name, name)) return row.load(row.slot);
    return nullptr;
}

void expect_slots(std::span<const SlotCase> cases) {
    for (const SlotCase &c : cases) {
        init_forced(c.word);
        EXPECT_EQ(slot_value(c.slot), c.expected) << c.slot << " under 0x" << std::hex << c.word;
    }
    init_forced(0);
}

FencedBuffer::FencedBuffer(size_t size) : page_(size_t(sysconf(_SC_PAGESIZE))) {
    // Rounds up to whole pages, since protection works per page: with 4096-byte pages, 5000
    // becomes 8192.
    size_ = (size + page_ - 1) / page_ * page_;
    // Reserves everything inaccessible, one page extra at each end; only the middle is opened
    // below.
    void *p = mmap(nullptr, size_ + 2 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<uint8_t *>(p);
    if (mprotect(base_ + page_, size_, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
}

FencedBuffer::~FencedBuffer() { munmap(base_, size_ + 2 * page_); }

void init_forced(uint32_t flags) {
    GlobalInitParams init{};
    init.version = API_VERSION;
    init.cpu_features = flags | CPUFLAG_FORCE;
    ASSERT_EQ(codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr), 0);
}

void clear_simd_state() { clear_mmx_state(); }

GuardedBuffer::GuardedBuffer(size_t size, size_t alignment)
    : storage_(size + 2 * kGuard + alignment, kPattern), size_(size) {
    uintptr_t start = reinterpret_cast<uintptr_t>(storage_.data()) + kGuard;
    // The outer modulo keeps an aligned start from moving: at alignment 16, a remainder of 5 adds
    // 11 and a remainder of 0 adds 0, not 16. The shift stays below alignment, so the rear guard
    // keeps at least kGuard bytes.
    offset_ = kGuard + ((alignment - start % alignment) % alignment);
}

bool GuardedBuffer::intact() const {
    for (size_t i = 0; i < offset_; ++i)
        if (storage_[i] != kPattern) return false;
    for (size_t i = offset_ + size_; i < storage_.size(); ++i)
        if (storage_[i] != kPattern) return false;
    return true;
}

std::span<const BlockContent> block_contents() {
    static const BlockContent contents[] = {
        {"random", [](int, TestRandom &r) { return uint8_t(r.next()); }},
        {"zero", [](int, TestRandom &) { return uint8_t(0); }},
        {"255", [](int, TestRandom &) { return uint8_t(255); }},
        {"0 or 255", [](int, TestRandom &r) { return uint8_t(r.next() & 1 ? 255 : 0); }},
        {"0 to 3", [](int, TestRandom &r) { return uint8_t(r.next() & 3); }},
        {"255 against 0", [](int block, TestRandom &) { return uint8_t(block == 0 ? 255 : 0); }},
        {"0 against 255", [](int block, TestRandom &) { return uint8_t(block == 0 ? 0 : 255); }},
    };
    return contents;
}

double dct_basis(int k, int n) { return std::cos(k * M_PI * (2 * n + 1) / 16) * (k ? 0.5 : std::sqrt(0.125)); }

// Rows are transformed into t, then columns from t back into block. Keeping t in double means
// rounding happens once, at the end. A block holding only block[0] = 8 gives 8 * 0.125 = 1
// everywhere.
void exact_idct(int16_t block[64]) {
    double t[64];
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 8; ++j) {
            double sum = 0;
            for (int k = 0; k < 8; ++k) sum += block[8 * r + k] * dct_basis(k, j);
            t[8 * r + j] = sum;
        }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            double sum = 0;
            for (int k = 0; k < 8; ++k) sum += dct_basis(k, i) * t[8 * k + j];
            // Clamping precedes the cast because converting an out-of-range double to int16_t is
            // undefined.
            block[8 * i + j] = int16_t(std::clamp(std::floor(sum + 0.5), -32768.0, 32767.0));
        }
}

} // namespace qelt::test
