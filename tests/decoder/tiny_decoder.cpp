/*
 * Runs the decoder through its public codec_decoder entry for tests. The object owns one decoder
 * handle from create to destroy, and call() wraps each input in fresh frame parameters aimed at
 * the caller's picture. The feeder advances through its stream by the lengths those calls return.
 */
#include "decoder/tiny_decoder.h"

#include <algorithm>

namespace qelt::test {

TinyDecoder::TinyDecoder(int width, int height, int create_width, int create_height)
    : picture(size_t(width) * height * 3 / 2), width_(width), height_(height) {
    DecoderCreateParams create{API_VERSION, create_width, create_height, nullptr};
    create_result = codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr);
    handle_ = create.instance;
    stats.version = API_VERSION;
    output.format = PIXFMT_I420;
    output.planes[0] = picture.data();
    output.strides[0] = width;
}

TinyDecoder::~TinyDecoder() {
    if (handle_) codec_decoder(handle_, DECODER_OP_DESTROY, nullptr, nullptr);
}

int TinyDecoder::call(const uint8_t *data, int32_t length, uint32_t flags, bool with_stats) {
    DecoderFrameParams frame{};
    frame.version = frame_version;
    frame.decode_flags = flags;
    frame.input_data = data;
    frame.input_length = length;
    frame.output_picture = output;
    frame.brightness_offset = brightness;
    stats.output_type = kUnwritten;
    const int result = codec_decoder(handle_, DECODER_OP_DECODE, &frame, with_stats ? &stats : nullptr);
    flags_after = frame.decode_flags;
    return result;
}

int TinyFeeder::next(uint32_t flags, bool with_stats, size_t limit) {
    // At the end of the data this is 0, which is still a decode call; only a negative length
    // flushes.
    const size_t length = std::min(limit, data_.size() - position_);
    const int result = decoder_.call(data_.data() + position_, int32_t(length), flags, with_stats);
    // Zero or an error keeps the position, so the next call offers the same bytes again.
    if (result > 0) position_ += size_t(result);
    return result;
}

} // namespace qelt::test
