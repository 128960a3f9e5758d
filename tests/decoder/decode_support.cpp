/*
 * Reads files whole, runs a stream through decode_whole_stream while keeping the delivered
 * pictures and their output types in step, and measures by luma PSNR how close two pictures are.
 */
#include "decoder/decode_support.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "support/decode_loop.h"

namespace qelt::test {

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

DecodedStream decode_stream(const std::vector<uint8_t> &data, int width, int height, uint32_t flags) {
    DecodedStream out;
    out.error = decode_whole_stream(data, width, height, flags, [&](const std::vector<uint8_t> &picture,
                                                                    const DecoderStats &stats) {
        out.frames.push_back(picture);
        out.types.push_back(stats.output_type);
    });
    return out;
}

double luma_psnr(const uint8_t *a, const uint8_t *b, int width, int height) {
    const int64_t samples = int64_t(width) * height;
    double sum = 0;
    // The uint8_t samples promote to int, so a negative difference squares correctly.
    for (int64_t i = 0; i < samples; ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
    // Identical pictures would divide by zero below.
    if (sum == 0) return 99.99;
    return 10 * std::log10(255.0 * 255.0 * double(samples) / sum);
}

} // namespace qelt::test
