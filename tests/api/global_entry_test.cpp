/*
 * Checks the library-wide entry point codec_global: how it rejects operations and versions, what
 * INFO writes, how INIT selects kernels, and when CONVERT is allowed. INIT changes state shared by
 * the whole process, so tests that depend on it call it themselves, and the check of the
 * uninitialised state runs in a child process.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/dispatch.h"
#include "qelt.h"

namespace {

TEST(GlobalEntry, UnknownOperationLeavesTheRecordAlone) {
    GlobalInfoParams info{};
    info.version = API_VERSION;
    // A marker value: finding 77 afterwards shows that neither rejected call filled in the record.
    info.library_version = 77;
    EXPECT_EQ(codec_global(nullptr, 3, &info, nullptr), RESULT_FAIL);
    EXPECT_EQ(codec_global(nullptr, -1, &info, nullptr), RESULT_FAIL);
    EXPECT_EQ(info.library_version, 77);
}

TEST(GlobalEntry, VersionTestReadsOnlyTheMajorByte) {
    struct Case {
        int32_t version;
        int result;
    };
    // The major number sits in bits 16 to 23 and must be 1. 0xFF01FFFF passes because the byte
    // above and the two below are ignored, while 0x00000103 fails with a major of 0.
    const Case cases[] = {{API_VERSION, 0}, {0x0001FFFF, 0}, {0x00010000, 0}, {static_cast<int32_t>(0xFF01FFFF), 0},
                          {0x00020000, RESULT_BAD_VERSION}, {0x00000103, RESULT_BAD_VERSION}};
    for (const Case &c : cases) {
        GlobalInfoParams info{};
        info.version = c.version;
        EXPECT_EQ(codec_global(nullptr, GLOBAL_OP_INFO, &info, nullptr), c.result) << std::hex << c.version;
        GlobalInitParams init{};
        init.version = c.version;
        init.cpu_features = CPUFLAG_FORCE;
        EXPECT_EQ(codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr), c.result) << std::hex << c.version;
        GlobalConvertParams convert{};
        convert.version = c.version;
        // CONVERT is tried only with rejected versions: once the version passes, the result would
        // depend on the other fields, which are zero here.
        if (c.result) {
            EXPECT_EQ(codec_global(nullptr, GLOBAL_OP_CONVERT, &convert, nullptr), c.result);
        }
    }
}

TEST(GlobalEntry, InfoReportsVersionBuildAndProbedWord) {
    GlobalInfoParams info{};
    info.version = API_VERSION;
    // Non-zero on entry, so the later check for 0 proves that the call writes this field.
    info.reserved = 5;
    ASSERT_EQ(codec_global(nullptr, GLOBAL_OP_INFO, &info, nullptr), 0);
    EXPECT_EQ(info.library_version, API_VERSION);
    EXPECT_STREQ(info.build_string, "qelt-1.1.3");
    EXPECT_TRUE(info.cpu_features & CPUFLAG_PROBED);
    EXPECT_EQ(info.reserved, 0);
    EXPECT_EQ(info.cpu_features, qelt::probe_cpu_features());
}

TEST(GlobalEntry, InitWithoutForceBitProbes) {
    GlobalInitParams init{};
    init.version = API_VERSION;
    init.cpu_features = 0; // plain would be chosen if this were used
    ASSERT_EQ(codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr), 0);
    EXPECT_NE(qelt::clear_mmx_state, qelt::clear_mmx_state_c); // every x86-64 processor has MMX
    // The force bit alone names no processor feature, so the plain C routine is selected. This
    // also shows that a second INIT replaces the choice of the first.
    init.cpu_features = CPUFLAG_FORCE;
    ASSERT_EQ(codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr), 0);
    EXPECT_EQ(qelt::clear_mmx_state, qelt::clear_mmx_state_c);
}

TEST(GlobalEntry, ConvertRefusesSourcesOtherThanYv12) {
    // INIT has to come first, since an uninitialised library answers CONVERT with RESULT_FAIL and
    // the format would not be what is tested.
    GlobalInitParams init{API_VERSION, CPUFLAG_FORCE, 0};
    ASSERT_EQ(codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr), 0);
    GlobalConvertParams convert{};
    convert.version = API_VERSION;
    convert.source.format = PIXFMT_I420;
    EXPECT_EQ(codec_global(nullptr, GLOBAL_OP_CONVERT, &convert, nullptr), RESULT_BAD_FORMAT);
}

// CONVERT in a process that has not initialised the library: refused
// without a write, while INFO works; after INIT the same record converts.
// 0 when all holds, else the number of the first check that failed.
int convert_before_init() {
    // A 4x2 picture takes 8 luma bytes and two 2x1 chroma planes, 12 bytes in all.
    uint8_t source[4 * 2 + 2 * 2 * 1], target[4 * 2 + 2 * 2 * 1] = {};
    // With one value everywhere, source and target compare equal even though the two formats store
    // the chroma planes in opposite order.
    std::memset(source, 99, sizeof source);
    GlobalConvertParams convert{};
    convert.version = API_VERSION;
    convert.source = {PIXFMT_YV12, {source}, {4}};
    convert.target = {PIXFMT_I420, {target}, {4}};
    convert.width = 4;
    convert.height = 2;
    if (codec_global(nullptr, GLOBAL_OP_CONVERT, &convert, nullptr) != RESULT_FAIL) return 1;
    if (target[0] != 0) return 2;
    GlobalInfoParams info{};
    info.version = API_VERSION;
    if (codec_global(nullptr, GLOBAL_OP_INFO, &info, nullptr) != 0) return 3;
    GlobalInitParams init{API_VERSION, CPUFLAG_FORCE, 0};
    if (codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr) != 0) return 4;
    if (codec_global(nullptr, GLOBAL_OP_CONVERT, &convert, nullptr) != 0) return 5;
    return std::memcmp(source, target, sizeof target) == 0 ? 0 : 6;
}

TEST(GlobalEntryDeathTest, ConvertBeforeInitIsRefused) {
    // Without a fresh process, an INIT from an earlier test would carry over and the first check
    // would fail.
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child is a fresh process
    // The exit code is the number of the failed check, so a failure report tells which step broke.
    EXPECT_EXIT(std::exit(convert_before_init()), testing::ExitedWithCode(0), "");
}

} // namespace
