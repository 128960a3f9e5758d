// Every test program run starts with the library initialised in the plain
// setting, so that each test may run alone.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

class PlainLibrary : public testing::Environment {
    void SetUp() override { qelt::test::init_forced(0); }
};

[[maybe_unused]] testing::Environment *const plain_library = testing::AddGlobalTestEnvironment(new PlainLibrary);

} // namespace
