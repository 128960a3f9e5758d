// Processor feature probe and the MMX state reset.
#pragma once

#include <cstdint>

namespace qelt {

struct CpuidRegs {
    uint32_t eax, ebx, ecx, edx;
};

// Everything the probe asks of the processor, replaceable by tests.
struct CpuProbeSeam {
    bool (*has_cpuid)();               // the EFLAGS ID bit can be toggled
    CpuidRegs (*cpuid)(uint32_t leaf); // CPUID with ECX = 0
    void (*sse_trial)();               // one SSE instruction
    void (*sse2_trial)();              // one SSE2 instruction
};

// The native seam; cpu_probe_seam starts as a copy of it.
extern const CpuProbeSeam native_cpu_probe_seam;
extern CpuProbeSeam cpu_probe_seam;

// CPUID part of the probe: CPUFLAG_ bits without CPUFLAG_PROBED.
uint32_t detect_cpu_flags();

// Runs probe under a SIGILL guard: 0 when it returned, 1 when it trapped,
// -1 when the guard could not be installed. The previous action is restored.
int run_guarded_probe(void (*probe)());

void probe_sse_instruction();
void probe_sse2_instruction();

// The whole probe of INIT and INFO: CPUID bits, CPUFLAG_PROBED, and the
// SSE and SSE2 bits dropped when their trial instruction traps.
uint32_t probe_cpu_features();

void clear_mmx_state_c();
void clear_mmx_state_mmx();
void clear_mmx_state_3dnow();

using ClearMmxStateFn = void (*)();
inline ClearMmxStateFn clear_mmx_state = nullptr;

} // namespace qelt
