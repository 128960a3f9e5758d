#include "support/test_support.h"

#include <gtest/gtest.h>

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
    for (const Setting &s : all_settings())
        if ((s.flags & have) == s.flags) out.push_back(s);
    return out;
}

void init_forced(uint32_t flags) {
    GlobalInitParams init{};
    init.version = API_VERSION;
    init.cpu_features = flags | CPUFLAG_FORCE;
    ASSERT_EQ(codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr), 0);
}

GuardedBuffer::GuardedBuffer(size_t size, size_t alignment)
    : storage_(size + 2 * kGuard + alignment, kPattern), size_(size) {
    uintptr_t start = reinterpret_cast<uintptr_t>(storage_.data()) + kGuard;
    offset_ = kGuard + ((alignment - start % alignment) % alignment);
}

bool GuardedBuffer::intact() const {
    for (size_t i = 0; i < offset_; ++i)
        if (storage_[i] != kPattern) return false;
    for (size_t i = offset_ + size_; i < storage_.size(); ++i)
        if (storage_[i] != kPattern) return false;
    return true;
}

} // namespace qelt::test
