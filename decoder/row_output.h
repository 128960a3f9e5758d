// Macroblock runs of a row that go to the caller as they are decoded when
// the output format is PIXFMT_ROWS.
#pragma once

#include "decoder/decoder_instance.h"
#include "picture/utilities.h"

namespace qelt {

class RowRuns {
public:
    explicit RowRuns(const DecoderInstance *d) : d_(d) {}
    // A run starts at column x of row y.
    void start(int x, int y) {
        start_ = x;
        row_ = y;
        length_ = 0;
    }
    void add() { ++length_; }
    // Delivers the pending run; the next one starts at column x.
    void flush(int next_x) {
        if (d_->row_output && length_ > 0)
            planar_image_output_mb_run(&d_->current, int(d_->padded_width), d_->layer.width, d_->layer.height,
                                       d_->row_output, start_, row_, length_);
        start_ = next_x;
        length_ = 0;
    }

    // Moves a macroblock loop to number m of a video packet after
    // delivering the pending run; false when m lies outside the picture.
    bool move_to(int m, int columns, int total, int *n, int *x, int *y) {
        flush(0);
        if (m < 0 || m >= total) return false;
        *n = m;
        *x = m % columns;
        *y = m / columns;
        start(*x, *y);
        return true;
    }

private:
    const DecoderInstance *d_;
    int start_ = 0, row_ = 0, length_ = 0;
};

} // namespace qelt
