// Random callers: sizes (thin strips among them), time bases, flags,
// durations, frame types, quantisers, matrices, flushes, plugin answers,
// every input format in a caller's layout of its own (odd and negative
// strides, flipped), strides below the row and output sizes below the
// bound. Every call returns what its inputs call for; the stream decodes
// without error to one picture per frame (a packed stream call by call, as
// packets), each equal to the encoder's reconstruction at POST_FRAME, and
// the encoder's copy of a YUV source is that source. The sanitized run
// checks memory besides: each caller buffer spans the bytes its format
// reaches and no more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encoder/encoder_support.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

struct InputFormat {
    uint32_t code;
    int bpp;  // bytes of a pixel of a packed or RGB format; 0 for the planar ones
    bool yuv; // imported as given (the chroma of packed YUV rows averaged)
};
constexpr InputFormat kFormats[] = {
    {PIXFMT_PLANAR, 0, true}, {PIXFMT_I420, 0, true},  {PIXFMT_YV12, 0, true},    {PIXFMT_YUYV, 2, true},
    {PIXFMT_UYVY, 2, true},   {PIXFMT_YVYU, 2, true},  {PIXFMT_BGRA, 4, false},   {PIXFMT_ABGR, 4, false},
    {PIXFMT_RGBA, 4, false},  {PIXFMT_ARGB, 4, false}, {PIXFMT_BGR, 3, false},    {PIXFMT_RGB555, 2, false},
    {PIXFMT_RGB565, 2, false}};

// A row of a caller buffer: its offset from the plane pointer and bytes.
struct Row {
    ptrdiff_t offset;
    size_t bytes;
};

// Sizes buffer to span the rows exactly; returns the plane pointer in it.
uint8_t *place(std::vector<uint8_t> &buffer, const std::vector<Row> &rows) {
    ptrdiff_t low = 0, high = 0;
    for (const Row &r : rows) {
        low = std::min(low, r.offset);
        high = std::max(high, r.offset + ptrdiff_t(r.bytes));
    }
    buffer.assign(size_t(high - low), 0xEE);
    return buffer.data() - low;
}

// count rows of bytes from src (one after another) to plane, stride apart,
// bottom-up when flipped.
void write_rows(uint8_t *plane, ptrdiff_t stride, const uint8_t *src, int bytes, int count, bool flip) {
    for (int k = 0; k < count; ++k)
        std::memcpy(plane + k * stride, src + size_t(flip ? count - 1 - k : k) * size_t(bytes), size_t(bytes));
}

std::vector<Row> plane_rows(ptrdiff_t start, ptrdiff_t stride, int bytes, int count) {
    std::vector<Row> rows;
    for (int k = 0; k < count; ++k) rows.push_back({start + k * stride, size_t(bytes)});
    return rows;
}

// A picture in the caller's layout of a format, with strides of the given
// signs and extra bytes beyond the row.
struct CallerPicture {
    std::vector<uint8_t> buffers[3];
    ExternalPicture external{};

    CallerPicture(Picture &pic, const InputFormat &format, bool flip, bool interlaced, int sign, int extra,
                  int chroma_sign, int chroma_extra) {
        const int w = pic.width, h = pic.height, cw = w / 2, ch = h / 2;
        external.format = format.code | (flip ? PIXFMT_VFLIP : 0);
        if (format.code == PIXFMT_PLANAR) {
            const int s = sign * (w + extra), cs = chroma_sign * (cw + chroma_extra);
            const uint8_t *sources[3] = {pic.y(), pic.u(), pic.v()};
            for (int i = 0; i < 3; ++i) {
                const int stride = i ? cs : s, bytes = i ? cw : w, count = i ? ch : h;
                uint8_t *plane = place(buffers[i], plane_rows(0, stride, bytes, count));
                write_rows(plane, stride, sources[i], bytes, count, flip);
                external.planes[i] = plane;
            }
            external.strides[0] = s;
            external.strides[1] = cs;
        } else if (format.bpp == 0) { // one buffer: Y, then U and V (V and U for YV12) at half the stride
            const int s = sign * (w + extra), cs = s / 2;
            const ptrdiff_t second = ptrdiff_t(s) * h, third = second + ptrdiff_t(cs) * ch;
            std::vector<Row> rows = plane_rows(0, s, w, h);
            for (const ptrdiff_t start : {second, third})
                for (const Row &r : plane_rows(start, cs, cw, ch)) rows.push_back(r);
            uint8_t *base = place(buffers[0], rows);
            const bool yv12 = format.code == PIXFMT_YV12;
            write_rows(base, s, pic.y(), w, h, flip);
            write_rows(base + second, cs, yv12 ? pic.v() : pic.u(), cw, ch, flip);
            write_rows(base + third, cs, yv12 ? pic.u() : pic.v(), cw, ch, flip);
            external.planes[0] = base;
            external.strides[0] = s;
        } else { // converted from the picture by the library
            const int s = sign * (format.bpp * w + extra);
            uint8_t *base = place(buffers[0], plane_rows(0, s, format.bpp * w, h));
            std::vector<uint8_t> yv12(pic.data.size());
            std::memcpy(yv12.data(), pic.y(), size_t(w) * h);
            std::memcpy(yv12.data() + size_t(w) * h, pic.v(), size_t(cw) * ch);
            std::memcpy(yv12.data() + size_t(w) * h + size_t(cw) * ch, pic.u(), size_t(cw) * ch);
            GlobalConvertParams convert{};
            convert.version = API_VERSION;
            convert.source = {PIXFMT_YV12, {yv12.data()}, {w}};
            convert.target = {external.format, {base}, {s}};
            convert.width = w;
            convert.height = h;
            convert.interlaced = interlaced;
            EXPECT_EQ(codec_global(nullptr, GLOBAL_OP_CONVERT, &convert, nullptr), 0);
            external.planes[0] = base;
            external.strides[0] = s;
        }
    }
};

// The first difference between the visible samples of a plane of the
// encoder's (stride apart) and of a picture's (bytes apart), or -1.
long plane_difference(const uint8_t *plane, int stride, const uint8_t *src, int bytes, int count) {
    for (int k = 0; k < count; ++k)
        for (int j = 0; j < bytes; ++j)
            if (plane[ptrdiff_t(k) * stride + j] != src[size_t(k) * size_t(bytes) + size_t(j)])
                return long(k) * bytes + j;
    return -1;
}

struct RandomRun {
    TestRandom rng;
    bool greyscale = false; // chroma is not coded: no exact comparison

    explicit RandomRun(uint32_t seed) : rng(seed) {}
    int range(int lo, int hi) { return rng.range(lo, hi); }
    bool chance(int in) { return rng.next() % uint32_t(in) == 0; }

    uint32_t picture_flags(bool clean_chroma) {
        uint32_t f = rng.next() & 0x37AF; // every picture flag but greyscale and clean chroma
        if (chance(12)) f |= PICTURE_FLAG_GREYSCALE, greyscale = true;
        if (clean_chroma && chance(2)) f |= PICTURE_FLAG_CLEAN_CHROMA;
        return f;
    }
    uint32_t layer_flags() { return rng.next() & 0x2F; }
};

// What each frame's source was, by frame number.
struct Source {
    Picture picture;
    InputFormat format;
};

void run_once(uint32_t seed) {
    RandomRun r(seed);
    int width = 2 * r.range(1, 48), height = 2 * r.range(1, 32);
    if (r.chance(12)) { // a strip two samples thin
        const int length = 2 * r.range(40, 160);
        (r.chance(2) ? width : height) = 2;
        (width == 2 ? height : width) = length;
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(width) + "x" + std::to_string(height));
    EncoderCreateParams p = create_params(width, height);
    p.max_bvop_run = r.range(-1, 3);
    p.stream_flags = r.rng.next() & 0x27;
    p.frame_duration = r.range(-2, 4);
    p.time_resolution = r.chance(4) ? r.range(1, 200000) : r.range(1, 60);
    p.intra_period = r.range(-1, 7);
    p.drop_threshold = r.range(-20, 120);
    p.bvop_quant_scale = r.range(-10, 400);
    p.bvop_quant_offset = r.range(-400, 400);
    p.profile_level = r.range(0, 255);
    for (int i = 0; i < 3; ++i) {
        p.quant_floor[i] = r.range(-1, 10);
        p.quant_ceiling[i] = r.range(-1, 40);
    }
    // Chroma cleaning changes the source: its copy is compared without it.
    const bool clean_chroma = r.chance(4);
    std::vector<Source> sources;
    PluginLog log;
    log.needs = PLUGIN_WANTS_SOURCE | (r.rng.next() & 6);
    log.on_pre_frame = [&r, clean_chroma](PluginFrameData &d) {
        if (r.chance(3)) d.frame_type = r.range(-2, 6);
        if (r.chance(3)) d.quantiser = r.range(-3, 40);
        if (r.chance(4)) d.layer_flags = r.layer_flags();
        if (r.chance(4)) d.picture_flags = r.picture_flags(clean_chroma);
        if (r.chance(4)) d.search_flags = r.rng.next();
    };
    log.on_quant_map = [&r](PluginFrameData &d) {
        if (d.quant_map)
            for (int i = 0; i < d.mb_columns * d.mb_rows; ++i)
                d.quant_map[i] = r.chance(2) ? r.range(-6, 6) : 0;
        if (r.chance(4)) d.quantiser = r.range(-3, 40);
    };
    log.on_post_frame = [&sources, clean_chroma](PluginFrameData &d) {
        ASSERT_LT(size_t(d.frame_number), sources.size());
        const Source &s = sources[size_t(d.frame_number)];
        if (!s.format.yuv || (d.picture_flags & PICTURE_FLAG_DEBUG_TEXT)) return;
        Picture pic = s.picture;
        const ExternalPicture &copy = d.source_copy;
        const int w = d.width, h = d.height;
        EXPECT_EQ(plane_difference(static_cast<uint8_t *>(copy.planes[0]), copy.strides[0], pic.y(), w, h), -1)
            << "luma of frame " << d.frame_number;
        if (s.format.bpp || clean_chroma) return;
        EXPECT_EQ(plane_difference(static_cast<uint8_t *>(copy.planes[1]), copy.strides[1], pic.u(), w / 2, h / 2), -1)
            << "U of frame " << d.frame_number;
        EXPECT_EQ(plane_difference(static_cast<uint8_t *>(copy.planes[2]), copy.strides[2], pic.v(), w / 2, h / 2), -1)
            << "V of frame " << d.frame_number;
    };
    querying_log = &log;
    EncoderPlugin plugin{capture_plugin, &log};
    p.plugin_count = 1;
    p.plugin_list = &plugin;
    EncoderRun run(p);
    querying_log = nullptr;
    ASSERT_EQ(run.create_result(), 0);

    const bool packed = p.stream_flags & STREAM_FLAG_PACKED;
    // A bound for every call of the run: its frames lie less than 4096
    // seconds apart.
    const int32_t room = QELT_MAX_FRAME_BYTES(width, height, 4096) * (packed ? 2 : 1);
    const auto drain = [&] {
        for (int i = 0; i < 16; ++i) {
            EncoderFrameParams f = frame_params();
            if (r.chance(2)) f.output_size = room;
            const int result = run.encode(nullptr, f);
            if (result == RESULT_NO_MORE_OUTPUT) return;
            ASSERT_GE(result, 0);
        }
        ADD_FAILURE() << "the flushes do not end";
    };
    const int frames = r.range(1, 12);
    uint8_t intra[64], inter[64];
    for (int i = 0; i < frames; ++i) {
        Picture pic = moving_picture(width, height, i, r.range(-3, 3), r.range(-3, 3), seed);
        EncoderFrameParams f = frame_params(r.range(-2, 40));
        f.layer_flags = r.layer_flags();
        f.picture_flags = r.picture_flags(clean_chroma);
        f.search_flags = r.rng.next();
        f.frame_type = r.range(-1, 5);
        f.duration = r.range(-3, 50);
        f.aspect_ratio = r.range(-1, 16);
        f.par_width = int32_t(r.rng.next());
        f.par_height = r.range(-300, 300);
        f.bvop_sensitivity = r.range(-100, 100);
        if (r.chance(3)) {
            r.rng.fill(intra, 64);
            r.rng.fill(inter, 64);
            f.intra_matrix = intra;
            f.inter_matrix = inter;
        }
        const InputFormat &format = kFormats[r.range(0, int(std::size(kFormats)) - 1)];
        const bool planar = format.code == PIXFMT_PLANAR;
        const int sign = r.chance(3) ? -1 : 1, chroma_sign = r.chance(3) ? -1 : 1;
        CallerPicture source(pic, format, r.chance(3), (f.layer_flags & LAYER_FLAG_INTERLACED) != 0, sign,
                             r.chance(2) ? 0 : r.range(1, 5), chroma_sign, r.chance(2) ? 0 : r.range(1, 5));
        if (r.chance(8)) { // a stride below its row: refused, nothing queued
            ExternalPicture shorter = source.external;
            const bool chroma = planar && r.chance(2);
            const int row = chroma ? width / 2 : std::max(format.bpp, 1) * width;
            shorter.strides[chroma ? 1 : 0] = (r.chance(3) ? -1 : 1) * r.range(0, row - 1);
            ASSERT_EQ(run.encode_source(shorter, f), RESULT_BAD_FORMAT);
        }
        if (r.chance(8)) { // an output below the bound: refused, nothing queued
            f.output_size = r.range(1, QELT_MAX_FRAME_BYTES(width, height, 1) - 1);
            ASSERT_EQ(run.encode_source(source.external, f), RESULT_FAIL);
        }
        f.output_size = r.chance(2) ? room : 0;
        sources.push_back({std::move(pic), format}); // POST_FRAME may report it at once
        ASSERT_GE(run.encode_source(source.external, f), 0);
        if (r.chance(5)) drain(); // a flush in the middle
        if (testing::Test::HasFatalFailure()) return;
    }
    drain();
    if (testing::Test::HasFatalFailure()) return;

    ASSERT_EQ(log.frames.size(), size_t(frames));
    const DecodeResult d =
        packed ? decode_packets(run.stream(), run.results(), width, height) : decode_all(run.stream(), width, height);
    EXPECT_EQ(d.error, 0);
    ASSERT_EQ(d.pictures.size(), size_t(frames));
    if (r.greyscale) return;
    for (int k = 0; k < frames; ++k)
        EXPECT_EQ(first_difference(d.pictures[size_t(k)].picture, log.frames[k].picture), -1) << "frame " << k;
}

// Seeds 1 to 300, or to QELT_RANDOM_SEEDS, each in one of the processor
// settings in turn.
TEST(EncoderRandom, CallerValuesEncodeAndDecodeCleanly) {
    const std::vector<Setting> settings = variant_settings();
    const char *count = std::getenv("QELT_RANDOM_SEEDS");
    const uint32_t seeds = count ? uint32_t(std::strtoul(count, nullptr, 10)) : 300;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        const Setting &setting = settings[seed % settings.size()];
        SCOPED_TRACE(setting.name);
        init_forced(setting.flags);
        run_once(seed);
        clear_simd_state();
        if (HasFatalFailure()) break;
    }
    init_forced(0);
}

} // namespace
} // namespace qelt::test
