/*
 * Builds reproducible test pictures, runs them through the encoder entry and decodes what comes
 * out for comparison. EncoderRun appends each call's bytes to one stream and its result to a
 * matching list, from which decode_packets cuts the stream back into calls. capture_plugin runs
 * inside the encoder and stores each POST_FRAME picture in a PluginLog, which
 * expect_decodes_to_log holds against the decoder's output. The plugin finds its log through
 * querying_log at QUERY, through open_param at OPEN and through the handle afterwards, so
 * querying_log must be set before the encoder is created.
 */
#include "encoder/encoder_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/decode_loop.h"
#include "support/test_support.h"

namespace qelt::test {

ExternalPicture Picture::external() {
    ExternalPicture p{};
    p.format = PIXFMT_I420;
    // Only plane 0 is set; the chroma pointers stay null, as I420 is one buffer. The pointer is
    // borrowed, so the Picture must outlive its use and data must not be resized.
    p.planes[0] = data.data();
    p.strides[0] = width;
    return p;
}

Picture flat_picture(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    // Even sizes make the three planes fill the buffer exactly: 48x32 gives 1536 + 384 + 384 =
    // 2304 bytes.
    Picture p{width, height, std::vector<uint8_t>(size_t(width) * height * 3 / 2)};
    const size_t luma = size_t(width) * height, chroma = size_t(width / 2) * (height / 2);
    std::memset(p.y(), y, luma);
    std::memset(p.u(), u, chroma);
    std::memset(p.v(), v, chroma);
    return p;
}

Picture moving_picture(int width, int height, int n, int dx, int dy, uint32_t seed) {
    Picture p = flat_picture(width, height, 0, 0, 0);
    // Seeding from n makes a frame's noise reproducible without generating the frames before it.
    TestRandom rng(seed * 7919u + uint32_t(n));
    const auto scene = [&](int x, int y) {
        const int sx = x + n * dx, sy = y + n * dy;
        // The masks keep each term non-negative even for negative coordinates, so values lie in
        // 97..231. At (8, 0) of frame 0: 128 + 40 - 1 + 40 = 207.
        return 128 + ((sx * 5 + sy * 3) & 63) - ((sx / 7 ^ sy / 5) & 31) + (((sx >> 3) ^ (sy >> 3)) & 1) * 40;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.y()[size_t(y) * width + x] = uint8_t(std::clamp(scene(x, y) + int(rng.next() % 5) - 2, 0, 255));
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            // Chroma follows the noiseless scene at every second luma position, so it pans
            // together with the luma.
            const int s = scene(2 * x, 2 * y);
            p.u()[size_t(y) * (width / 2) + x] = uint8_t(96 + (s & 63));
            p.v()[size_t(y) * (width / 2) + x] = uint8_t(160 - (s & 31));
        }
    return p;
}

Picture half_sample_pan(int width, int height, int n) {
    Picture p = flat_picture(width, height, 0, 128, 128);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Odd n falls between the samples, while frame n + 2 is frame n moved by one whole
            // sample. The sum below stays within 128 +- 90, so it needs no clamp.
            const double sx = x + 0.5 * n;
            p.y()[size_t(y) * width + x] =
                uint8_t(std::lround(128 + 60 * std::sin(sx / 6.0) * std::cos(y / 7.0) + 30 * std::sin((sx + y) / 11.0)));
        }
    return p;
}

namespace {

// Drops the stride padding row by row, giving the tight I420 layout that first_difference can
// compare byte by byte.
std::vector<uint8_t> copy_visible(const ExternalPicture &p, int width, int height) {
    std::vector<uint8_t> out(size_t(width) * height * 3 / 2);
    uint8_t *o = out.data();
    for (int y = 0; y < height; ++y, o += width)
        std::memcpy(o, static_cast<uint8_t *>(p.planes[0]) + ptrdiff_t(y) * p.strides[0], size_t(width));
    for (int k = 1; k <= 2; ++k)
        for (int y = 0; y < height / 2; ++y, o += width / 2)
            std::memcpy(o, static_cast<uint8_t *>(p.planes[k]) + ptrdiff_t(y) * p.strides[k], size_t(width / 2));
    return out;
}

} // namespace

int capture_plugin(void *handle, int op, void *record, void *out) {
    PluginLog *log = static_cast<PluginLog *>(handle);
    if (op == PLUGIN_OP_QUERY) log = querying_log;
    if (op == PLUGIN_OP_OPEN) log = static_cast<PluginLog *>(static_cast<PluginCreateParams *>(record)->open_param);
    if (!log) return -1;
    // Logged before the failure switches are looked at, so refused QUERY and OPEN calls are listed
    // too.
    if (plugin_calls) plugin_calls->push_back({log, op});
    log->ops.push_back(op);
    if (op == PLUGIN_OP_QUERY) {
        // QUERY carries no handle: the needs are those of querying_log.
        if (log->fail_query) return -1;
        static_cast<PluginInfo *>(record)->needs = log->needs;
        return 0;
    }
    if (op == PLUGIN_OP_OPEN) {
        log->opened = *static_cast<PluginCreateParams *>(record);
        if (log->fail_open) return -1;
        *static_cast<void **>(out) = log;
        return 0;
    }
    if (op == PLUGIN_OP_CLOSE) {
        ++log->close_count;
        // Without a record frames_encoded keeps its -1, which tells this case from a count of 0.
        if (record) log->frames_encoded = static_cast<PluginDestroyParams *>(record)->frames_encoded;
        return 0;
    }
    auto *data = static_cast<PluginFrameData *>(record);
    switch (op) {
    case PLUGIN_OP_PRE_FRAME:
        log->pre_numbers.push_back(data->frame_number);
        if (log->on_pre_frame) log->on_pre_frame(*data);
        break;
    case PLUGIN_OP_QUANT_MAP:
        if (log->on_quant_map) log->on_quant_map(*data);
        break;
    case PLUGIN_OP_POST_FRAME: {
        // A frame number reported twice overwrites its entry here but appears twice in post_order.
        PluginLog::Frame &f = log->frames[data->frame_number];
        f.picture = copy_visible(data->current_picture, data->width, data->height);
        f.type = data->frame_type;
        f.quantiser = data->quantiser;
        f.bytes = data->frame_bytes;
        f.report = data->report;
        f.luma_sse = data->luma_sse;
        log->post_order.push_back(data->frame_number);
        // Runs after the capture, so what the hook changes in the record does not reach the log.
        if (log->on_post_frame) log->on_post_frame(*data);
        break;
    }
    default:
        break;
    }
    (void)out;
    return 0;
}

EncoderCreateParams create_params(int width, int height) {
    EncoderCreateParams p{};
    p.version = API_VERSION;
    p.width = width;
    p.height = height;
    p.frame_duration = 1;
    p.time_resolution = 25;
    p.bvop_quant_scale = 150;
    p.bvop_quant_offset = 100;
    return p;
}

EncoderFrameParams frame_params(int quantiser) {
    EncoderFrameParams f{};
    f.version = API_VERSION;
    f.quantiser = quantiser;
    // As it stands the record means a flush; encode_source replaces the picture with the caller's.
    f.source_picture.format = PIXFMT_NONE;
    return f;
}

EncoderRun::EncoderRun(EncoderCreateParams params) : width_(params.width), height_(params.height) {
    create_result_ = codec_encoder(nullptr, ENCODER_OP_CREATE, &params, nullptr);
    // The instance is written into the local copy of params. It is kept on success only, so the
    // destructor destroys nothing after a failed creation.
    if (create_result_ == 0) handle_ = params.instance;
}

EncoderRun::~EncoderRun() {
    // Destroying the encoder sends CLOSE to its plugins, so a PluginLog must outlive the run that
    // uses it.
    if (handle_) codec_encoder(handle_, ENCODER_OP_DESTROY, nullptr, nullptr);
}

int EncoderRun::encode(Picture *picture, EncoderFrameParams frame, EncoderStats *stats) {
    ExternalPicture none{};
    none.format = PIXFMT_NONE;
    return encode_source(picture ? picture->external() : none, frame, stats);
}

int EncoderRun::encode_source(const ExternalPicture &source, EncoderFrameParams frame, EncoderStats *stats) {
    // Room for the largest call (the tests' frames lie less than 4096
    // seconds apart), or exactly output_size bytes, written from an odd
    // address.
    const size_t room =
        frame.output_size > 0 ? size_t(frame.output_size) : 2 * size_t(QELT_MAX_FRAME_BYTES(width_, height_, 4096));
    std::vector<uint8_t> out(room + 3);
    frame.output = out.data() + 3;
    frame.source_picture = source;
    const int result = codec_encoder(handle_, ENCODER_OP_ENCODE, &frame, stats);
    // frame is a copy, so the flags the encoder wrote into it would be lost on return.
    coded_flags_ = frame.coded_flags;
    results_.push_back(result);
    if (result > 0) stream_.insert(stream_.end(), out.begin() + 3, out.begin() + 3 + result);
    return result;
}

void EncoderRun::drain(EncoderFrameParams frame, int limit) {
    // Only RESULT_NO_MORE_OUTPUT ends the loop early; after 0 or another code it goes on, up to
    // limit calls.
    for (int i = 0; i < limit; ++i)
        if (encode(nullptr, frame) == RESULT_NO_MORE_OUTPUT) return;
}

DecodeResult decode_all(const std::vector<uint8_t> &data, int width, int height) {
    DecodeResult out;
    out.error = decode_whole_stream(data, width, height, 0, [&](const std::vector<uint8_t> &picture,
                                                                const DecoderStats &stats) {
        out.pictures.push_back({picture, stats.output_type, stats.data.vop.seconds});
    });
    return out;
}

DecodeResult decode_packets(const std::vector<uint8_t> &stream, const std::vector<int> &results, int width,
                            int height) {
    DecodeResult out;
    DecoderCreateParams create{API_VERSION, width, height, nullptr};
    if ((out.error = codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr)) < 0) return out;
    std::vector<uint8_t> picture(size_t(width) * height * 3 / 2);
    const auto call = [&](const uint8_t *data, int32_t length) {
        DecoderFrameParams frame{};
        frame.version = API_VERSION;
        frame.decode_flags = DECODE_LOW_DELAY;
        frame.input_data = data;
        frame.input_length = length;
        frame.output_picture = {PIXFMT_I420, {picture.data()}, {width}};
        DecoderStats stats{};
        stats.version = API_VERSION;
        const int result = codec_decoder(create.instance, DECODER_OP_DECODE, &frame, &stats);
        if (result >= 0 && stats.output_type > STATS_NOTHING)
            out.pictures.push_back({picture, stats.output_type, stats.data.vop.seconds});
        return result;
    };
    size_t position = 0;
    for (const int bytes : results) {
        // Such calls added no bytes to the stream, so position stays where it is.
        if (bytes <= 0) continue;
        // A packet may take more than one call: the layer header is
        // reported alone.
        for (size_t end = position + size_t(bytes); position < end && out.error == 0;) {
            // Each call gets the rest of the packet: if the first takes 30 of 100 bytes, the next
            // starts at 30 with 70 left.
            const int result = call(stream.data() + position, int32_t(end - position));
            // A result of 0 counts as a failure, since position would not move and the loop would
            // never end.
            if (result <= 0) {
                out.error = result < 0 ? result : RESULT_FAIL;
                break;
            }
            position += size_t(result);
        }
    }
    // Null data with length -1 flushes the decoder, at most four times; the first nonzero result
    // ends it.
    for (int i = 0; i < 4 && call(nullptr, -1) == 0; ++i) {
    }
    codec_decoder(create.instance, DECODER_OP_DESTROY, nullptr, nullptr);
    return out;
}

long first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    // Differing sizes count as a difference at index 0, never as the -1 of equal pictures.
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return long(i);
    return -1;
}

void expect_decodes_to_log(const std::vector<uint8_t> &stream, const PluginLog &log, int frames, int width,
                           int height) {
    const DecodeResult d = decode_all(stream, width, height);
    EXPECT_EQ(d.error, 0);
    // The counts are asserted first because pictures[i] below is unchecked. A failed assertion
    // leaves this function only; the calling test runs on.
    ASSERT_EQ(d.pictures.size(), size_t(frames));
    ASSERT_EQ(log.frames.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
        // The decoder delivers in display order, so index i is looked up as frame number i, not as
        // a position in post_order.
        EXPECT_EQ(d.pictures[i].type, log.frames.at(i).type) << "frame " << i;
        EXPECT_EQ(first_difference(d.pictures[i].picture, log.frames.at(i).picture), -1) << "frame " << i;
    }
}

} // namespace qelt::test
