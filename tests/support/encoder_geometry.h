// The picture geometry of an encoder instance, for tests that drive the
// encoder's pieces without creating an instance.
#pragma once

#include "encoder/encoder.h"

namespace qelt::test {

// Visible size, padded size and macroblock counts as create sets them.
inline void set_instance_geometry(EncoderInstance *in, int width, int height) {
    in->width = width;
    in->height = height;
    in->padded_width = int32_t(padded_dimension(uint32_t(width)));
    in->padded_height = int32_t(padded_dimension(uint32_t(height)));
    in->mb_columns = (width + 15) >> 4;
    in->mb_rows = (height + 15) >> 4;
}

} // namespace qelt::test
