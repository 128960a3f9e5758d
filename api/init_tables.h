// Builders of the process-wide tables that INIT rebuilds on every call.
#pragma once

namespace qelt {

void init_idct_clamp_table();
void init_vlc_lookup_tables();
void init_qpel_tap_tables();
void init_yuv_to_rgb_tables();

} // namespace qelt
