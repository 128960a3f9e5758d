/*
 * Holds the settings and helpers that the tests share, from the CPU table and run-wide knobs to
 * the clock and a repeatable random source. A test walks the table up to its null name, calls
 * init_library_for_cpu for each entry, skips it on 0, and only then times kernels with the clock.
 * The clock counts processor time of the whole process, not elapsed time.
 */
#include <cassert>
#include <ctime>

#include "bench/bench.h"
#include "qelt.h"

namespace qelt::bench {

const CpuEntry bench_cpu_list[] = {
    {"PLAINC ", 0x00}, {"MMX    ", 0x01}, {"MMXEXT ", 0x03}, {"SSE2   ", 0x09},
    {"3DNOW  ", 0x10}, {"3DNOWE ", 0x30}, {nullptr, 0},
};

int32_t bench_speed = 100;
int32_t bench_verbose = 0;
uint32_t bench_forced_cpu_flags = 0;

namespace {

uint32_t ieee_seed_state = 1;

} // namespace

double bench_clock_usec() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

int init_library_for_cpu(const CpuEntry *cpu) {
    GlobalInfoParams info{};
    info.version = API_VERSION;
    codec_global(nullptr, GLOBAL_OP_INFO, &info, nullptr);
    // All requested bits must be present: 0x03 on a processor reporting 0x01 leaves 0x01, so the
    // entry is skipped, while flags of 0 pass on any processor.
    if ((cpu->cpu_flags & info.cpu_features) != cpu->cpu_flags) return 0;

    GlobalInitParams init{};
    init.version = API_VERSION;
    init.cpu_features = cpu->cpu_flags | CPUFLAG_FORCE;
    return codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr) != RESULT_FAIL;
}

double bytes_variance_64(const uint8_t data[64]) {
    double sum = 0, squares = 0;
    for (int i = 0; i < 64; ++i) {
        sum += data[i];
        squares += double(data[i]) * data[i];
    }
    return squares / 64 - (sum / 64) * (sum / 64);
}

void ieee_set_seed(uint32_t seed) { ieee_seed_state = seed; }

int16_t ieee_random_range(int min, int max) {
    ieee_seed_state = ieee_seed_state * 1103515245u + 12345u;
    // The mask keeps x below 1, so y stays below max - min + 1 and the result cannot pass max.
    double x = double(ieee_seed_state & 0x7FFFFFFEu) / 2147483647.0;
    double y = x * double(max - min + 1);
    int result = int(y) + min;
    assert(result >= min && result <= max);
    return static_cast<int16_t>(result);
}

// Does nothing, so the CRCs cover 16-bit values in the host's byte order.
void normalize_byte_order(void *, int, int) {}

} // namespace qelt::bench
