#include <cstdint>

#include <gtest/gtest.h>

#include "core/alloc.h"

namespace qelt {
namespace {

TEST(AlignedAllocation, AlignmentAndDistanceByte) {
    struct Case {
        uint32_t alignment;
        uintptr_t expected_alignment;
    };
    const Case cases[] = {{64, 64}, {16, 16}, {128, 128}, {0x140, 64}, {0, 1}, {256, 1}, {1, 1}};
    for (const Case &c : cases) {
        for (uint32_t size : {0u, 1u, 63u, 1000u}) {
            auto *q = static_cast<uint8_t *>(alloc_aligned(size, c.alignment));
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % c.expected_alignment, 0u) << c.alignment;
            EXPECT_GE(q[-1], 1);
            for (uint32_t i = 0; i < size; ++i) q[i] = uint8_t(i); // usable
            free_aligned(q);
        }
    }
}

TEST(AlignedAllocation, NullAndImpossibleRequests) {
    free_aligned(nullptr);
    EXPECT_EQ(alloc_aligned(16, 48), nullptr);        // not a power of two
    // The size does not wrap to a small block: a block, when there is one,
    // holds its last byte.
    if (auto *q = static_cast<uint8_t *>(alloc_aligned(0xFFFFFFFFu, 64))) {
        q[0xFFFFFFFEu] = 1;
        free_aligned(q);
    }
}

} // namespace
} // namespace qelt
