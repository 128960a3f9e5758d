// qelt_encode: encodes a planar 4:2:0 file with the library and measures
// the result.
//
//   qelt_encode INPUT.yuv WIDTH HEIGHT [-q QUANT] [-s SET] [-n FRAMES] [-r RUNS] [-o OUT.m4v]
//               [-l LAYER] [-p PICTURE] [-f SEARCH] [-b BFRAMES] [-t STREAM]
//
// Prints the stream's bytes, the mean luma PSNR of the library's decoder
// output against the source and the processor seconds of the encoding
// alone (the encoder's create, frames and destroy; not the reading of the
// file nor the decoding), the least of RUNS encodings. Pictures are read
// one at a time, so that the process holds little more than the encoder. -l, -p and -f replace the
// set's layer, picture and search flags (numbers, 0x for hexadecimal), -b
// its most consecutive B-frames; -t gives the stream flags (none by
// default; 0x40, STREAM_FLAG_SETTING_IDCT, writes the earlier builds' kind
// of stream).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ctime>
#include <time.h>
#include <string>
#include <vector>

#include "qelt.h"
#include "support/decode_loop.h"

namespace {

// The named encoder settings.
struct FlagSet {
    const char *name;
    uint32_t layer_flags, picture_flags, search_flags;
    int max_bvop_run;
};

// Rate-distortion refinements of the search, which take effect only with
// the rate-distortion decision.
constexpr uint32_t kRdSearch = SEARCH_RD_HALF_REFINE_16 | SEARCH_RD_HALF_REFINE_8 | SEARCH_RD_QUARTER_REFINE_16 |
                               SEARCH_RD_QUARTER_REFINE_8 | SEARCH_RD_CHECK_PREDICTOR;
constexpr uint32_t kAllPicture = PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FOUR_VECTORS | PICTURE_FLAG_TRELLIS;
constexpr uint32_t kAllSearch = SEARCH_HALF_REFINE_16 | SEARCH_HALF_REFINE_8 | SEARCH_QUARTER_REFINE_16 |
                                SEARCH_QUARTER_REFINE_8 | SEARCH_CHROMA_P | kRdSearch;
// fast: one half-sample vector per macroblock from the diamond search with
// its extended starts; best: everything that pays (README, "The encoding
// program").
constexpr uint32_t kFastPicture = PICTURE_FLAG_HALF_PEL;
constexpr uint32_t kFastSearch = SEARCH_HALF_REFINE_16 | SEARCH_EXTENDED_16;
constexpr uint32_t kBestLayer = LAYER_FLAG_QUARTER_PEL | LAYER_FLAG_GMC;
constexpr uint32_t kBestPicture = PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FOUR_VECTORS | PICTURE_FLAG_TRELLIS |
                                  PICTURE_FLAG_ACPRED_BY_BITS | PICTURE_FLAG_RD_DECISION | PICTURE_FLAG_RD_BVOP;
constexpr uint32_t kBestSearch = SEARCH_HALF_REFINE_16 | SEARCH_HALF_REFINE_8 | SEARCH_QUARTER_REFINE_16 |
                                 SEARCH_QUARTER_REFINE_8 | SEARCH_EXTENDED_16 | SEARCH_CHROMA_P | SEARCH_CHROMA_B |
                                 SEARCH_GME_REFINE | kRdSearch;

const FlagSet kFlagSets[] = {
    {"default", 0, PICTURE_FLAG_HALF_PEL, SEARCH_HALF_REFINE_16, 0},
    {"plain", 0, 0, 0, 0},
    {"bframes", 0, PICTURE_FLAG_HALF_PEL, SEARCH_HALF_REFINE_16, 2},
    // The default and the B-frames with the rate-distortion decisions.
    {"rd", 0, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_RD_DECISION, SEARCH_HALF_REFINE_16 | kRdSearch, 0},
    {"rd_gated", 0, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_RD_DECISION_GATED, SEARCH_HALF_REFINE_16 | kRdSearch, 0},
    {"bframes_rd", 0, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_RD_BVOP, SEARCH_HALF_REFINE_16, 2},
    // Quarter samples, four vectors, trellis, chroma in the search and
    // B-frames, without and with the rate-distortion decisions.
    {"all", LAYER_FLAG_QUARTER_PEL, kAllPicture, kAllSearch, 2},
    {"all_rd", LAYER_FLAG_QUARTER_PEL, kAllPicture | PICTURE_FLAG_RD_DECISION, kAllSearch, 2},
    {"all_rd_gated", LAYER_FLAG_QUARTER_PEL, kAllPicture | PICTURE_FLAG_RD_DECISION_GATED, kAllSearch, 2},
    {"all_rd_bvop", LAYER_FLAG_QUARTER_PEL, kAllPicture | PICTURE_FLAG_RD_DECISION | PICTURE_FLAG_RD_BVOP, kAllSearch,
     2},
    {"fast", 0, kFastPicture, kFastSearch, 0},
    {"best", kBestLayer, kBestPicture, kBestSearch, 2},
};

const FlagSet *find_set(const char *name) {
    for (const FlagSet &s : kFlagSets)
        if (!std::strcmp(s.name, name)) return &s;
    return nullptr;
}

int usage() {
    std::fprintf(stderr, "usage: qelt_encode INPUT.yuv WIDTH HEIGHT [-q QUANT] [-s SET] [-n FRAMES] [-r RUNS] "
                         "[-o OUT] [-l LAYER] [-p PICTURE] [-f SEARCH] [-b BFRAMES] [-t STREAM]\nsets:");
    for (const FlagSet &s : kFlagSets)
        std::fprintf(stderr, " %s", s.name);
    std::fprintf(stderr, "\n");
    return 2;
}

// Processor time of the process, user and system.
double processor_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The planar 4:2:0 pictures of a file, read one at a time.
class Source {
public:
    Source(const char *path, int width, int height)
        : file_(std::fopen(path, "rb")), frame_size_(size_t(width) * height * 3 / 2), picture_(frame_size_) {
        if (file_ && std::fseek(file_, 0, SEEK_END) == 0) {
            const long size = std::ftell(file_);
            frames_ = size > 0 ? int(size_t(size) / frame_size_) : 0;
        }
    }
    ~Source() {
        if (file_) std::fclose(file_);
    }
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    int frames() const { return frames_; }
    // Picture i, or null when it cannot be read.
    const uint8_t *picture(int i) {
        if (std::fseek(file_, long(size_t(i) * frame_size_), SEEK_SET) != 0 ||
            std::fread(picture_.data(), 1, frame_size_, file_) != frame_size_)
            return nullptr;
        return picture_.data();
    }

private:
    FILE *file_;
    size_t frame_size_;
    std::vector<uint8_t> picture_;
    int frames_ = 0;
};

double luma_psnr(const uint8_t *a, const uint8_t *b, size_t samples) {
    double sum = 0;
    for (size_t i = 0; i < samples; ++i)
        sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return sum == 0 ? 99.99 : 10 * std::log10(255.0 * 255.0 * double(samples) / sum);
}

bool parse_number(const char *text, uint32_t *value) {
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (!*text || *end || v > UINT32_MAX) return false;
    *value = uint32_t(v);
    return true;
}

// One whole encoding of the first frames of source into stream, adding the
// processor seconds of the encoder's calls to *seconds; false on a failure
// (reported).
bool encode(Source &source, int width, int height, int frames, int quantiser, const FlagSet &set,
            uint32_t stream_flags, std::vector<uint8_t> *stream, double *seconds) {
    EncoderCreateParams create{};
    create.version = API_VERSION;
    create.width = width;
    create.height = height;
    create.frame_duration = 1;
    create.time_resolution = 25;
    create.max_bvop_run = set.max_bvop_run;
    create.stream_flags = stream_flags;
    create.bvop_quant_scale = 150;
    create.bvop_quant_offset = 100;
    const auto timed = [&](void *instance, int op, void *record) {
        const double start = processor_seconds();
        const int result = codec_encoder(instance, op, record, nullptr);
        *seconds += processor_seconds() - start;
        return result;
    };
    if (timed(nullptr, ENCODER_OP_CREATE, &create) < 0) {
        std::fprintf(stderr, "qelt_encode: the encoder cannot be created\n");
        return false;
    }
    stream->clear();
    // Left uninitialised: only what the encoder writes is touched. Not
    // packed, so one frame's bound is enough.
    const size_t bound = size_t(QELT_MAX_FRAME_BYTES(width, height, 1));
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[bound]);
    bool ok = true;
    for (int i = 0;; ++i) {
        EncoderFrameParams frame{};
        frame.version = API_VERSION;
        frame.layer_flags = set.layer_flags;
        frame.picture_flags = set.picture_flags;
        frame.search_flags = set.search_flags;
        frame.quantiser = quantiser;
        frame.output = buffer.get();
        frame.source_picture.format = PIXFMT_NONE;
        if (i < frames) {
            const uint8_t *picture = source.picture(i);
            if (!picture) {
                std::fprintf(stderr, "qelt_encode: picture %d cannot be read\n", i);
                ok = false;
                break;
            }
            frame.source_picture.format = PIXFMT_I420;
            frame.source_picture.planes[0] = const_cast<uint8_t *>(picture);
            frame.source_picture.strides[0] = width;
        }
        const int result = timed(create.instance, ENCODER_OP_ENCODE, &frame);
        if (result == RESULT_NO_MORE_OUTPUT) break;
        if (result < 0) {
            std::fprintf(stderr, "qelt_encode: encoding failed (%d)\n", result);
            ok = false;
            break;
        }
        stream->insert(stream->end(), buffer.get(), buffer.get() + result);
    }
    timed(create.instance, ENCODER_OP_DESTROY, nullptr);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) return usage();
    const char *input = argv[1];
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    int quantiser = 4, frames = -1, runs = 1;
    uint32_t stream_flags = 0;
    FlagSet set = kFlagSets[0];
    const char *output = nullptr;
    // The set first, so that the overrides apply to it wherever they stand.
    for (int i = 4; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "-s")) {
            const FlagSet *named = find_set(argv[i + 1]);
            if (!named) return usage();
            set = *named;
        }
    for (int i = 4; i < argc; ++i) {
        if (i + 1 >= argc) return usage();
        const char *option = argv[i], *value = argv[++i];
        uint32_t number = 0;
        if (!std::strcmp(option, "-q")) quantiser = std::atoi(value);
        else if (!std::strcmp(option, "-n")) frames = std::atoi(value);
        else if (!std::strcmp(option, "-r")) runs = std::atoi(value);
        else if (!std::strcmp(option, "-o")) output = value;
        else if (!std::strcmp(option, "-s")) continue;
        else if (!parse_number(value, &number)) return usage();
        else if (!std::strcmp(option, "-l")) set.layer_flags = number;
        else if (!std::strcmp(option, "-p")) set.picture_flags = number;
        else if (!std::strcmp(option, "-f")) set.search_flags = number;
        else if (!std::strcmp(option, "-b") && number <= 16) set.max_bvop_run = int(number);
        else if (!std::strcmp(option, "-t")) stream_flags = number;
        else return usage();
    }
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1) || quantiser < 1 || quantiser > 31 || runs < 1)
        return usage();
    Source source(input, width, height);
    if (frames < 0 || frames > source.frames()) frames = source.frames();
    if (frames == 0) {
        std::fprintf(stderr, "qelt_encode: no picture of %dx%d in %s\n", width, height, input);
        return 1;
    }

    GlobalInitParams init{API_VERSION, 0, 0};
    codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr);
    std::vector<uint8_t> stream, again;
    double seconds = 0;
    for (int run = 0; run < runs; ++run) {
        double taken = 0;
        if (!encode(source, width, height, frames, quantiser, set, stream_flags, run ? &again : &stream, &taken))
            return 1;
        seconds = run ? std::min(seconds, taken) : taken;
        if (run && again != stream) {
            std::fprintf(stderr, "qelt_encode: run %d wrote other bytes than the first\n", run + 1);
            return 1;
        }
    }
    again = {};

    if (output) {
        FILE *f = std::fopen(output, "wb");
        if (!f || std::fwrite(stream.data(), 1, stream.size(), f) != stream.size()) {
            std::fprintf(stderr, "qelt_encode: cannot write %s\n", output);
            return 1;
        }
        std::fclose(f);
    }
    // Each decoded picture against its source as it comes.
    int decoded = 0;
    double psnr = 0;
    bool readable = true;
    const size_t luma = size_t(width) * height;
    qelt::test::decode_whole_stream(stream, width, height, 0,
                                    [&](const std::vector<uint8_t> &picture, const DecoderStats &) {
                                        const uint8_t *original = decoded < frames ? source.picture(decoded) : nullptr;
                                        if (original) psnr += luma_psnr(picture.data(), original, luma);
                                        else readable = false;
                                        ++decoded;
                                    });
    if (decoded != frames || !readable) {
        std::fprintf(stderr, "qelt_encode: %d pictures decoded of %d\n", decoded, frames);
        return 1;
    }
    std::printf("%s q %d: %zu bytes, %.2f dB luma PSNR, %.3f s\n", set.name, quantiser, stream.size(), psnr / frames,
                seconds);
    return 0;
}
