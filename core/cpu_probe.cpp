/*
 * Builds a word of CPUFLAG_ bits from CPUID, then executes one SSE and one SSE2 instruction to
 * confirm those two bits. The processor is reached through cpu_probe_seam throughout. A trapped
 * trial returns through the SIGILL handler and a single static jump buffer, so guarded probes must
 * not nest or overlap.
 */
#include "core/cpu.h"

#include <cpuid.h>
#include <csetjmp>
#include <csignal>
#include <cstring>

#include "qelt.h"

namespace qelt {

namespace {

// Flips bit 21 of EFLAGS, reads it back and restores the original flags; the change sticks only
// where CPUID exists.
bool native_has_cpuid() {
    uint64_t before, after;
    asm volatile("pushfq\n\t"
                 "popq %0\n\t"
                 "movq %0, %1\n\t"
                 "xorq $0x200000, %1\n\t"
                 "pushq %1\n\t"
                 "popfq\n\t"
                 "pushfq\n\t"
                 "popq %1\n\t"
                 "pushq %0\n\t"
                 "popfq"
                 : "=&r"(before), "=&r"(after)
                 :
                 : "cc");
    return ((before ^ after) & 0x200000) != 0;
}

CpuidRegs native_cpuid(uint32_t leaf) {
    CpuidRegs r{};
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

sigjmp_buf probe_jump_buffer;

void on_illegal_instruction(int) { siglongjmp(probe_jump_buffer, 1); }

} // namespace

const CpuProbeSeam native_cpu_probe_seam = {native_has_cpuid, native_cpuid, probe_sse_instruction,
                                            probe_sse2_instruction};
CpuProbeSeam cpu_probe_seam = native_cpu_probe_seam;

void probe_sse_instruction() { asm volatile("xorps %%xmm0, %%xmm0" ::: "xmm0"); }
void probe_sse2_instruction() { asm volatile("xorpd %%xmm0, %%xmm0" ::: "xmm0"); }

uint32_t detect_cpu_flags() {
    const CpuProbeSeam &seam = cpu_probe_seam;
    if (!seam.has_cpuid()) return 0;

    CpuidRegs leaf0 = seam.cpuid(0);
    char vendor[12];
    // The vendor string is spread over EBX, EDX, ECX in that order, not in register order.
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    // EAX holds the highest basic leaf, so at 0 leaf 1 cannot be queried.
    if (leaf0.eax == 0) return 0;

    uint32_t flags = 0;
    uint32_t edx = seam.cpuid(1).edx;
    if (edx & (1u << 4)) flags |= CPUFLAG_TSC;
    if (edx & (1u << 23)) flags |= CPUFLAG_MMX;
    // SSE includes the MMXEXT integer instructions, so one bit sets both flags.
    if (edx & (1u << 25)) flags |= CPUFLAG_MMXEXT | CPUFLAG_SSE;
    if (edx & (1u << 26)) flags |= CPUFLAG_SSE2;

    // EAX is the highest extended leaf; 0x80000001 is read only if it lies within range.
    if (seam.cpuid(0x80000000u).eax <= 0x80000000u) return flags;
    uint32_t ext = seam.cpuid(0x80000001u).edx;
    if (std::memcmp(vendor, "AuthenticAMD", 12) != 0) return flags;
    if (ext & (1u << 31)) flags |= CPUFLAG_3DNOW;
    if (ext & (1u << 30)) flags |= CPUFLAG_3DNOWEXT;
    if (ext & (1u << 22)) flags |= CPUFLAG_MMXEXT;
    return flags;
}

int run_guarded_probe(void (*probe)()) {
    struct sigaction action{}, previous{};
    action.sa_handler = on_illegal_instruction;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGILL, &action, &previous) != 0) return -1;
    // The signal mask is saved here and restored by siglongjmp, so SIGILL
    // is not left blocked after a trap and the next trial is guarded too.
    int trapped = sigsetjmp(probe_jump_buffer, 1);
    // After a trap sigsetjmp returns a second time, with 1, which skips the probe and still
    // restores the old action.
    if (trapped == 0) probe();
    sigaction(SIGILL, &previous, nullptr);
    return trapped;
}

uint32_t probe_cpu_features() {
    uint32_t word = detect_cpu_flags() | CPUFLAG_PROBED;
    // A failed trial clears its own bit alone; MMXEXT stays set.
    if ((word & CPUFLAG_SSE) && run_guarded_probe(cpu_probe_seam.sse_trial) != 0) word &= ~CPUFLAG_SSE;
    if ((word & CPUFLAG_SSE2) && run_guarded_probe(cpu_probe_seam.sse2_trial) != 0) word &= ~CPUFLAG_SSE2;
    return word;
}

void clear_mmx_state_c() {}

} // namespace qelt
