#include "decoder/decode_support.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace qelt::test {

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

DecodedStream decode_stream(const std::vector<uint8_t> &data, int width, int height, uint32_t flags) {
    DecodedStream out;
    // A fixed size: a layer of another size cannot write past the picture.
    DecoderCreateParams create{API_VERSION, width, height, nullptr};
    if ((out.error = codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr)) < 0) return out;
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
        if (result >= 0 && stats.output_type > STATS_NOTHING) {
            out.frames.push_back(picture);
            out.types.push_back(stats.output_type);
        }
        return result;
    };
    while (position < data.size()) {
        const int result = call(int32_t(data.size() - position));
        if (result < 0) {
            out.error = result;
            break;
        }
        if (result == 0) break;
        position += size_t(result);
    }
    for (int i = 0; i < 4 && call(-1) == 0; ++i) {
    }
    codec_decoder(create.instance, DECODER_OP_DESTROY, nullptr, nullptr);
    return out;
}

double luma_psnr(const uint8_t *a, const uint8_t *b, int width, int height) {
    const int64_t samples = int64_t(width) * height;
    double sum = 0;
    for (int64_t i = 0; i < samples; ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
    if (sum == 0) return 99.99;
    return 10 * std::log10(255.0 * 255.0 * double(samples) / sum);
}

} // namespace qelt::test
