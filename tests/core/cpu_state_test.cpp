// The MMX state reset: after MMX code, every variant of clear_mmx_state
// leaves the x87 unit as plain code leaves it.
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "support/compared_slots.h"
#include "support/test_support.h"

namespace qelt {
namespace {

[[maybe_unused]] const bool kCompared = test::compare_slots({"clear_mmx_state"});

// Writing an MMX register marks every x87 register in use, so that an x87
// load without the reset overflows the stack and gives a NaN.
long double x87_after(bool mmx_code) {
    if (mmx_code) asm volatile("pxor %%mm0, %%mm0" ::: "mm0");
    clear_mmx_state();
    volatile long double third = 1.0L / 3;
    return third * 3;
}

TEST(ClearMmxState, LongDoubleArithmeticAfterMmxCodeInEverySetting) {
    test::init_forced(0);
    const long double plain = x87_after(false);
    test::for_each_setting([&](const test::Setting &s) {
        EXPECT_EQ(x87_after(clear_mmx_state != clear_mmx_state_c), plain) << s.name;
    });
}

} // namespace
} // namespace qelt
