// A decoder made through the public entry, with its caller's I420 picture,
// and a caller that feeds a stream from where the last call stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/decoder_instance.h"
#include "qelt.h"

namespace qelt::test {

// What a call finds in output_type when the decoder wrote nothing there.
inline constexpr int32_t kUnwritten = 77;

class TinyDecoder {
public:
    // A decoder created with create_width x create_height, delivering into
    // an I420 picture of width x height.
    TinyDecoder(int width, int height, int create_width = 0, int create_height = 0);
    ~TinyDecoder();
    TinyDecoder(const TinyDecoder &) = delete;
    TinyDecoder &operator=(const TinyDecoder &) = delete;

    // One decode call (a flush when length < 0); output_type is set to
    // kUnwritten first.
    int call(const uint8_t *data, int32_t length, uint32_t flags = 0, bool with_stats = true);
    int flush(uint32_t flags = 0) { return call(nullptr, -1, flags); }

    DecoderInstance *instance() const { return static_cast<DecoderInstance *>(handle_); }
    int luma(int x, int y) const { return picture[size_t(y * width_ + x)]; }
    // plane 1 Cb, 2 Cr.
    int chroma(int plane, int x, int y) const {
        return picture[size_t(width_ * height_ + (plane - 1) * (width_ / 2) * (height_ / 2) + y * (width_ / 2) + x)];
    }

    int create_result = 0;
    int32_t frame_version = API_VERSION;
    int32_t brightness = 0;
    uint32_t flags_after = 0; // decode_flags as the last call left them
    DecoderStats stats{};
    ExternalPicture output{}; // I420 over picture, unless a test changes it
    std::vector<uint8_t> picture;

private:
    void *handle_ = nullptr;
    int width_, height_;
};

class TinyFeeder {
public:
    TinyFeeder(TinyDecoder &decoder, std::vector<uint8_t> data) : decoder_(decoder), data_(std::move(data)) {}
    // Decodes at most limit bytes from the position; a positive result
    // advances it.
    int next(uint32_t flags = 0, bool with_stats = true, size_t limit = SIZE_MAX);
    size_t position() const { return position_; }

private:
    TinyDecoder &decoder_;
    std::vector<uint8_t> data_;
    size_t position_ = 0;
};

} // namespace qelt::test
