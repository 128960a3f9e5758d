// Test 5 (quantisers) and the regression checks of tests -1 and -2.
#include <cstdio>
#include <cstring>

#include "bench/bench.h"
#include "core/quant_matrix.h"
#include "kernels/dct/dct.h"
#include "kernels/quant/quant.h"

namespace qelt::bench {

namespace {

// An H.263 kernel with quant passed as dc_scaler too.
using H263Call = int (*)(int16_t *out, const int16_t *in, uint32_t quant);

// Pairs the C form of a kernel with its dispatch slot under one signature, so run_cross_checks can
// feed both the same block and compare the results value by value.
struct CrossCheck {
    const char *name;
    int lowest, highest; // input levels
    H263Call plain, slot;
    bool clears_state;   // the slot call is followed by clear_mmx_state
};

// The ranges set the cost of each check: 4096 levels times 31 quantisers is 126976 block pairs for
// a quantiser, and 1024 times 31 is 31744 for a dequantiser, repeated for each CPU setting that
// initialises.
const CrossCheck kCrossChecks[] = {
    {"quant_h263_intra", -2048, 2047, [](int16_t *o, const int16_t *i, uint32_t q) { return quant_h263_intra_c(o, i, q, q); },
     [](int16_t *o, const int16_t *i, uint32_t q) { return quant_h263_intra(o, i, q, q); }, false},
    {"dequant_h263_intra", -512, 511, [](int16_t *o, const int16_t *i, uint32_t q) { return dequant_h263_intra_c(o, i, q, q); },
     [](int16_t *o, const int16_t *i, uint32_t q) { return dequant_h263_intra(o, i, q, q); }, false},
    {"quant_h263_inter", -2048, 2047, quant_h263_inter_c,
     [](int16_t *o, const int16_t *i, uint32_t q) { return quant_h263_inter(o, i, q); }, true},
    {"dequant_h263_inter", -512, 511, dequant_h263_inter_c,
     [](int16_t *o, const int16_t *i, uint32_t q) { return dequant_h263_inter(o, i, q); }, true},
};

// A timed kernel on (out, in, quant, [quant as dc_scaler,] set).
using TimedCall = void (*)(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set);

struct TimedKernel {
    const char *label; // right-aligned to the longest name
    bool intra;        // loads the intra matrix, else the inter one
    // CRC chained over the outputs for all 255 weights and 31 quantisers, so a change to the input
    // block, the loop bounds or the loop order in bench_quantisers invalidates it.
    uint32_t expected_crc;
    TimedCall call;
};

const TimedKernel kTimedKernels[] = {
    {"  quant_mpeg_intra", true, 0xfd6a21a4,
     [](int16_t *o, const int16_t *i, uint32_t q, const QuantMatrixSet *s) { quant_mpeg_intra(o, i, q, q, s); }},
    {"  quant_mpeg_inter", false, 0xf6de7757,
     [](int16_t *o, const int16_t *i, uint32_t q, const QuantMatrixSet *s) { quant_mpeg_inter(o, i, q, s); }},
    {"dequant_mpeg_intra", true, 0x2def7bc7,
     [](int16_t *o, const int16_t *i, uint32_t q, const QuantMatrixSet *s) { dequant_mpeg_intra(o, i, q, q, s); }},
    {"dequant_mpeg_inter", false, 0xd878c722,
     [](int16_t *o, const int16_t *i, uint32_t q, const QuantMatrixSet *s) { dequant_mpeg_inter(o, i, q, s); }},
    {"  quant_h263_intra", true, 0x2eba9d43,
     [](int16_t *o, const int16_t *i, uint32_t q, const QuantMatrixSet *) { quant_h263_intra(o, i, q, q); }},
    {"  quant_h263_inter", false, 0xbd315a7e,
     [](int16_t *o, const int16_t *i, uint32_t q, const QuantMatrixSet *) { quant_h263_inter(o, i, q); }},
    {"dequant_h263_intra", true, 0x9841212a,
     [](int16_t *o, const int16_t *i, uint32_t q, const QuantMatrixSet *) { dequant_h263_intra(o, i, q, q); }},
    {"dequant_h263_inter", false, 0xe7df8fba,
     [](int16_t *o, const int16_t *i, uint32_t q, const QuantMatrixSet *) { dequant_h263_inter(o, i, q); }},
};

// Fills all 64 entries with one weight. The weight goes through memset into bytes, so it has to
// stay within 1 to 255 as the callers' loops do.
void load_uniform(QuantMatrixSet *set, int weight, bool intra) {
    uint8_t w[64];
    std::memset(w, weight, sizeof w);
    if (intra) quant_matrix_load_intra(set, w);
    else quant_matrix_load_inter(set, w);
}

// Exhausts level and quantiser, but each block holds one level in all 64 places, so interactions
// between different neighbouring values are not exercised. A mismatch is printed for each
// differing position and the run goes on; nothing is returned to the caller.
void run_cross_checks() {
    alignas(16) int16_t in[64], plain_out[64], slot_out[64];
    for (const CrossCheck &c : kCrossChecks)
        for (uint32_t q = 1; q <= 31; ++q)
            for (int v = c.lowest; v <= c.highest; ++v) {
                for (int16_t &x : in) x = int16_t(v);
                c.plain(plain_out, in, q);
                c.slot(slot_out, in, q);
                if (c.clears_state) clear_mmx_state();
                for (int i = 0; i < 64; ++i)
                    if (plain_out[i] != slot_out[i])
                        std::printf("ERROR : %s i%d quant:%d input:%d C_result:%d ASM_result:%d\n", c.name, i,
                                    int(q), v, plain_out[i], slot_out[i]);
            }
}

// The volatile store keeps the compiler from dropping the overhead loop, whose result is otherwise
// unused.
volatile uint32_t overhead_sink;

} // namespace

void bench_quantisers() {
    // The output starts zeroed because the overhead loop reads it before the first timed kernel
    // has written to it.
    alignas(16) int16_t in[64], out[64] = {};
    alignas(64) QuantMatrixSet set;
    const int n = bench_speed;

    std::printf("\n =====  test quant =====\n");
    // Gives a fixed block of mixed signs from -155 to 187. For i = 6 it is 6 * -26 + 1 = -155, for
    // i = 63 it is 6 * 31 + 1 = 187, and where i & 6 is 0 the value is 1.
    for (int i = 0; i < 64; ++i) in[i] = int16_t((i & 6) * (i - 32) + 1);

    for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
        if (!init_library_for_cpu(cpu)) continue;
        run_cross_checks();

        // Times the sweep without a kernel: 255 matrix loads, and a cheap pass over the output in
        // place of the CRC. It is measured once per CPU setting and subtracted from each kernel's
        // time, so it is an estimate of the fixed cost.
        double t0 = bench_clock_usec();
        for (int w = 1; w <= 255; ++w) {
            load_uniform(&set, w, false);
            for (uint32_t q = 1; q <= 31; ++q) {
                uint32_t dummy = 0;
                for (int i = 0; i < 64; ++i) dummy += uint32_t(out[i] ^ i ^ w);
                overhead_sink = dummy;
            }
        }
        const double overhead = bench_clock_usec() - t0;

        for (const TimedKernel &k : kTimedKernels) {
            // Restarted for each kernel, then carried through all weights and quantisers, so one
            // wrong value in any of the blocks changes the final verdict.
            uint32_t crc = 0xFFFFFFFF;
            t0 = bench_clock_usec();
            for (int w = 1; w <= 255; ++w) {
                load_uniform(&set, w, k.intra);
                clear_mmx_state();
                for (uint32_t q = 1; q <= 31; ++q) {
                    // Only the repeat count scales with bench_speed. The CRC is taken once after
                    // the n calls, and the input stays the same, so the expected value holds for
                    // any n of at least 1.
                    for (int i = 0; i < n; ++i) k.call(out, in, q, &set);
                    normalize_byte_order(out, sizeof out, 2);
                    crc = crc32_update(out, sizeof out, crc);
                }
                // MMX registers share storage with the x87 stack, so the state is cleared before
                // the clock and the floating-point arithmetic that follow.
                clear_mmx_state();
            }
            // The repeats and the weight sweep are divided out but the quantiser loop is not, so
            // the printed figure stands for about 31 calls, one at each quantiser.
            const double t = (bench_clock_usec() - t0 - overhead) / n / 256;
            std::printf("%s - %s %.3f usec       crc32=0x%08x %s\n", cpu->name, k.label, t, crc,
                        verdict(crc == k.expected_crc));
        }
        std::printf(" --- \n");
    }
}

} // namespace qelt::bench

namespace qelt::bench {

namespace {

// Describes one dump: where the default weights come from, how they are loaded, and a call with
// the quantiser already fixed at 31 (and a dc_scaler of 5 for intra).
struct SaturationDump {
    const char *header, *label;
    const uint8_t *(*weights)();
    void (*load)(QuantMatrixSet *, const uint8_t *);
    void (*call)(int16_t *out, const int16_t *in, const QuantMatrixSet *set);
};

const SaturationDump kSaturationDumps[] = {
    {"\n =====  (de)quant4_intra saturation bug? =====\n", "dequant_mpeg_intra", quant_matrix_default_intra,
     quant_matrix_load_intra,
     [](int16_t *o, const int16_t *i, const QuantMatrixSet *s) { dequant_mpeg_intra(o, i, 31, 5, s); }},
    {"\n =====  (de)quant4_inter saturation bug? =====\n", "dequant_mpeg_inter", quant_matrix_default_inter,
     quant_matrix_load_inter,
     [](int16_t *o, const int16_t *i, const QuantMatrixSet *s) { dequant_mpeg_inter(o, i, 31, s); }},
};

// Test -2: its own two settings, the plain one and MMX.
const CpuEntry kDiscrepancyCpus[] = {{"PLAINC", 0}, {"MMX   ", 1}, {nullptr, 0}};
// Leaves out the null terminator. It sizes the rows of sums and bounds the loops, so it must grow
// with the table above.
constexpr int kDiscrepancyCpuCount = 2;

struct DiscrepancyPass {
    // Printed with four integers: weight, quantiser, then the sums of two neighbouring settings.
    // Each format must keep that order.
    const char *format;
    void (*load)(QuantMatrixSet *, const uint8_t *);
    void (*call)(int16_t *out, const int16_t *in, uint32_t quant, const QuantMatrixSet *set);
};

const DiscrepancyPass kDiscrepancyPasses[] = {
    {"Discrepancy Inter: qm=%d, q=%d  -> %d/%d !\n", quant_matrix_load_inter,
     [](int16_t *o, const int16_t *i, uint32_t q, const QuantMatrixSet *s) { quant_mpeg_inter(o, i, q, s); }},
    {"Discrepancy Intra: qm=%d, q=%d  -> %d/%d!\n", quant_matrix_load_intra,
     [](int16_t *o, const int16_t *i, uint32_t q, const QuantMatrixSet *s) { quant_mpeg_intra(o, i, q, q, s); }},
};

} // namespace

// Neither the transforms nor the dequantisers below are followed by
// clear_mmx_state: the dumps print integers only.
void check_dct_roundtrip_diffs() {
    alignas(16) int16_t s[64], d[64];
    std::printf("\n =====  fdct/idct precision diffs =====\n");
    for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
        if (!init_library_for_cpu(cpu)) continue;
        // Samples lie in 0 to 127, because the mask also folds negative values: i = 8 gives 56 -
        // 64 = -8, which becomes 120.
        for (int i = 0; i < 64; ++i) s[i] = int16_t((7 * i - i * i) & 0x7F);
        // Both transforms work in place, so they run on a copy and s remains as the reference for
        // the differences.
        std::memcpy(d, s, sizeof d);
        fdct(d);
        idct(d);
        std::printf(" fdct+idct diffs with CPU=%s: \n", cpu->name);
        for (int r = 0; r < 8; ++r) {
            for (int j = 0; j < 8; ++j) std::printf(" %d ", d[8 * r + j] - s[8 * r + j]);
            std::printf("\n");
        }
        std::printf("\n");
    }
}

void check_dequant_saturation() {
    alignas(16) int16_t in[64], out[64];
    alignas(64) QuantMatrixSet set;
    // Small levels from -32 to 31, one per position. The results are printed with no verdict, so
    // the lines of the different settings have to be compared by the reader.
    for (int i = 0; i < 64; ++i) in[i] = int16_t(i - 32);
    for (const SaturationDump &d : kSaturationDumps) {
        std::printf("%s", d.header);
        for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
            if (!init_library_for_cpu(cpu)) continue;
            d.load(&set, d.weights());
            d.call(out, in, &set);
            std::printf("%s with CPU=%s:  ", d.label, cpu->name);
            std::printf("  Out[]= ");
            for (int16_t v : out) std::printf("[%d]", v);
            std::printf("\n");
        }
    }
}

void check_mpeg_quant_discrepancy() {
    alignas(16) int16_t in[64], out[64];
    alignas(64) QuantMatrixSet set;
    std::printf("\n =====  test MPEG4-quantize bug =====\n");
    // Spreads the input in steps of 64 from -2048 at i = 0 to 1984 at i = 63.
    for (int i = 0; i < 64; ++i) in[i] = int16_t(64 * i - 2048);
    for (const DiscrepancyPass &pass : kDiscrepancyPasses)
        for (int w = 1; w <= 255; ++w) {
            uint8_t weights[64];
            std::memset(weights, w, sizeof weights);
            pass.load(&set, weights);
            // One row per setting, indexed directly by quantiser, so column 0 stays unused. The
            // array is rebuilt for each weight.
            uint16_t sums[kDiscrepancyCpuCount][32] = {};
            for (int k = 0; k < kDiscrepancyCpuCount; ++k) {
                // A setting the machine lacks repeats the row before it.
                if (!init_library_for_cpu(&kDiscrepancyCpus[k])) {
                    if (k > 0) std::memcpy(sums[k], sums[k - 1], sizeof sums[k]);
                    continue;
                }
                for (uint32_t q = 1; q <= 31; ++q) {
                    clear_mmx_state();
                    pass.call(out, in, q, &set);
                    clear_mmx_state();
                    uint16_t sum = 0;
                    // Mixing in the index makes the sum depend on position: outputs 1, 0 in the
                    // first two places add 1 + 1 = 2, while 0, 1 add 0 + 0 = 0. The sum wraps at
                    // 16 bits, so different sums prove different outputs, but equal sums do not
                    // prove equal ones.
                    for (int i = 0; i < 64; ++i) sum = uint16_t(sum + (i ^ uint16_t(out[i])));
                    sums[k][q] = sum;
                }
            }
            // Compares each setting with the next one. A row copied for a setting that failed to
            // initialise equals its neighbour and so prints nothing.
            for (int q = 1; q <= 31; ++q)
                for (int k = 0; k + 1 < kDiscrepancyCpuCount; ++k)
                    if (sums[k][q] != sums[k + 1][q]) std::printf(pass.format, w, q, sums[k][q], sums[k + 1][q]);
        }
}

} // namespace qelt::bench
