/*
 * Runs the processor probe against made-up processors by putting fake functions into the global
 * cpu_probe_seam, and compares the feature words with a table. The fake CPUID reads the row that
 * current points to, so current must be set before a probe runs, and the fixture puts the native
 * seam back after each test. Other tests run the signal guard and the native probe.
 */
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "qelt.h"

namespace qelt {
namespace {

// A processor described by the leaves it answers.
struct FakeCpu {
    const char *label;
    bool has_cpuid;
    const char *vendor;
    uint32_t max_leaf;
    uint32_t leaf1_edx;
    uint32_t max_ext_leaf;
    uint32_t ext1_edx;
    bool sse_traps;
    uint32_t detected; // detect_cpu_flags
    uint32_t reported; // the full probe of INIT and INFO
};

const FakeCpu *current;

CpuidRegs fake_cpuid(uint32_t leaf) {
    CpuidRegs r{};
    if (leaf == 0) {
        r.eax = current->max_leaf;
        // CPUID returns the vendor text in the order EBX, EDX, ECX, so "Genu" goes to ebx, "ineI"
        // to edx and "ntel" to ecx.
        std::memcpy(&r.ebx, current->vendor, 4);
        std::memcpy(&r.edx, current->vendor + 4, 4);
        std::memcpy(&r.ecx, current->vendor + 8, 4);
    } else if (leaf == 1) {
        r.edx = current->leaf1_edx;
    } else if (leaf == 0x80000000u) {
        r.eax = current->max_ext_leaf;
    } else if (leaf == 0x80000001u) {
        // A highest extended leaf of exactly 0x80000000 means that this one does not exist, so a
        // probe that reads it anyway fails here.
        EXPECT_GT(current->max_ext_leaf, 0x80000000u) << current->label << ": extended leaf read";
        r.edx = current->ext1_edx;
    }
    return r;
}

void trapping_trial() { asm volatile("ud2"); }

constexpr uint32_t TSC = 1u << 4, MMX = 1u << 23, SSE = 1u << 25, SSE2 = 1u << 26;
constexpr uint32_t E3DNOW = 1u << 31, E3DNOWEXT = 1u << 30, EMMXEXT = 1u << 22;

// In the trapped row the CPUID flags are 0x4F; the failed trials take away 0x0C and the probe adds
// 0x80, which gives 0xC3. The Pentium 4 row sets the extended 3DNow! bits but expects none of
// 0x30, since they must not count under the Intel vendor.
const FakeCpu kCpus[] = {
    {"no CPUID", false, "GenuineIntel", 1, MMX, 0, 0, false, 0x00, 0x80},
    {"highest leaf 0", true, "GenuineIntel", 0, MMX, 0, 0, false, 0x00, 0x80},
    {"Pentium MMX", true, "GenuineIntel", 1, TSC | MMX, 0, 0, false, 0x41, 0xC1},
    {"Pentium 4", true, "GenuineIntel", 2, TSC | MMX | SSE | SSE2, 0x80000004u, E3DNOW | E3DNOWEXT | EMMXEXT,
     false, 0x4F, 0xCF},
    {"SSE trapped by the system", true, "GenuineIntel", 2, TSC | MMX | SSE | SSE2, 0, 0, true, 0x4F, 0xC3},
    {"K6-2", true, "AuthenticAMD", 1, TSC | MMX, 0x80000001u, E3DNOW, false, 0x51, 0xD1},
    {"Athlon", true, "AuthenticAMD", 1, TSC | MMX, 0x80000001u, E3DNOW | E3DNOWEXT | EMMXEXT, false, 0x73, 0xF3},
    {"AMD without extended leaves", true, "AuthenticAMD", 1, TSC | MMX, 0x80000000u, E3DNOW, false, 0x41, 0xC1},
    {"Athlon 64", true, "AuthenticAMD", 1, TSC | MMX | SSE | SSE2, 0x80000008u, E3DNOW | E3DNOWEXT | EMMXEXT,
     false, 0x7F, 0xFF},
};

class CpuProbeTest : public ::testing::Test {
protected:
    void TearDown() override { cpu_probe_seam = native_cpu_probe_seam; }
};

TEST_F(CpuProbeTest, FeatureWordsOfKnownProcessors) {
    for (const FakeCpu &cpu : kCpus) {
        current = &cpu;
        // The two lambdas have different types; the unary plus turns both into function pointers,
        // so that the conditional has one type.
        cpu_probe_seam.has_cpuid = cpu.has_cpuid ? +[] { return true; } : +[] { return false; };
        cpu_probe_seam.cpuid = fake_cpuid;
        cpu_probe_seam.sse_trial = cpu.sse_traps ? trapping_trial : probe_sse_instruction;
        cpu_probe_seam.sse2_trial = cpu.sse_traps ? trapping_trial : probe_sse2_instruction;
        EXPECT_EQ(detect_cpu_flags(), cpu.detected) << cpu.label;
        EXPECT_EQ(probe_cpu_features(), cpu.reported) << cpu.label;

        GlobalInfoParams info{};
        info.version = API_VERSION;
        ASSERT_EQ(codec_global(nullptr, GLOBAL_OP_INFO, &info, nullptr), 0);
        EXPECT_EQ(info.cpu_features, cpu.reported) << cpu.label;
    }
}

TEST_F(CpuProbeTest, GuardSurvivesRepeatedTrapsAndRestoresTheAction) {
    struct sigaction before{};
    sigaction(SIGILL, nullptr, &before);
    EXPECT_EQ(run_guarded_probe(trapping_trial), 1);
    // The second trap shows that leaving the first did not keep SIGILL blocked, which would end
    // the process here.
    EXPECT_EQ(run_guarded_probe(trapping_trial), 1);
    EXPECT_EQ(run_guarded_probe(probe_sse2_instruction), 0);

    struct sigaction after{};
    sigaction(SIGILL, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGILL));
}

// x86-64 guarantees these instruction sets; the mask leaves out bits that differ between
// processors, such as 3DNow!.
TEST_F(CpuProbeTest, NativeProbeSeesTheX8664Baseline) {
    uint32_t word = probe_cpu_features();
    EXPECT_EQ(word & (CPUFLAG_MMX | CPUFLAG_MMXEXT | CPUFLAG_SSE | CPUFLAG_SSE2 | CPUFLAG_PROBED),
              CPUFLAG_MMX | CPUFLAG_MMXEXT | CPUFLAG_SSE | CPUFLAG_SSE2 | CPUFLAG_PROBED);
}

} // namespace
} // namespace qelt
