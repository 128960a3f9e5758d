// Decoding a whole stream through the public entry, call by call, then
// draining the decoder with flush requests. Header only, on qelt.h alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelt.h"

namespace qelt::test {

// Decodes data into I420 pictures of width x height with the decode flags;
// on_picture(picture, stats) for every picture delivered, in display order.
// Returns the first negative result other than the end of a flush, or 0.
template <class OnPicture>
int decode_whole_stream(const std::vector<uint8_t> &data, int width, int height, uint32_t flags,
                        OnPicture &&on_picture) {
    // A fixed size: a layer of another size cannot write past the picture.
    DecoderCreateParams create{API_VERSION, width, height, nullptr};
    int error = codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr);
    if (error < 0) return error;
    std::vector<uint8_t> picture(size_t(width) * height * 3 / 2);
    size_t position = 0;
    auto call = [&](int32_t length) {
        DecoderFrameParams frame{};
        frame.version = API_VERSION;
        frame.decode_flags = flags;
        frame.input_data = data.data() + position;
        frame.input_length = length;
        frame.output_picture.format = PIXFMT_I420;
        frame.output_picture.planes[0] = picture.data();
        frame.output_picture.strides[0] = width;
        DecoderStats stats{};
        stats.version = API_VERSION;
        const int result = codec_decoder(create.instance, DECODER_OP_DECODE, &frame, &stats);
        if (result >= 0 && stats.output_type > STATS_NOTHING) on_picture(picture, stats);
        return result;
    };
    error = 0;
    while (position < data.size()) {
        const int result = call(int32_t(data.size() - position));
        if (result < 0) {
            error = result;
            break;
        }
        if (result == 0) break;
        position += size_t(result);
    }
    for (int i = 0; i < 4 && call(-1) == 0; ++i) {
    }
    codec_decoder(create.instance, DECODER_OP_DESTROY, nullptr, nullptr);
    return error;
}

} // namespace qelt::test
