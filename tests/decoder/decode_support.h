// Decoding whole streams through the public entry, for the decoder tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelt.h"

namespace qelt::test {

std::vector<uint8_t> read_file(const std::string &path);

struct DecodedStream {
    std::vector<std::vector<uint8_t>> frames; // I420, width x height
    std::vector<int32_t> types;               // STATS_ code of each frame
    int error = 0;                            // the first negative result other than the end of a flush
};

// Decodes data frame by frame into I420 pictures, then drains the decoder
// with flush requests.
DecodedStream decode_stream(const std::vector<uint8_t> &data, int width, int height, uint32_t flags = 0);

// Luma PSNR of two I420 frames.
double luma_psnr(const uint8_t *a, const uint8_t *b, int width, int height);

} // namespace qelt::test
