// Tests 7 and 8: the transforms against double-precision references, with
// per-coefficient error statistics and the IEEE 1180 limits of the inverse
// transforms (the slot's, then the accurate and the precise one).
#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench.h"
#include "kernels/dct/dct.h"

namespace qelt::bench {

namespace {

// Measures the forward and inverse DCT slots against double-precision references, once for each
// processor setting that the machine can run. A test first fills the shared cosine table that both
// references read, then for each setting clears its statistics, sends blocks through reference and
// slot side by side, and prints a report. The inverse transforms are fed the reference's forward
// output, not the slot's, so an error in the forward kernel cannot show up in their figures.
// Results are only printed; a failed limit does not stop the run.
constexpr int kIeeeLoops = 10000;

// Per-coefficient statistics over a number of blocks. 64-bit, so that no
// kernel, however wrong, can overflow them.
struct ErrorStats {
    // Signed, so it shows bias: errors of +1 and -1 cancel here but add 2 to the squared sum.
    int64_t err[64];     // sum of the signed errors
    int64_t sqr_err[64]; // sum of the squared errors
    int64_t max_err[64]; // largest absolute error
    int64_t count;       // blocks added
};

// Peak bounds apply to the worst of the 64 positions, overall bounds to the mean over all of them.
// The two mean-error bounds are compared by magnitude.
struct IeeeLimits {
    double peak_error, peak_mse, overall_mse, peak_me, overall_me;
};

// Over 10000 blocks, a peak MSE of 0.06 lets one position gather a squared error of about 600, and
// a peak mean error of 0.015 a signed sum of about 150 either way.
constexpr IeeeLimits IEEE1180_IDCT_LIMITS = {1.0, 0.06, 0.02, 0.015, 0.0015};

// C[k][n] at 8k + n.
double reference_dct_basis[64];

// Must run before either reference transform, which would otherwise multiply by zeros. The angle
// step is pi/8, and the factors sqrt(1/8) and 1/2 make the rows orthonormal, so the transposed
// table is the inverse. A flat block of value v gives a DC of 64 * v / 8 = 8v.
void init_reference_dct_basis() {
    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 8; ++n)
            reference_dct_basis[8 * k + n] =
                std::cos(k * 0.39269908169872414 * (n + 0.5)) * (k == 0 ? 0.3535533905932738 : 0.5);
}

double basis(int k, int n) { return reference_dct_basis[8 * k + n]; }

// out[r][j] = floor(sum over k of a(r, k) t[k][j] + 0.5) with
// t[r][j] = sum over k of in[r][k] b(k, j); every sum in ascending k.
template <class A, class B> void reference_transform(int16_t block[64], A a, B b) {
    // The first pass stays in double, so rounding happens once, at the end. It also lets the block
    // be overwritten in place, since the second pass reads only t.
    double t[64];
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 8; ++j) {
            double sum = 0;
            for (int k = 0; k < 8; ++k) sum += block[8 * r + k] * b(k, j);
            t[8 * r + j] = sum;
        }
    for (int r = 0; r < 8; ++r)
        for (int j = 0; j < 8; ++j) {
            double sum = 0;
            for (int k = 0; k < 8; ++k) sum += a(r, k) * t[8 * k + j];
            // Halves round upwards: 2.5 becomes 3 and -2.5 becomes -2. The narrowing keeps the low
            // 16 bits, so results must fit: a flat block of 4096 would have a DC of 32768, which
            // wraps to -32768.
            block[8 * r + j] = int16_t(int(std::floor(sum + 0.5)));
        }
}

void reference_fdct(int16_t block[64]) {
    reference_transform(block, [](int r, int k) { return basis(r, k); }, [](int k, int j) { return basis(j, k); });
}

void reference_idct(int16_t block[64]) {
    // Same two passes as the forward reference with the table's indices swapped, which is the
    // transpose and hence the inverse.
    reference_transform(block, [](int r, int k) { return basis(k, r); }, [](int k, int j) { return basis(k, j); });
}

void error_stats_reset(ErrorStats *s) { std::memset(s, 0, sizeof *s); }

void error_stats_add(ErrorStats *s, const int16_t tested[64], const int16_t reference[64]) {
    for (int i = 0; i < 64; ++i) {
        // The cast bounds d to -32768..32767, so d * d is at most 2^30 and fits an int before it
        // is widened.
        const int d = int16_t(tested[i] - reference[i]);
        s->err[i] += d;
        s->sqr_err[i] += d * d;
        s->max_err[i] = std::max<int64_t>(s->max_err[i], std::abs(d));
    }
    s->count += 1;
}

// A value equal to its limit passes, and a NaN fails because the comparison is then false.
const char *limit_verdict(double value, double limit) { return limit >= std::fabs(value) ? "ok" : "FAIL!"; }

void error_stats_report(const ErrorStats *s, const IeeeLimits *limits) {
    // The means divide by the block count, so at least one block must have been added.
    assert(s->count > 0);
    const double f = 1.0 / double(s->count);
    double pe = 0, pmse = 0, omse = 0, pme = 0, ome = 0;
    for (int i = 0; i < 64; ++i) {
        pe = std::max(pe, double(s->max_err[i]));
        pmse = std::max(pmse, f * double(s->sqr_err[i]));
        omse += f * double(s->sqr_err[i]);
        pme = std::max(pme, std::fabs(f * double(s->err[i])));
        // Summed with its sign, so positions biased in opposite directions cancel in the overall
        // mean error; the peak above takes magnitudes and does not let them.
        ome += f * double(s->err[i]);
    }
    omse /= 64;
    ome /= 64;
    std::printf("Peak error:   %4.4f\n", pe);
    std::printf("Peak MSE:     %4.4f\n", pmse);
    std::printf("Overall MSE:  %4.4f\n", omse);
    std::printf("Peak ME:      %4.4f\n", pme);
    std::printf("Overall ME:   %4.4f\n", ome);
    // The forward transform is reported without limits, as figures alone.
    if (!limits) return;
    std::printf("[PE<=%.4f %s]  ", limits->peak_error, limit_verdict(pe, limits->peak_error));
    std::printf("\n");
    std::printf("[PMSE<=%.4f %s]", limits->peak_mse, limit_verdict(pmse, limits->peak_mse));
    std::printf("[OMSE<=%.4f %s]", limits->overall_mse, limit_verdict(omse, limits->overall_mse));
    std::printf("\n");
    std::printf("[PME<=%.4f %s] ", limits->peak_me, limit_verdict(pme, limits->peak_me));
    std::printf("[OME<=%.4f %s] ", limits->overall_me, limit_verdict(ome, limits->overall_me));
    std::printf("\n");
}

// The three tables of the statistics; for a closer look at a transform.
[[maybe_unused]] void error_stats_print(const ErrorStats *s) {
    const double f = 1.0 / double(s->count);
    std::printf("\n== Max absolute values of errors ==\n");
    for (int i = 0; i < 64; ++i) std::printf("  %4" PRId64 "%s", s->max_err[i], i % 8 == 7 ? "\n" : "");
    std::printf("\n== Mean square errors ==\n");
    for (int i = 0; i < 64; ++i) std::printf(" %.3f%s", f * double(s->sqr_err[i]), i % 8 == 7 ? "\n" : "");
    std::printf("\n== Mean errors ==\n");
    for (int i = 0; i < 64; ++i) std::printf(" %.3f%s", f * double(s->err[i]), i % 8 == 7 ? "\n" : "");
    std::printf("\n");
}

void clamp_block(int16_t block[64], int lo, int hi) {
    for (int i = 0; i < 64; ++i) block[i] = int16_t(std::clamp<int>(block[i], lo, hi));
}

// The slot on the block, between clear_mmx_state calls.
void run_slot(void (*slot)(int16_t *), int16_t block[64]) {
    clear_mmx_state();
    slot(block);
    // MMX registers overlay the x87 stack, so state left by the kernel could spoil later
    // floating-point work on x87, such as the next reference transform.
    clear_mmx_state();
}

const char *zero_block_verdict(void (*slot)(int16_t *)) {
    // The comparison is exact: a single nonzero output among the 64 is reported as a failure.
    alignas(16) int16_t block[64] = {};
    run_slot(slot, block);
    return std::all_of(block, block + 64, [](int16_t v) { return v == 0; }) ? "yup." : "NOPE!";
}

// Transforms x by the reference into r and by the slot into t, both then
// clamped to lo..hi, and adds t against r.
void add_block(ErrorStats *s, const int16_t x[64], void (*reference)(int16_t *), void (*slot)(int16_t *), int lo,
               int hi, int16_t r[64]) {
    alignas(16) int16_t t[64];
    std::memcpy(r, x, 64 * sizeof *r);
    reference(r);
    // Clamping both sides hides differences beyond the range: with -256..255, a reference of 300
    // against a slot result of 255 counts as no error.
    clamp_block(r, lo, hi);
    std::memcpy(t, x, sizeof t);
    run_slot(slot, t);
    clamp_block(t, lo, hi);
    error_stats_add(s, t, r);
}

// The forward transform, unclamped.
void add_fdct_block(ErrorStats *s, const int16_t x[64]) {
    alignas(16) int16_t r[64];
    // The full 16-bit range makes the clamp a no-op, so overflow or early saturation in the kernel
    // stays visible. The reference result in r is dropped.
    add_block(s, x, reference_fdct, fdct, INT16_MIN, INT16_MAX, r);
}

} // namespace

void bench_ieee1180(int min, int max, int sign) {
    init_reference_dct_basis();
    for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
        if (!init_library_for_cpu(cpu)) continue;
        std::printf("\n===== IEEE test for %s ==== (Min=%d Max=%d Sign=%d Loops=%d)\n", cpu->name, min, max, sign,
                    kIeeeLoops);
        ErrorStats forward, inverse, accurate, precise;
        error_stats_reset(&forward);
        error_stats_reset(&inverse);
        error_stats_reset(&accurate);
        error_stats_reset(&precise);
        // Reseeded for each setting, so that all of them see the same blocks and their reports can
        // be compared.
        ieee_set_seed(1);
        for (int n = 0; n < kIeeeLoops; ++n) {
            alignas(16) int16_t x[64], rf[64], ri[64];
            for (int i = 0; i < 64; ++i) x[i] = int16_t(ieee_random_range(min, max) * sign);
            // rf comes back as the reference's coefficients clamped to 12 bits, and is the common
            // input of the three inverse tests below. add_block works on copies, so rf survives
            // all three; ri is merely overwritten.
            add_block(&forward, x, reference_fdct, fdct, -2048, 2047, rf);
            add_block(&inverse, rf, reference_idct, idct, -256, 255, ri);
            add_block(&accurate, rf, reference_idct, idct_accurate, -256, 255, ri);
            add_block(&precise, rf, reference_idct, idct_precise, -256, 255, ri);
        }
        std::printf("\n  -- FDCT report --\n");
        error_stats_report(&forward, nullptr);
        std::printf("FDCT(0) == 0 ?  %s\n", zero_block_verdict(fdct));
        std::printf("\n  -- IDCT report --\n");
        error_stats_report(&inverse, &IEEE1180_IDCT_LIMITS);
        std::printf("IDCT(0) == 0 ?  %s\n", zero_block_verdict(idct));
        std::printf("\n  -- accurate IDCT report --\n");
        error_stats_report(&accurate, &IEEE1180_IDCT_LIMITS);
        std::printf("accurate IDCT(0) == 0 ?  %s\n", zero_block_verdict(idct_accurate));
        std::printf("\n  -- precise IDCT report --\n");
        error_stats_report(&precise, &IEEE1180_IDCT_LIMITS);
        std::printf("precise IDCT(0) == 0 ?  %s\n", zero_block_verdict(idct_precise));
    }
}

void bench_fdct_saturation(int min, int max) {
    init_reference_dct_basis();
    for (const CpuEntry *cpu = bench_cpu_list; cpu->name; ++cpu) {
        if (!init_library_for_cpu(cpu)) continue;
        std::printf("\n===== IEEE test for %s Min=%d Max=%d =====\n", cpu->name, min, max);
        ErrorStats stats;
        error_stats_reset(&stats);
        alignas(16) int16_t x[64];
        for (int value : {max, min}) {
            // The value sits on the main diagonal alone, with zeros elsewhere.
            for (int i = 0; i < 64; ++i) x[i] = int16_t(i / 8 == i % 8 ? value : 0);
            add_fdct_block(&stats, x);
        }
        for (int j = 0; j < 4; ++j)
            for (int n = 0; n < 2500; ++n) {
                // A larger j turns more draws into min: at j = 0 no draw from 0 up is below it, so
                // the block is flat at max, while at j = 3 the draws 0, 1 and 2 give min. With the
                // two diagonal blocks this makes 10002 blocks per setting.
                for (int i = 0; i < 64; ++i) x[i] = int16_t(ieee_random_range(0, 4) < j ? min : max);
                add_fdct_block(&stats, x);
            }
        std::printf("\n  -- FDCT saturation report --\n");
        error_stats_report(&stats, nullptr);
    }
}

} // namespace qelt::bench
