// libFuzzer target of the encoder entry. The input drives everything a
// caller chooses: the processor setting, the create record (size, B-frames,
// stream flags, time base, zones, plugins whose answers come from the input
// too), then up to 24 calls, each a flush or a picture with its frame
// record: flags, types, quantisers, durations, matrices, the format, its
// strides (odd, negative or short), planes, and output_size with a buffer
// of exactly that many bytes. Every result must be one the header allows
// for what the call was given; anything else aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "qelt.h"

namespace {

// The fuzz input, read front to back; zeros once it runs out.
struct Input {
    const uint8_t *data;
    size_t size;
    uint8_t byte() {
        if (!size) return 0;
        --size;
        return *data++;
    }
    uint16_t u16() { return uint16_t(byte() | byte() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    int range(int lo, int hi) { return lo + int(u16() % uint32_t(hi - lo + 1)); }
};

// A result the header does not allow: said, then a crash for the fuzzer.
void require(bool condition, int line, int result) {
    if (condition) return;
    std::fprintf(stderr, "encode_fuzzer.cpp:%d: result %d not allowed here\n", line, result);
    std::abort();
}
#define REQUIRE(condition, result) require(condition, __LINE__, result)

// Input formats and their bytes a pixel (0: the planar formats), then
// codes the encoder must refuse.
struct Format {
    uint32_t code;
    int bpp;
};
constexpr Format kFormats[] = {{PIXFMT_PLANAR, 0}, {PIXFMT_I420, 0},  {PIXFMT_YV12, 0},   {PIXFMT_YUYV, 2},
                               {PIXFMT_UYVY, 2},   {PIXFMT_YVYU, 2},  {PIXFMT_BGRA, 4},   {PIXFMT_ABGR, 4},
                               {PIXFMT_RGBA, 4},   {PIXFMT_ARGB, 4},  {PIXFMT_BGR, 3},    {PIXFMT_RGB555, 2},
                               {PIXFMT_RGB565, 2}, {PIXFMT_ROWS, -1}, {PIXFMT_INTERNAL, -1}, {0x20000, -1}};
constexpr int kInputFormats = 13;

// The plugins' answers come from the same input as everything else.
Input *answers = nullptr;

int plugin(void *handle, int op, void *record, void *out) {
    Input &in = *answers;
    switch (op) {
    case PLUGIN_OP_QUERY:
        static_cast<PluginInfo *>(record)->needs = in.byte() & 7;
        return (in.byte() & 15) ? 0 : -1;
    case PLUGIN_OP_OPEN:
        *static_cast<void **>(out) = static_cast<PluginCreateParams *>(record)->open_param;
        return (in.byte() & 15) ? 0 : -1;
    case PLUGIN_OP_PRE_FRAME: {
        auto *d = static_cast<PluginFrameData *>(record);
        const uint8_t which = in.byte();
        if (which & 1) d->frame_type = int8_t(in.byte()) % 6;
        if (which & 2) d->quantiser = int8_t(in.byte());
        if (which & 4) d->layer_flags = in.byte();
        if (which & 8) d->picture_flags = in.u16();
        if (which & 16) d->search_flags = in.u32();
        break;
    }
    case PLUGIN_OP_QUANT_MAP: {
        auto *d = static_cast<PluginFrameData *>(record);
        const uint8_t which = in.byte();
        if (d->quant_map && (which & 1))
            for (int i = 0; i < d->mb_columns * d->mb_rows; ++i)
                d->quant_map[i] = int8_t(in.byte()) % 5;
        if (which & 2) d->quantiser = int8_t(in.byte());
        break;
    }
    default:
        break;
    }
    (void)handle;
    return 0;
}

// The caller's picture of a format with strides of the row's bytes plus
// a few (or short of them), in buffers that span exactly the rows it
// reaches, filled with noise.
struct CallerPicture {
    std::vector<uint8_t> buffers[3];
    ExternalPicture external{};
    bool refused = false; // the encoder must refuse it

    struct Rows {
        int64_t start, stride, bytes, count;
    };
    // A buffer spanning the rows; returns the pointer that offsets start from.
    uint8_t *place(int i, std::initializer_list<Rows> planes, uint32_t seed) {
        int64_t low = 0, high = 0;
        for (const Rows &r : planes)
            for (int64_t k = 0; k < r.count; ++k) {
                low = std::min(low, r.start + k * r.stride);
                high = std::max(high, r.start + k * r.stride + r.bytes);
            }
        buffers[i].resize(size_t(high - low));
        for (uint8_t &b : buffers[i]) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        return buffers[i].data() - low;
    }

    CallerPicture(Input &in, int w, int h) {
        const uint8_t choice = in.byte(), layout = in.byte();
        const Format &format = kFormats[choice & 15];
        external.format = format.code | ((choice & 16) ? PIXFMT_VFLIP : 0);
        const int extra = layout & 7;
        const bool short_rows = (layout & 0x18) == 0x18, short_chroma = (layout & 0x60) == 0x60;
        const uint32_t seed = in.u32();
        const auto stride = [&](int64_t row, bool short_of_it, bool negative) {
            const int64_t s = std::max<int64_t>(short_of_it ? row - extra - 1 : row + extra, 0);
            return negative ? -s : s;
        };
        const int64_t row = int64_t(format.bpp > 0 ? format.bpp : 1) * w;
        const int64_t s = stride(row, short_rows, layout & 0x80);
        external.strides[0] = int32_t(s);
        refused = format.bpp < 0 || short_rows;
        if (format.code == PIXFMT_I420 || format.code == PIXFMT_YV12) {
            const int64_t cs = s / 2;
            external.planes[0] =
                place(0, {{0, s, w, h}, {s * h, cs, w / 2, h / 2}, {s * h + cs * (h / 2), cs, w / 2, h / 2}}, seed);
        } else if (format.code == PIXFMT_PLANAR) {
            const int64_t cs = stride(w / 2, short_chroma, choice & 0x20);
            refused = refused || short_chroma;
            external.strides[1] = int32_t(cs);
            external.planes[0] = place(0, {{0, s, w, h}}, seed);
            external.planes[1] = place(1, {{0, cs, w / 2, h / 2}}, seed + 1);
            external.planes[2] = place(2, {{0, cs, w / 2, h / 2}}, seed + 2);
        } else if (format.bpp > 0) {
            external.planes[0] = place(0, {{0, s, row, h}}, seed);
        }
        if ((choice & 0xC0) == 0xC0) { // a plane that it reads missing
            external.planes[format.code == PIXFMT_PLANAR ? 1 + (choice & 1) : 0] = nullptr;
            refused = true;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    answers = &in;
    static GlobalInfoParams info = [] {
        GlobalInfoParams i{};
        i.version = API_VERSION;
        codec_global(nullptr, GLOBAL_OP_INFO, &i, nullptr);
        return i;
    }();
    static uint32_t current = ~0u;
    const uint32_t settings[] = {0, CPUFLAG_MMX, CPUFLAG_MMX | CPUFLAG_MMXEXT, CPUFLAG_MMX | CPUFLAG_SSE2};
    uint32_t setting = settings[in.byte() & 3];
    if ((setting & info.cpu_features) != setting) setting = 0;
    if (setting != current) {
        GlobalInitParams init{API_VERSION, CPUFLAG_FORCE | setting, 0};
        REQUIRE(codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr) == 0, -1);
        current = setting;
    }

    EncoderCreateParams create{};
    create.version = API_VERSION;
    // Up to 64 x 48, or a strip up to 32 samples across and 320 long.
    const uint8_t shape = in.byte();
    create.width = 2 * (1 + in.byte() % 32);
    create.height = 2 * (1 + in.byte() % 24);
    if (shape & 1) create.width = 2 * (1 + in.byte() % 160), create.height = 2 * (1 + create.height % 16);
    if (shape & 2) std::swap(create.width, create.height);
    create.max_bvop_run = in.range(-1, 3);
    create.stream_flags = in.byte() & 0x27;
    create.frame_duration = in.range(-2, 4);
    create.time_resolution = (shape & 8) ? int32_t(in.u32()) : in.range(0, 60);
    create.intra_period = int8_t(in.byte());
    create.drop_threshold = int8_t(in.byte());
    create.bvop_quant_scale = int16_t(in.u16());
    create.bvop_quant_offset = int16_t(in.u16());
    create.profile_level = in.byte();
    for (int i = 0; i < 3; ++i) {
        create.quant_floor[i] = int8_t(in.byte());
        create.quant_ceiling[i] = int8_t(in.byte());
    }
    EncoderZone zones[3] = {};
    create.zone_count = in.byte() % 4;
    for (int i = 0; i < create.zone_count; ++i) zones[i].start_frame = int8_t(in.byte());
    create.zone_list = zones;
    EncoderPlugin plugins[2] = {{plugin, nullptr}, {(shape & 16) ? nullptr : plugin, nullptr}};
    create.plugin_count = in.byte() % 3;
    create.plugin_list = plugins;
    const int created = codec_encoder(nullptr, ENCODER_OP_CREATE, &create, nullptr);
    REQUIRE(created == 0 || created == RESULT_FAIL, created);
    if (created != 0) return 0;
    void *encoder = create.instance;
    const int w = create.width, h = create.height;
    const bool packed = create.stream_flags & STREAM_FLAG_PACKED;
    // At least the bound of every call: no call of these sessions spans
    // 2^20 seconds.
    const int64_t room = (256 + ((int64_t(1) << 20) + 7) / 8 + 1462 * int64_t((w + 15) / 16) * ((h + 15) / 16)) * 2;
    const int64_t least = int64_t(QELT_MAX_FRAME_BYTES(w, h, 1)) * (packed ? 2 : 1);

    uint8_t intra[64], inter[64];
    for (int call = 0; call < 24 && in.size; ++call) {
        EncoderFrameParams frame{};
        frame.version = API_VERSION;
        const uint8_t kind = in.byte();
        frame.layer_flags = in.byte();
        frame.picture_flags = in.u16();
        frame.search_flags = in.u32();
        frame.frame_type = int8_t(in.byte()) % 6;
        frame.quantiser = int8_t(in.byte());
        frame.duration = int16_t(in.u16());
        frame.aspect_ratio = int8_t(in.byte());
        frame.par_width = int16_t(in.u16());
        frame.par_height = int16_t(in.u16());
        frame.bvop_sensitivity = int8_t(in.byte());
        if (kind & 2) {
            for (uint8_t &v : intra) v = in.byte();
            for (uint8_t &v : inter) v = in.byte();
            frame.intra_matrix = intra;
            frame.inter_matrix = inter;
        }
        // output_size: 0 with room to spare, short of the least bound, or
        // room with exactly that many bytes.
        const int sizing = (kind >> 2) & 3;
        int64_t bytes = room;
        if (sizing == 1) bytes = in.range(1, int(least - 1));
        if (sizing >= 1) frame.output_size = int32_t(bytes);
        const std::unique_ptr<uint8_t[]> output(new uint8_t[size_t(bytes)]);
        frame.output = output.get();
        EncoderStats stats{};
        stats.version = (kind & 0x40) ? 0x00020000 : API_VERSION;
        const bool flush = kind & 1;
        CallerPicture picture(in, w, h);
        if (flush) frame.source_picture.format = PIXFMT_NONE;
        else frame.source_picture = picture.external;
        const int result = codec_encoder(encoder, ENCODER_OP_ENCODE, &frame, (kind & 0x80) ? &stats : nullptr);
        if ((kind & 0xC0) == 0xC0) {
            REQUIRE(result == RESULT_BAD_VERSION, result);
        } else if (sizing == 1) {
            REQUIRE(result == RESULT_FAIL, result);
        } else if (!flush && picture.refused) {
            REQUIRE(result == RESULT_BAD_FORMAT, result);
        } else if (flush) {
            REQUIRE(result >= 0 || result == RESULT_NO_MORE_OUTPUT, result);
        } else {
            REQUIRE(result >= 0, result);
        }
        if (result > 0) REQUIRE(result <= bytes, result);
    }
    REQUIRE(codec_encoder(encoder, ENCODER_OP_DESTROY, nullptr, nullptr) == 0, -1);
    answers = nullptr;
    return 0;
}
