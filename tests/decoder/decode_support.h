// Decoding whole streams through the public entry, for the decoder tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoder/decoder_instance.h"
#include "qelt.h"

namespace qelt::test {

std::vector<uint8_t> read_file(const std::string &path);

struct DecodedStream {
    std::vector<std::vector<uint8_t>> frames; // I420, width x height
    std::vector<int32_t> types;               // STATS_ code of each frame
    int error = 0;                            // the first negative result other than the end of a flush
};

// Called after each call that delivered a picture, with the instance as the
// call left it.
using DeliveryObserver = std::function<void(const DecoderInstance &, int32_t output_type)>;

// Decodes data frame by frame into I420 pictures, then drains the decoder
// with flush requests.
DecodedStream decode_stream(const std::vector<uint8_t> &data, int width, int height, uint32_t flags = 0,
                            const DeliveryObserver &observer = {});

// Luma PSNR of two I420 frames; the 16x16 macroblocks whose entry in
// excluded is non-zero are left out, when it is given.
double luma_psnr(const uint8_t *a, const uint8_t *b, int width, int height,
                 const std::vector<uint8_t> *excluded = nullptr);

} // namespace qelt::test
