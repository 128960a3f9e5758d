// qelt_encode: encodes a raw planar 4:2:0 file into a raw MPEG-4 Visual
// stream with one of the encoder's named sets of flags.
//
//   qelt_encode INPUT.yuv WIDTH HEIGHT [-o OUT.m4v] [-s SET] [-q QUANT] [-n FRAMES] [-psnr]
//               [-l LAYER] [-p PICTURE] [-f SEARCH] [-b BFRAMES] [-t STREAM] [-r RUNS]
//
// Prints one line: the set, the quantiser, the frames, the stream's bytes,
// with -psnr the mean luma PSNR of the library's decoding of the stream
// against the input, and the processor seconds of the encoding alone (the
// encoder's create, frames and destroy; not the reading of the file, the
// writing of the stream nor the decoding), the least of RUNS encodings,
// which must write the same bytes. Pictures are read one at a time and the
// stream goes out as it comes, so that the process holds little more than
// the encoder; on a terminal, a long encode shows its progress on standard
// error. Uses the library's public header alone.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qelt.h"

namespace {

// The named settings: the two measured sets of the header, then the
// reference sets that the measurements and tests compare with.
struct FlagSet {
    const char *name;
    uint32_t layer_flags, picture_flags, search_flags;
    int max_bvop_run, bvop_quant_scale, bvop_quant_offset;
};

// The reference sets' B-frame quantisers: 150 % of the mean plus one.
constexpr int kScale = 150, kOffset = 100;
// Rate-distortion refinements of the search, which take effect only with
// the rate-distortion decision.
constexpr uint32_t kRdSearch = SEARCH_RD_HALF_REFINE_16 | SEARCH_RD_HALF_REFINE_8 | SEARCH_RD_QUARTER_REFINE_16 |
                               SEARCH_RD_QUARTER_REFINE_8 | SEARCH_RD_CHECK_PREDICTOR;
constexpr uint32_t kAllPicture = PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_FOUR_VECTORS | PICTURE_FLAG_TRELLIS;
constexpr uint32_t kAllSearch = SEARCH_HALF_REFINE_16 | SEARCH_HALF_REFINE_8 | SEARCH_QUARTER_REFINE_16 |
                                SEARCH_QUARTER_REFINE_8 | SEARCH_CHROMA_P | kRdSearch;

const FlagSet kFlagSets[] = {
    {"fast", ENCODER_FAST_LAYER_FLAGS, ENCODER_FAST_PICTURE_FLAGS, ENCODER_FAST_SEARCH_FLAGS,
     ENCODER_FAST_MAX_BVOP_RUN, ENCODER_FAST_BVOP_QUANT_SCALE, ENCODER_FAST_BVOP_QUANT_OFFSET},
    {"best", ENCODER_BEST_LAYER_FLAGS, ENCODER_BEST_PICTURE_FLAGS, ENCODER_BEST_SEARCH_FLAGS,
     ENCODER_BEST_MAX_BVOP_RUN, ENCODER_BEST_BVOP_QUANT_SCALE, ENCODER_BEST_BVOP_QUANT_OFFSET},
    {"default", 0, PICTURE_FLAG_HALF_PEL, SEARCH_HALF_REFINE_16, 0, kScale, kOffset},
    {"plain", 0, 0, 0, 0, kScale, kOffset},
    {"bframes", 0, PICTURE_FLAG_HALF_PEL, SEARCH_HALF_REFINE_16, 2, kScale, kOffset},
    // The default and the B-frames with the rate-distortion decisions.
    {"rd", 0, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_RD_DECISION, SEARCH_HALF_REFINE_16 | kRdSearch, 0, kScale, kOffset},
    {"rd_gated", 0, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_RD_DECISION_GATED, SEARCH_HALF_REFINE_16 | kRdSearch, 0,
     kScale, kOffset},
    {"bframes_rd", 0, PICTURE_FLAG_HALF_PEL | PICTURE_FLAG_RD_BVOP, SEARCH_HALF_REFINE_16, 2, kScale, kOffset},
    // Quarter samples, four vectors, trellis, chroma in the search and
    // B-frames, without and with the rate-distortion decisions.
    {"all", LAYER_FLAG_QUARTER_PEL, kAllPicture, kAllSearch, 2, kScale, kOffset},
    {"all_rd", LAYER_FLAG_QUARTER_PEL, kAllPicture | PICTURE_FLAG_RD_DECISION, kAllSearch, 2, kScale, kOffset},
    {"all_rd_gated", LAYER_FLAG_QUARTER_PEL, kAllPicture | PICTURE_FLAG_RD_DECISION_GATED, kAllSearch, 2, kScale,
     kOffset},
    {"all_rd_bvop", LAYER_FLAG_QUARTER_PEL, kAllPicture | PICTURE_FLAG_RD_DECISION | PICTURE_FLAG_RD_BVOP, kAllSearch,
     2, kScale, kOffset},
};

const FlagSet *find_set(const char *name) {
    for (const FlagSet &s : kFlagSets)
        if (!std::strcmp(s.name, name)) return &s;
    return nullptr;
}

// One line on standard error; false.
[[gnu::format(printf, 1, 2)]] bool fail(const char *format, ...) {
    std::fputs("qelt_encode: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    return false;
}

// The names of the sets from kFlagSets[first] on, between spaces.
std::string set_names(size_t first = 0) {
    std::string names;
    for (size_t i = first; i < std::size(kFlagSets); ++i)
        names += std::string(names.empty() ? "" : " ") + kFlagSets[i].name;
    return names;
}

void usage(FILE *to) {
    std::fprintf(to,
                 "usage: qelt_encode INPUT.yuv WIDTH HEIGHT [options]\n"
                 "Encodes a raw planar 4:2:0 file (the Y, U and V planes of each picture in turn) into a raw\n"
                 "MPEG-4 Visual stream of 25 pictures a second with an intra frame every 250.\n"
                 "  -o OUT.m4v  write the stream to OUT.m4v\n"
                 "  -s SET      the flags: fast (the default) or best; or a reference set:\n"
                 "              %s\n"
                 "  -q QUANT    the quantiser, 1 to 31 (4)\n"
                 "  -n FRAMES   the first FRAMES pictures only\n"
                 "  -psnr       decode the stream and print its mean luma PSNR against the input\n"
                 "  -l N, -p N, -f N  replace the set's layer, picture or search flags (0x: hexadecimal)\n"
                 "  -b N        replace the set's most consecutive B-frames, 0 to 16\n"
                 "  -t N        the stream flags (0x40: the earlier builds' kind of stream)\n"
                 "  -r RUNS     encode RUNS times and print the least processor seconds\n",
                 set_names(2).c_str());
}

// A whole decimal number within [low, high]; flags may be hexadecimal (0x).
bool parse_number(const char *text, long long low, long long high, long long *value, bool flags = false) {
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, flags && !std::strncmp(text, "0x", 2) ? 16 : 10);
    if (!*text || *end || errno || v < low || v > high) return false;
    *value = v;
    return true;
}

struct Options {
    const char *input = nullptr, *output = nullptr;
    int width = 0, height = 0, quantiser = 4, frames = 0, runs = 1; // frames 0: all
    bool psnr = false;
    uint32_t stream_flags = 0;
    FlagSet set = kFlagSets[0];
};

// The options of one value; false after a message.
bool parse_value(char option, const char *value, Options *o, const char **set_name, std::optional<uint32_t> flags[3],
                 std::optional<int> *bframes) {
    long long n = 0;
    switch (option) {
    case 'o':
        o->output = value;
        return true;
    case 's':
        *set_name = value;
        return true;
    case 'q':
        if (!parse_number(value, 1, 31, &n)) return fail("the quantiser must be 1 to 31, not %s", value);
        o->quantiser = int(n);
        return true;
    case 'n':
    case 'r':
        if (!parse_number(value, 1, INT32_MAX, &n)) return fail("-%c needs a count from 1, not %s", option, value);
        (option == 'n' ? o->frames : o->runs) = int(n);
        return true;
    case 'b':
        if (!parse_number(value, 0, 16, &n)) return fail("-b must be 0 to 16, not %s", value);
        *bframes = int(n);
        return true;
    default: // l, p, f, t
        if (!parse_number(value, 0, UINT32_MAX, &n, true))
            return fail("-%c needs flags (a number), not %s", option, value);
        if (option == 't') o->stream_flags = uint32_t(n);
        else flags[option == 'l' ? 0 : option == 'p' ? 1 : 2] = uint32_t(n);
        return true;
    }
}

// The command line into options; false after a message.
bool parse_options(int argc, char **argv, Options *o) {
    const char *positional[3] = {};
    int positionals = 0;
    const char *set_name = nullptr;
    std::optional<uint32_t> flags[3]; // layer, picture, search
    std::optional<int> bframes;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' || !arg[1]) {
            if (positionals == 3) return fail("one input file, its width and its height: what is %s?", arg);
            positional[positionals++] = arg;
        } else if (!std::strcmp(arg, "-psnr")) {
            o->psnr = true;
        } else if (arg[2] || !std::strchr("osqnrbplft", arg[1])) {
            return fail("unknown option %s (qelt_encode -h lists them)", arg);
        } else if (i + 1 == argc) {
            return fail("%s needs a value", arg);
        } else if (!parse_value(arg[1], argv[++i], o, &set_name, flags, &bframes)) {
            return false;
        }
    }
    if (positionals < 3) return fail("an input file, its width and its height are needed (qelt_encode -h for help)");
    o->input = positional[0];
    long long w = 0, h = 0;
    if (!parse_number(positional[1], 2, 8190, &w) || !parse_number(positional[2], 2, 8190, &h) || (w & 1) || (h & 1))
        return fail("the width and height must be even numbers from 2 to 8190, not %s and %s", positional[1],
                    positional[2]);
    o->width = int(w);
    o->height = int(h);
    if (set_name) {
        const FlagSet *named = find_set(set_name);
        if (!named) return fail("no set named %s; the sets are %s", set_name, set_names().c_str());
        o->set = *named;
    }
    // The overrides apply to the set wherever they stand.
    if (flags[0]) o->set.layer_flags = *flags[0];
    if (flags[1]) o->set.picture_flags = *flags[1];
    if (flags[2]) o->set.search_flags = *flags[2];
    if (bframes) o->set.max_bvop_run = *bframes;
    return true;
}

// Processor time of the process, user and system.
double processor_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double wall_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The planar 4:2:0 pictures of a file, read one at a time.
class Source {
public:
    Source() = default;
    ~Source() {
        if (file_) std::fclose(file_);
    }
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    // false, after a message, when the file cannot be read or does not hold
    // a whole number of pictures of width x height.
    bool open(const char *path, int width, int height) {
        frame_size_ = size_t(width) * height * 3 / 2;
        struct stat st {};
        if (!(file_ = std::fopen(path, "rb")) || fstat(fileno(file_), &st) != 0)
            return fail("cannot read %s: %s", path, std::strerror(errno));
        if (!S_ISREG(st.st_mode)) return fail("%s is not a file", path);
        const unsigned long long size = (unsigned long long)st.st_size;
        if (size < frame_size_)
            return fail("%s holds %llu bytes, less than one %dx%d picture (%zu bytes)", path, size, width, height,
                         frame_size_);
        if (size % frame_size_)
            return fail("%s holds %llu bytes, not a whole number of %dx%d pictures (%zu bytes each)", path, size,
                         width, height, frame_size_);
        frames_ = int(std::min<unsigned long long>(size / frame_size_, INT32_MAX));
        device_ = st.st_dev;
        inode_ = st.st_ino;
        return true;
    }

    int frames() const { return frames_; }
    bool is(const struct stat &st) const { return st.st_dev == device_ && st.st_ino == inode_; }

    // Picture i in buffer, or null when it cannot be read.
    const uint8_t *picture(int i, std::vector<uint8_t> *buffer) {
        buffer->resize(frame_size_);
        if (std::fseek(file_, long(size_t(i) * frame_size_), SEEK_SET) != 0 ||
            std::fread(buffer->data(), 1, frame_size_, file_) != frame_size_)
            return nullptr;
        return buffer->data();
    }

private:
    FILE *file_ = nullptr;
    size_t frame_size_ = 0;
    int frames_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

double luma_psnr(const uint8_t *a, const uint8_t *b, size_t samples) {
    double sum = 0;
    for (size_t i = 0; i < samples; ++i)
        sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return sum == 0 ? 99.99 : 10 * std::log10(255.0 * 255.0 * double(samples) / sum);
}

// Decodes the stream as it comes, through the public decoder, and measures
// every picture against its source.
class PsnrMeter {
public:
    PsnrMeter(Source *source, int width, int height)
        : source_(source), width_(width), height_(height), picture_(size_t(width) * height * 3 / 2) {
        // A fixed size: a layer of another size cannot write past the picture.
        DecoderCreateParams create{API_VERSION, width, height, nullptr};
        if (codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr) == 0) decoder_ = create.instance;
    }
    ~PsnrMeter() {
        if (decoder_) codec_decoder(decoder_, DECODER_OP_DESTROY, nullptr, nullptr);
    }
    PsnrMeter(const PsnrMeter &) = delete;
    PsnrMeter &operator=(const PsnrMeter &) = delete;

    // The encoder's bytes of one call; false when the decoder fails.
    bool add(const uint8_t *data, size_t size) {
        if (!decoder_) return false;
        pending_.insert(pending_.end(), data, data + size);
        size_t position = 0;
        while (position < pending_.size()) {
            const int result = decode(pending_.data() + position, int32_t(pending_.size() - position));
            if (result < 0) return false;
            if (result == 0) break; // too little for a start code: wait for more
            position += size_t(result);
        }
        pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(position));
        return true;
    }

    // After the last bytes: the pictures still held; false when the
    // decoder failed or any picture is missing or unmatched.
    bool finish(int frames) {
        int result = 0;
        for (int i = 0; i < 4 && result == 0; ++i) result = decode(nullptr, -1);
        return decoder_ && result == RESULT_NO_MORE_OUTPUT && pictures_ == frames && matched_;
    }

    int pictures() const { return pictures_; }
    double mean() const { return pictures_ ? sum_ / pictures_ : 0; }

private:
    int decode(const uint8_t *data, int32_t length) {
        DecoderFrameParams frame{};
        frame.version = API_VERSION;
        frame.input_data = data;
        frame.input_length = length;
        frame.output_picture.format = PIXFMT_I420;
        frame.output_picture.planes[0] = picture_.data();
        frame.output_picture.strides[0] = width_;
        DecoderStats stats{};
        stats.version = API_VERSION;
        const int result = codec_decoder(decoder_, DECODER_OP_DECODE, &frame, &stats);
        if (result >= 0 && stats.output_type > STATS_NOTHING) {
            const uint8_t *original = source_->picture(pictures_, &original_);
            if (original) sum_ += luma_psnr(picture_.data(), original, size_t(width_) * height_);
            else matched_ = false;
            ++pictures_;
        }
        return result;
    }

    Source *source_;
    int width_, height_;
    void *decoder_ = nullptr;
    std::vector<uint8_t> pending_, picture_, original_;
    int pictures_ = 0;
    double sum_ = 0;
    bool matched_ = true;
};

// Frames done and frames per second on standard error, when that is a
// terminal and the encode has taken more than a second; redrawn twice a
// second and erased at the end.
class Progress {
public:
    explicit Progress(int frames) : frames_(frames), shown_(isatty(STDERR_FILENO)), start_(wall_seconds()) {}
    ~Progress() { clear(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void update(int done) {
        if (!shown_) return;
        const double now = wall_seconds();
        if (now - start_ < 1 || now - drawn_ < 0.5) return;
        drawn_ = now;
        width_ = std::fprintf(stderr, "\rqelt_encode: %d of %d frames, %.1f frames/s ", done, frames_,
                              done / (now - start_)) - 1;
        std::fflush(stderr);
    }
    void clear() {
        if (width_ > 0) std::fprintf(stderr, "\r%*s\r", width_, "");
        width_ = 0;
    }

private:
    int frames_;
    bool shown_;
    double start_, drawn_ = 0;
    int width_ = 0;
};

// Where one encoding's bytes go: their count and hash always, the output
// file and the meter when given.
struct Sink {
    FILE *file = nullptr;
    PsnrMeter *meter = nullptr;
    uint64_t bytes = 0, hash = 0xCBF29CE484222325ull;

    bool take(const uint8_t *data, size_t size) {
        bytes += size;
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ data[i]) * 0x100000001B3ull;
        if (file && std::fwrite(data, 1, size, file) != size) return fail("the stream cannot be written");
        if (meter && !meter->add(data, size)) return fail("the stream does not decode");
        return true;
    }
};

// One whole encoding of the first frames of the source into sink, adding
// the processor seconds of the encoder's calls to *seconds; false after a
// message.
bool encode(const Options &o, Source *source, int frames, Sink *sink, double *seconds) {
    const FlagSet &set = o.set;
    EncoderCreateParams create{};
    create.version = API_VERSION;
    create.width = o.width;
    create.height = o.height;
    // 25 frames a second; intra_period 0: an intra frame every 10 seconds.
    create.frame_duration = 1;
    create.time_resolution = 25;
    create.max_bvop_run = set.max_bvop_run;
    create.stream_flags = o.stream_flags;
    create.bvop_quant_scale = set.bvop_quant_scale;
    create.bvop_quant_offset = set.bvop_quant_offset;
    const auto timed = [&](void *instance, int op, void *record) {
        const double start = processor_seconds();
        const int result = codec_encoder(instance, op, record, nullptr);
        *seconds += processor_seconds() - start;
        return result;
    };
    if (timed(nullptr, ENCODER_OP_CREATE, &create) < 0) return fail("the encoder cannot be created");
    // Left uninitialised: only what the encoder writes is read. Not packed,
    // so one frame's bound is enough.
    const size_t bound = size_t(QELT_MAX_FRAME_BYTES(o.width, o.height, 1));
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[bound]);
    std::vector<uint8_t> picture;
    Progress progress(frames);
    bool ok = true;
    for (int i = 0; ok; ++i) {
        EncoderFrameParams frame{};
        frame.version = API_VERSION;
        frame.layer_flags = set.layer_flags;
        frame.picture_flags = set.picture_flags;
        frame.search_flags = set.search_flags;
        frame.quantiser = o.quantiser;
        frame.output = buffer.get();
        frame.output_size = int32_t(bound);
        frame.source_picture.format = PIXFMT_NONE; // a flush after the last picture
        if (i < frames) {
            const uint8_t *data = source->picture(i, &picture);
            if (!data) {
                ok = fail("picture %d of %s cannot be read", i, o.input);
                break;
            }
            frame.source_picture.format = PIXFMT_I420;
            frame.source_picture.planes[0] = const_cast<uint8_t *>(data);
            frame.source_picture.strides[0] = o.width;
        }
        const int result = timed(create.instance, ENCODER_OP_ENCODE, &frame);
        if (result == RESULT_NO_MORE_OUTPUT) break;
        if (result < 0) ok = fail("encoding failed (%d) at call %d", result, i + 1);
        else ok = sink->take(buffer.get(), size_t(result));
        progress.update(std::min(i + 1, frames));
    }
    timed(create.instance, ENCODER_OP_DESTROY, nullptr);
    return ok;
}

// Everything after the options; false after a message.
bool run(const Options &o) {
    Source source;
    if (!source.open(o.input, o.width, o.height)) return false;
    const int frames = o.frames > 0 ? std::min(o.frames, source.frames()) : source.frames();
    struct stat st {};
    if (o.output && stat(o.output, &st) == 0 && source.is(st)) return fail("%s is the input", o.output);

    GlobalInitParams init{API_VERSION, 0, 0};
    if (codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr) < 0) return fail("the library cannot be initialised");
    FILE *file = nullptr;
    if (o.output && !(file = std::fopen(o.output, "wb")))
        return fail("cannot write %s: %s", o.output, std::strerror(errno));
    // Only a file of its own is removed after a failure, never a device.
    const bool removable = file && fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
    std::optional<PsnrMeter> meter;
    if (o.psnr) meter.emplace(&source, o.width, o.height);

    // The first run writes and measures; the others must write its bytes.
    Sink first{file, meter ? &*meter : nullptr};
    double seconds = 0;
    bool ok = encode(o, &source, frames, &first, &seconds);
    if (ok && meter && !meter->finish(frames))
        ok = fail("%d pictures decoded and matched of %d", meter->pictures(), frames);
    for (int run = 1; ok && run < o.runs; ++run) {
        Sink again;
        double taken = 0;
        ok = encode(o, &source, frames, &again, &taken);
        if (ok && (again.bytes != first.bytes || again.hash != first.hash))
            ok = fail("run %d wrote other bytes than the first", run + 1);
        seconds = std::min(seconds, taken);
    }
    if (file && std::fclose(file) != 0 && ok) ok = fail("cannot write %s: %s", o.output, std::strerror(errno));
    if (!ok) {
        if (removable) std::remove(o.output); // nothing is left of a failed encode
        return false;
    }
    std::printf("%s q %d: %d frames, %llu bytes, ", o.set.name, o.quantiser, frames, (unsigned long long)first.bytes);
    if (meter) std::printf("%.2f dB luma PSNR, ", meter->mean());
    std::printf("%.3f s\n", seconds);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 1) {
        usage(stderr);
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            usage(stdout);
            return 0;
        }
    Options options;
    if (!parse_options(argc, argv, &options)) return 2;
    return run(options) ? 0 : 1;
}
