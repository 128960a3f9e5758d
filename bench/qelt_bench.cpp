// The benchmark and conformance driver.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench.h"

using namespace qelt::bench;

namespace {

// Tests of the default run, in their running order. A null entry is a test
// that is not built yet.
struct NumberedTest {
    int number;
    void (*run)();
};
// Numbers 7 to 9 are absent because those tests take arguments; main calls them separately, so a
// run without a test number leaves them out.
const NumberedTest kKernelTests[] = {
    {1, bench_dct_roundtrip},
    {2, bench_halfpel_interp},
    {3, bench_sad},
    {4, bench_transfers},
    {5, bench_quantisers},
    {6, bench_cbp},
    {10, bench_sse},
    {11, bench_log2bin},
    {12, bench_gcd},
    {13, check_shift_division},
    {17, bench_bit_reader},
};

// One argument set for bench_ieee1180, passed in this order.
struct Ieee1180Run {
    int min, max, sign;
};
// Three value ranges, each run with both signs; test 7 goes through all six in order.
const Ieee1180Run kIeee1180Runs[] = {
    {-256, 255, 1}, {-256, 255, -1}, {-5, 5, 1}, {-5, 5, -1}, {-300, 300, 1}, {-300, 300, -1},
};
void (*const ieee1180_run)(int, int, int) = bench_ieee1180;
void (*const fdct_saturation_run)(int, int) = bench_fdct_saturation;
void (*const decode_file_run)(const char *, int, int, uint32_t) = bench_decode_file;
// Two entries share -1, so that number runs both checks in table order. Main matches these by
// exact number, which keeps them out of the default run.
const NumberedTest kRegressionChecks[] = {
    {-1, check_dct_roundtrip_diffs},
    {-1, check_dequant_saturation},
    {-2, check_mpeg_quant_discrepancy},
};

const char kFirstNote[] = "\n\nNB: If a function isn't optimised for a specific set of intructions,\n"
                          "    a C function is used instead. So don't panic if some functions\n"
                          "    may appear to be slow.\n";
const char kSecondNote[] = "\nNB: MMX mpeg4 quantization is known to have very small errors (+/-1 magnitude)\n"
                           "    for 1 or 2 coefficients a block. This is mainly caused by the fact the unit\n"
                           "    test goes far behind the usual limits of real encoding. Please do not report\n"
                           "    this error to the developers.\n";

// Keeps the iteration counts inside int: bench_sse multiplies the speed by 100000, and 21474 *
// 100000 = 2147400000 still fits below 2147483647, while 21475 would overflow. Raising a
// benchmark's multiplier means lowering this limit.
constexpr int kMaxSpeed = 21474;

struct ForcedOption {
    const char *text;
    uint32_t flags;
};
// Bit 31 is set in every value, so even "-c", which has no other bit, stores a nonzero word.
// "-mmx" and "-altivec" share one value.
const ForcedOption kForcedOptions[] = {
    {"-c", 0x80000000u},      {"-mmx", 0x80000001u},    {"-mmxext", 0x80000003u}, {"-sse2", 0x8000000Bu},
    {"-3dnow", 0x80000010u},  {"-3dnowe", 0x80000030u}, {"-altivec", 0x80000001u},
};

[[noreturn]] void fatal_missing_argument(const char *option) {
    std::printf("missing argument after option '%s'\n", option);
    std::exit(-1);
}

// The decimal value of a leading number, as atoi reads it, saturated to int.
int decimal_value(const char *text) {
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    // strtol saturates to long only. Where long has 64 bits, a plain cast would wrap: 4294967305
    // would turn into 9 and select the decoder test.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

// "0x" followed by at least one hexadecimal digit.
bool scan_checksum(const char *text, uint32_t *value) {
    // The short-circuit matters for short strings: text[1] is read only after text[0] proved not
    // to be the terminator.
    if (text[0] != '0' || text[1] != 'x') return false;
    uint32_t v = 0;
    int digits = 0;
    for (const char *p = text + 2;; ++p, ++digits) {
        int d;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
        else break;
        // Each digit pushes the earlier ones up four bits: "0x1A" gives 1, then 26. Beyond eight
        // digits only the last eight remain.
        v = (v << 4) | uint32_t(d);
    }
    // Characters after the digits are ignored, but a bare "0x" fails and leaves *value untouched.
    if (digits == 0) return false;
    *value = v;
    return true;
}

// 1 to kMaxSpeed, digits only.
bool scan_speed(const char *text, int32_t *value) {
    if (!*text) return false;
    long v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // Checking after every digit also bounds the arithmetic: v is at most 21474 before the
        // next multiplication, so a digit string of any length cannot overflow.
        if (v > kMaxSpeed) return false;
    }
    if (v < 1) return false;
    *value = int32_t(v);
    return true;
}

} // namespace

// Reads the whole command line before running a test, so options also take effect when they follow
// the test number. Test 0, the initial value, stands for the default run.
int main(int argc, char **argv) {
    int test = 0;
    const char *stream_path = nullptr;
    int width = 0, height = 0;
    uint32_t checksum = 0;

    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!std::strcmp(arg, "-v")) {
            ++bench_verbose;
            continue;
        }
        if (!std::strcmp(arg, "-spd")) {
            // The option is the last argument here, so argv[argc - 1] is the option itself.
            if (i + 1 >= argc) fatal_missing_argument(argv[argc - 1]);
            ++i;
            if (!scan_speed(argv[i], &bench_speed)) {
                std::printf("invalid speed '%s' after option '-spd' (1 to %d)\n", argv[i], kMaxSpeed);
                std::exit(-1);
            }
            continue;
        }
        const ForcedOption *forced = nullptr;
        for (const ForcedOption &o : kForcedOptions)
            if (!std::strcmp(arg, o.text)) forced = &o;
        if (forced) {
            bench_forced_cpu_flags = forced->flags;
            continue;
        }
        // "-1" and "-2" look like options but are the numbers of the regression checks, so they
        // fall through to decimal_value.
        if (arg[0] == '-' && std::strcmp(arg, "-1") && std::strcmp(arg, "-2")) {
            std::printf("unrecognized option '%s'\n", arg);
            std::exit(-1);
        }
        test = decimal_value(arg);
        if (test == 9) {
            // The path, width and height occupy i + 1 to i + 3, so i + 3 must still be a valid
            // index.
            if (i + 3 >= argc) {
                std::printf("usage: %s %d bitstream width height (checksum)\n", argv[0], 9);
                std::exit(-1);
            }
            stream_path = argv[i + 1];
            width = decimal_value(argv[i + 2]);
            height = decimal_value(argv[i + 3]);
            i += 3;
            // The checksum is optional. A following argument that does not start with '-' is taken
            // as one and must parse; otherwise checksum stays 0 and the argument is handled as an
            // option by the loop.
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                ++i;
                if (!scan_checksum(argv[i], &checksum)) {
                    std::printf("can't read checksum value.\n");
                    std::exit(-1);
                }
            }
        }
    }

    // Table order is running order; a null entry is passed over even when its number is asked for.
    for (const NumberedTest &t : kKernelTests)
        if ((test == t.number || test == 0) && t.run) t.run();
    if (test == 7)
        for (const Ieee1180Run &r : kIeee1180Runs) ieee1180_run(r.min, r.max, r.sign);
    if (test == 8) fdct_saturation_run(-256, 255);
    if (stream_path) decode_file_run(stream_path, width, height, checksum);
    for (const NumberedTest &t : kRegressionChecks)
        if (test == t.number && t.run) t.run();
    if ((test >= 0 && test <= 6) || test == 10) std::printf("%s", kFirstNote);
    if (test == 0 || test == 5) std::printf("%s", kSecondNote);
    return 0;
}
