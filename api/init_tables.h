// The process-wide tables that INIT rebuilds on every call, by their
// builders in the layers that own them, in the order INIT runs them.
#pragma once

#include "bitstream/vlc_tables.h"
#include "kernels/dct/dct.h"
#include "kernels/qpel/qpel.h"
#include "picture/colour.h"

namespace qelt {

inline constexpr void (*kTableBuilders[])() = {
    init_idct_clamp_table,
    init_vlc_lookup_tables,
    init_qpel_tap_tables,
    init_yuv_to_rgb_tables,
};

} // namespace qelt
