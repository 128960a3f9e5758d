// libFuzzer target of the decode call. The first byte chooses the decoder's
// size, the decode flags and the output format, the second how much data
// each call gets (0: all that is left, as a caller of an elementary stream
// does; n: at most 16 n bytes, as a container's packets); the rest is the
// stream. The plain setting runs, so that any processor will do.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelt.h"

namespace {

struct Size {
    int width, height;
};
// 0 x 0: the size comes from the layer header.
constexpr Size kSizes[4] = {{0, 0}, {176, 144}, {352, 288}, {32, 16}};
constexpr uint32_t kFormats[4] = {PIXFMT_I420, PIXFMT_ROWS, PIXFMT_BGRA, PIXFMT_YUYV};
// Layers larger than this are not delivered into (the output buffers
// would dominate the run).
constexpr int kLargestOutput = 1024 * 1024;

// The caller's picture, four bytes a sample at most, three planes for
// PIXFMT_ROWS.
struct Output {
    std::vector<uint8_t> buffer;
    ExternalPicture picture{};

    bool resize(uint32_t format, int width, int height) {
        if (int64_t(width) * height > kLargestOutput) return false;
        const size_t luma = size_t(width) * size_t(height);
        buffer.assign(luma * 4 + 64, 0);
        picture = {};
        picture.format = format;
        picture.planes[0] = buffer.data();
        picture.strides[0] = (format & PIXFMT_BGRA) ? 4 * width : (format & PIXFMT_YUYV) ? 2 * width : width;
        if ((format & ~PIXFMT_VFLIP) == PIXFMT_ROWS) {
            picture.planes[1] = buffer.data() + luma;
            picture.planes[2] = buffer.data() + luma + luma / 4;
            picture.strides[1] = picture.strides[2] = width / 2;
        }
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool initialised = [] {
        GlobalInitParams init{API_VERSION, 0x80000000u, 0};
        return codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr) == 0;
    }();
    if (!initialised || size < 2) return 0;
    const uint8_t options = data[0];
    const size_t packet = size_t(data[1]) * 16;
    data += 2;
    size -= 2;

    const Size fixed = kSizes[options & 3];
    uint32_t flags = 0;
    if (options & 4) flags |= DECODE_LOW_DELAY;
    if (options & 8) flags |= DECODE_DEBLOCK_LUMA | DECODE_DEBLOCK_CHROMA | DECODE_SMOOTH_LUMA;
    if (options & 16) flags |= DECODE_FILM_NOISE;
    const uint32_t format = kFormats[(options >> 5) & 3] | ((options & 128) ? PIXFMT_VFLIP : 0);

    DecoderCreateParams create{API_VERSION, fixed.width, fixed.height, nullptr};
    if (codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr) != 0) {
        if (create.instance) codec_decoder(create.instance, DECODER_OP_DESTROY, nullptr, nullptr);
        return 0;
    }
    Output out;
    bool deliverable = out.resize(format, fixed.width, fixed.height);
    auto call = [&](const uint8_t *input, int32_t length, uint32_t call_flags) {
        DecoderFrameParams frame{};
        frame.version = API_VERSION;
        frame.decode_flags = call_flags;
        frame.input_data = input;
        frame.input_length = length;
        frame.output_picture = out.picture;
        DecoderStats stats{};
        stats.version = API_VERSION;
        const int result = codec_decoder(create.instance, DECODER_OP_DECODE, &frame, &stats);
        if (stats.output_type == STATS_VOL && fixed.width == 0)
            deliverable = out.resize(format, stats.data.vol.width, stats.data.vol.height);
        return result;
    };

    size_t position = 0;
    for (int calls = 0; deliverable && position < size && calls < 512; ++calls) {
        size_t length = size - position;
        if (packet && length > packet) length = packet;
        const int result = call(data + position, int32_t(length), flags);
        if (result < 0) break;
        if (result == 0 && !packet) break;
        position += result ? size_t(result) : length;
    }
    if (deliverable) {
        const uint8_t placeholder = 0x7F;
        call(&placeholder, 1, flags);
        for (int i = 0; i < 3 && call(nullptr, -1, flags) == 0; ++i) {
        }
    }
    codec_decoder(create.instance, DECODER_OP_DESTROY, nullptr, nullptr);
    return 0;
}
