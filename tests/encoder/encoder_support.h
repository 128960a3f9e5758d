// Encoding through the public entry for the encoder tests: synthetic
// pictures, a capturing plugin, sessions that collect the stream call by
// call, and decoding that stream with the project's decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "qelt.h"

namespace qelt {
struct EncoderInstance;
}

namespace qelt::test {

// A 4:2:0 picture in one I420 buffer (row stride = width).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> data;
    uint8_t *y() { return data.data(); }
    uint8_t *u() { return data.data() + size_t(width) * height; }
    uint8_t *v() { return u() + size_t(width / 2) * (height / 2); }
    ExternalPicture external();
};
Picture flat_picture(int width, int height, uint8_t y, uint8_t u, uint8_t v);
// Frame n of a textured scene panning by (dx, dy) samples a frame, with
// noise from seed.
Picture moving_picture(int width, int height, int n, int dx = 2, int dy = 1, uint32_t seed = 1);
// Frame n of a smooth scene panning by half a sample a frame.
Picture half_sample_pan(int width, int height, int n);

// What the capturing plugin records.
struct PluginLog {
    uint32_t needs = PLUGIN_WANTS_SOURCE;
    bool fail_query = false, fail_open = false;
    std::vector<int> ops; // every call's operation, in order
    struct Frame {
        std::vector<uint8_t> picture; // I420 of the current picture at POST_FRAME
        int type = 0, quantiser = 0, bytes = 0;
        EncoderStats report{};
        int64_t luma_sse = 0;
    };
    std::map<int, Frame> frames;  // POST_FRAME by frame number
    std::vector<int> post_order;  // frame numbers in POST_FRAME order
    std::vector<int> pre_numbers; // frame numbers at PRE_FRAME
    PluginCreateParams opened{};
    int close_count = 0;
    int frames_encoded = -1; // from the CLOSE record
    // May change the record before the encoder reads it back.
    std::function<void(PluginFrameData &)> on_pre_frame, on_quant_map, on_post_frame;
};
// The plugin: OPEN takes its PluginLog from the open parameter; QUERY,
// which has none, answers with the needs of querying_log.
int capture_plugin(void *handle, int op, void *record, void *out);
inline PluginLog *querying_log = nullptr;
// When set, every call of any capturing plugin is appended as (log, op).
inline std::vector<std::pair<const PluginLog *, int>> *plugin_calls = nullptr;

EncoderCreateParams create_params(int width, int height);
EncoderFrameParams frame_params(int quantiser = 4);

// An encoder and the stream it wrote, call by call.
class EncoderRun {
public:
    explicit EncoderRun(EncoderCreateParams params);
    ~EncoderRun();
    EncoderRun(const EncoderRun &) = delete;
    EncoderRun &operator=(const EncoderRun &) = delete;
    int create_result() const { return create_result_; }
    EncoderInstance *instance() const { return static_cast<EncoderInstance *>(handle_); }
    // One call with the picture (null: a flush); its output goes onto
    // stream() and its result onto results().
    int encode(Picture *picture, EncoderFrameParams frame, EncoderStats *stats = nullptr);
    // The same with the caller's picture as given (PIXFMT_NONE: a flush).
    int encode_source(const ExternalPicture &source, EncoderFrameParams frame, EncoderStats *stats = nullptr);
    // Flushes until RESULT_NO_MORE_OUTPUT (at most limit calls).
    void drain(EncoderFrameParams frame, int limit = 16);
    const std::vector<uint8_t> &stream() const { return stream_; }
    const std::vector<int> &results() const { return results_; }
    uint32_t last_coded_flags() const { return coded_flags_; }

private:
    void *handle_ = nullptr;
    int create_result_ = 0;
    int width_, height_;
    std::vector<uint8_t> stream_;
    std::vector<int> results_;
    uint32_t coded_flags_ = 0;
};

struct DecodedPicture {
    std::vector<uint8_t> picture; // I420
    int type = 0;
    int seconds = 0;
};
struct DecodeResult {
    std::vector<DecodedPicture> pictures;
    int error = 0;
};
// Decodes the whole stream call by call, then flushes.
DecodeResult decode_all(const std::vector<uint8_t> &stream, int width, int height);

// Decodes each call's output (results > 0, cut from stream in order) as one
// packet with DECODE_LOW_DELAY, as a container's packets are, and collects
// the pictures delivered (black ones of empty calls not counted).
DecodeResult decode_packets(const std::vector<uint8_t> &stream, const std::vector<int> &results, int width,
                            int height);

// Index of the first differing byte of two pictures, or -1.
long first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

// Expects the stream to decode without error to the frames pictures that
// log recorded at POST_FRAME, each with its coding type.
void expect_decodes_to_log(const std::vector<uint8_t> &stream, const PluginLog &log, int frames, int width,
                           int height);

} // namespace qelt::test
