// qelt_encode: encodes a planar 4:2:0 file with the library and measures
// the result.
//
//   qelt_encode INPUT.yuv WIDTH HEIGHT [-q QUANT] [-s SET] [-n FRAMES] [-o OUT.m4v]
//
// Prints the stream's bytes, the mean luma PSNR of the library's decoder
// output against the source and the processor seconds of the encoding.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
};

const FlagSet *find_set(const char *name) {
    for (const FlagSet &s : kFlagSets)
        if (!std::strcmp(s.name, name)) return &s;
    return nullptr;
}

int usage() {
    std::fprintf(stderr, "usage: qelt_encode INPUT.yuv WIDTH HEIGHT [-q QUANT] [-s SET] [-n FRAMES] [-o OUT]\nsets:");
    for (const FlagSet &s : kFlagSets)
        std::fprintf(stderr, " %s", s.name);
    std::fprintf(stderr, "\n");
    return 2;
}

double processor_seconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

std::vector<uint8_t> read_file(const char *path) {
    std::vector<uint8_t> data;
    if (FILE *f = std::fopen(path, "rb")) {
        uint8_t buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            data.insert(data.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return data;
}

double luma_psnr(const uint8_t *a, const uint8_t *b, size_t samples) {
    double sum = 0;
    for (size_t i = 0; i < samples; ++i)
        sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return sum == 0 ? 99.99 : 10 * std::log10(255.0 * 255.0 * double(samples) / sum);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) return usage();
    const char *input = argv[1];
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    int quantiser = 4, frames = -1;
    const FlagSet *set = &kFlagSets[0];
    const char *output = nullptr;
    for (int i = 4; i < argc; ++i) {
        if (i + 1 >= argc) return usage();
        const char *value = argv[++i];
        if (!std::strcmp(argv[i - 1], "-q")) quantiser = std::atoi(value);
        else if (!std::strcmp(argv[i - 1], "-n")) frames = std::atoi(value);
        else if (!std::strcmp(argv[i - 1], "-o")) output = value;
        else if (!std::strcmp(argv[i - 1], "-s")) {
            if (!(set = find_set(value))) return usage();
        } else
            return usage();
    }
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1) || quantiser < 1 || quantiser > 31) return usage();
    const std::vector<uint8_t> source = read_file(input);
    const size_t frame_size = size_t(width) * height * 3 / 2;
    const int available = int(source.size() / frame_size);
    if (frames < 0 || frames > available) frames = available;
    if (frames == 0) {
        std::fprintf(stderr, "qelt_encode: no picture of %dx%d in %s\n", width, height, input);
        return 1;
    }

    GlobalInitParams init{API_VERSION, 0, 0};
    codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr);
    EncoderCreateParams create{};
    create.version = API_VERSION;
    create.width = width;
    create.height = height;
    create.frame_duration = 1;
    create.time_resolution = 25;
    create.max_bvop_run = set->max_bvop_run;
    create.bvop_quant_scale = 150;
    create.bvop_quant_offset = 100;
    if (codec_encoder(nullptr, ENCODER_OP_CREATE, &create, nullptr) < 0) {
        std::fprintf(stderr, "qelt_encode: the encoder cannot be created\n");
        return 1;
    }
    std::vector<uint8_t> stream, buffer(2 * size_t(QELT_MAX_FRAME_BYTES(width, height, 1)));
    const double start = processor_seconds();
    for (int i = 0;; ++i) {
        EncoderFrameParams frame{};
        frame.version = API_VERSION;
        frame.layer_flags = set->layer_flags;
        frame.picture_flags = set->picture_flags;
        frame.search_flags = set->search_flags;
        frame.quantiser = quantiser;
        frame.output = buffer.data();
        frame.source_picture.format = PIXFMT_NONE;
        if (i < frames) {
            frame.source_picture.format = PIXFMT_I420;
            frame.source_picture.planes[0] = const_cast<uint8_t *>(source.data() + size_t(i) * frame_size);
            frame.source_picture.strides[0] = width;
        }
        const int result = codec_encoder(create.instance, ENCODER_OP_ENCODE, &frame, nullptr);
        if (result == RESULT_NO_MORE_OUTPUT) break;
        if (result < 0) {
            std::fprintf(stderr, "qelt_encode: encoding failed (%d)\n", result);
            return 1;
        }
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + result);
    }
    const double seconds = processor_seconds() - start;
    codec_encoder(create.instance, ENCODER_OP_DESTROY, nullptr, nullptr);

    if (output) {
        FILE *f = std::fopen(output, "wb");
        if (!f || std::fwrite(stream.data(), 1, stream.size(), f) != stream.size()) {
            std::fprintf(stderr, "qelt_encode: cannot write %s\n", output);
            return 1;
        }
        std::fclose(f);
    }
    std::vector<std::vector<uint8_t>> decoded;
    qelt::test::decode_whole_stream(stream, width, height, 0,
                                    [&](const std::vector<uint8_t> &picture, const DecoderStats &) {
                                        decoded.push_back(picture);
                                    });
    if (int(decoded.size()) != frames) {
        std::fprintf(stderr, "qelt_encode: %zu pictures decoded of %d\n", decoded.size(), frames);
        return 1;
    }
    double psnr = 0;
    for (int i = 0; i < frames; ++i)
        psnr += luma_psnr(decoded[size_t(i)].data(), source.data() + size_t(i) * frame_size, size_t(width) * height);
    std::printf("%s q %d: %zu bytes, %.2f dB luma PSNR, %.2f s\n", set->name, quantiser, stream.size(), psnr / frames,
                seconds);
    return 0;
}
