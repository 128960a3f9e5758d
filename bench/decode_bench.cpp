// Test 9: decodes a stream file frame by frame through the public entries
// and reports the frame rate and a CRC-32 of the decoded pictures.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "bench/bench.h"
#include "qelt.h"

namespace qelt::bench {

namespace {

// The forced feature bits that the processor does not have, or 0.
uint32_t missing_forced_features() {
    // Without the force bit the flags are not checked here. With it, asking for 0x09 on a
    // processor reporting 0x01 returns 0x08.
    if (!(bench_forced_cpu_flags & CPUFLAG_FORCE)) return 0;
    GlobalInfoParams info{};
    info.version = API_VERSION;
    codec_global(nullptr, GLOBAL_OP_INFO, &info, nullptr);
    return bench_forced_cpu_flags & ~CPUFLAG_FORCE & ~info.cpu_features;
}

// Runs of bytes for the CRC, adjacent runs joined into one call.
class CrcRuns {
public:
    explicit CrcRuns(uint32_t crc) : crc_(crc) {}
    void add(const uint8_t *p, size_t n) {
        // Joining is possible because a CRC does not depend on how its bytes are split into calls.
        // The length is capped at INT_MAX since crc32_update takes an int. Bytes are only read at
        // a flush, so they must stay unchanged until finish.
        if (p != start_ + length_ || length_ + n > size_t(INT_MAX)) {
            flush();
            start_ = p;
        }
        length_ += n;
    }
    uint32_t finish() {
        flush();
        return crc_;
    }

private:
    void flush() {
        if (length_) crc_ = crc32_update(start_, int(length_), crc_);
        length_ = 0;
    }
    uint32_t crc_;
    const uint8_t *start_ = nullptr;
    size_t length_ = 0;
};

// Visible samples of the I420 output in the driver's reading order.
uint32_t picture_checksum(const uint8_t *out0, const uint8_t *u, const uint8_t *v, size_t stride, int width,
                          int height, uint32_t crc) {
    CrcRuns runs(crc);
    // Each step takes two luma rows, then one row of u and one of v; this order is part of the
    // checksum. At 176x144 that is 72 steps of 176 + 176 + 88 + 88 = 528 bytes. Halving rounds
    // down, so an odd last row is left out.
    for (int i = 0; i < height / 2; ++i) {
        runs.add(out0 + 2 * size_t(i) * stride, size_t(width));
        runs.add(out0 + (2 * size_t(i) + 1) * stride, size_t(width));
        runs.add(u + size_t(i) * stride, size_t(width / 2));
        runs.add(v + size_t(i) * stride, size_t(width / 2));
    }
    return runs.finish();
}

} // namespace

// Checks the forced features and the picture size before creating anything. Once the decoder
// exists, every failure falls through to the common cleanup at the end.
void bench_decode_file(const char *path, int width, int height, uint32_t expected) {
    if (uint32_t missing = missing_forced_features()) {
        std::printf("ERROR: the processor lacks forced features 0x%.8x, not decoding\n", missing);
        return;
    }
    // A size of 0 lets the decoder take the stream's, which the output
    // buffer would not hold.
    if (width <= 0 || height <= 0) {
        std::printf("ERROR: invalid picture size %dx%d\n", width, height);
        return;
    }

    GlobalInitParams init{};
    init.version = API_VERSION;
    init.cpu_features = bench_forced_cpu_flags;
    codec_global(nullptr, GLOBAL_OP_INIT, &init, nullptr);

    DecoderCreateParams create{};
    create.version = API_VERSION;
    create.width = width;
    create.height = height;
    int result = codec_decoder(nullptr, DECODER_OP_CREATE, &create, nullptr);
    if (result < 0) {
        std::printf("ERROR: can't init decoder (err=%d)\n", result);
        return;
    }
    void *handle = create.instance;

    uint8_t *file_data = nullptr;
    uint8_t *output = nullptr;
    FILE *file = std::fopen(path, "rb");
    long size = 0;
    if (!file) {
        std::printf("ERROR: can't open file '%s'\n", path);
    } else if (std::fseek(file, 0, SEEK_END) != 0 || (size = std::ftell(file)) <= 0 ||
               std::fseek(file, 0, SEEK_SET) != 0) {
        std::printf("ERROR: error while stating file\n");
    } else {
        // Rows are padded to a multiple of 32. A width of 176 gives a stride of 192, and a height
        // of 144 then needs 192 * 144 * 3 / 2 = 41472 bytes, plus 15 to allow for aligning the
        // start to 16.
        const size_t stride = (size_t(width) + 31) & ~size_t(31);
        file_data = static_cast<uint8_t *>(std::malloc(size_t(size)));
        output = static_cast<uint8_t *>(std::calloc(stride * size_t(height) * 3 / 2 + 15, 1));
        if (!file_data || !output) {
            std::printf("ERROR: malloc failed!\n");
        } else if (std::fread(file_data, size_t(size), 1, file) != 1) {
            std::printf("ERROR: file-read failed\n");
        } else {
            uint8_t *out0 = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(output) + 15) & ~uintptr_t(15));
            uint8_t *u = out0 + stride * size_t(height);
            // u and v lie side by side in the same rows, each taking half a stride, so all three
            // planes can use one stride value.
            uint8_t *v = u + stride / 2;
            // Starts at 0, unlike the kernel tests, which start at 0xFFFFFFFF; expected checksums
            // depend on this.
            uint32_t crc = 0;
            int frames = 0;
            long position = 0;
            // This clock measures processor time, so the frame rate is per CPU second. It includes
            // the checksum and any verbose printing.
            const double t0 = bench_clock_usec();
            while (position != size) {
                DecoderFrameParams frame{};
                frame.version = API_VERSION;
                frame.input_data = file_data + position;
                const long left = size - position;
                // The decoder's length field is 32 bits wide while long may be wider, so a large
                // remainder is offered in capped pieces.
                frame.input_length = left > INT32_MAX ? INT32_MAX : int32_t(left);
                frame.output_picture.format = PIXFMT_I420;
                frame.output_picture.planes[0] = out0;
                frame.output_picture.planes[1] = u;
                frame.output_picture.planes[2] = v;
                for (int k = 0; k < 3; ++k) frame.output_picture.strides[k] = int32_t(stride);
                result = codec_decoder(handle, DECODER_OP_DECODE, &frame, nullptr);
                if (result < 0) {
                    std::printf("ERROR: decoding failed for frame #%d (err=%d)!\n", frames, result);
                    break;
                }
                // A positive result is the number of bytes consumed. Zero would leave position
                // where it is and repeat the same call forever, so it ends the loop.
                if (result == 0) break;
                if (bench_verbose > 0) std::printf("#%d %d\n", frames, result);
                position += result;
                ++frames;
                // Runs after each successful call, so the checksum covers the output buffer once
                // per counted frame. An error stops the loop, but the totals so far are still
                // reported.
                crc = picture_checksum(out0, u, v, stride, width, height, crc);
            }
            const double elapsed = bench_clock_usec() - t0;
            const float fps = elapsed > 0 ? float(frames * 1000000.0 / elapsed) : 0.0f;
            // An expected value of 0 means there is nothing to compare with, and only the measured
            // checksum is printed.
            if (!expected) {
                if (elapsed > 0)
                    std::printf("%d frames decoded in %.3f s -> %.1f FPS   Checksum:0x%.8x\n", frames,
                                elapsed * double(0.000001f), double(fps), crc);
            } else {
                std::printf("FPS:%.1f Checksum: 0x%.8x Expected:0x%.8x | %s\n", double(fps), crc, expected,
                            crc == expected ? "OK" : "ERROR");
            }
        }
    }

    // The buffers may still be null here, which free accepts; fclose does not, hence the test on
    // file.
    std::free(output);
    std::free(file_data);
    result = codec_decoder(handle, DECODER_OP_DESTROY, nullptr, nullptr);
    if (result == RESULT_FAIL) std::printf("ERROR: destroy-decoder failed (err=%d)!\n", result);
    if (file) std::fclose(file);
}

} // namespace qelt::bench
