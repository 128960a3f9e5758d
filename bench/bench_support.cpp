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

// entry[0] is the byte-at-a-time table; entry[k] advances a byte through
// k further zero bytes, for eight bytes per step.
struct Crc32Table {
    uint32_t entry[8][256];
    constexpr Crc32Table() : entry{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            entry[0][i] = r;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                entry[k][i] = (entry[k - 1][i] << 8) ^ entry[0][entry[k - 1][i] >> 24];
    }
};

constexpr Crc32Table crc32_table;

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
    if ((cpu->cpu_flags & info.cpu_features) != cpu->cpu_flags) return 0;

    GlobalInitParams init{};
    init.version = API_VERSION;
    init.cpu_features = cpu->cpu_flags | CPUFLAG_FORCE;
    return codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr) != RESULT_FAIL;
}

uint32_t crc32_update(const void *data, int length, uint32_t crc) {
    const auto *p = static_cast<const uint8_t *>(data);
    const auto &t = crc32_table.entry;
    int i = 0;
    for (; i + 8 <= length; i += 8, p += 8) {
        crc ^= uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 0xFF] ^ t[5][(crc >> 8) & 0xFF] ^ t[4][crc & 0xFF] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; i < length; ++i) crc = (crc << 8) ^ t[0][((crc >> 24) ^ *p++) & 0xFF];
    return crc;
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
    double x = double(ieee_seed_state & 0x7FFFFFFEu) / 2147483647.0;
    double y = x * double(max - min + 1);
    int result = int(y) + min;
    assert(result >= min && result <= max);
    return static_cast<int16_t>(result);
}

void normalize_byte_order(void *, int, int) {}

} // namespace qelt::bench
