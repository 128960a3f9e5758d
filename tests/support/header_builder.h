// Hand-built layer and VOP headers for the parser's and the decoder's tests.
#pragma once

#include <vector>

#include "support/bit_writer.h"

namespace qelt::test {

struct VolSpec {
    int verid = 1; // 1: the layer carries no identifier
    int aspect_ratio = 1, par_width = 0, par_height = 0;
    int low_delay = -1; // -1: no vol_control_parameters
    bool vbv = false;
    int shape = 0;
    int resolution = 30;
    int fixed_increment = -1; // -1: no fixed_vop_rate
    int width = 176, height = 144;
    int interlaced = 0;
    int sprite = 0, warping_points = 0, warping_accuracy = 0, brightness_change = 0;
    int quant_precision = 0; // 0: not_8_bit 0
    int quant_type = 0;
    // Weights in zigzag order as transmitted, a 0 included; empty: not loaded.
    std::vector<int> intra_matrix, inter_matrix;
    int quarter_sample = 0;
    // -1: disabled; else the estimation method with the flags of its groups,
    // a group of all zeros written as disabled.
    int estimation_method = -1;
    std::vector<int> estimation_flags = std::vector<int>(22, 0);
    int data_partitioned = 0;
    int newpred = 0, reduced_resolution = 0;
    int scalability = 0;
};

// The start code and the layer header.
void write_vol(BitWriter &w, const VolSpec &v);

struct VopSpec {
    int type = 0;
    int modulo_seconds = 0;
    int increment = 0;
    int time_increment_bits = 5; // of the layer
    int coded = 1;
    int rounding = 0;
    int complexity_counters = 0; // counters of 8 bits each
    int intra_dc_vlc_thr = 0;
    int interlaced = 0, top_field_first = 0, alternate_vertical_scan = 0;
    std::vector<int> warp_values; // du, dv, ... as length class and value
    int quant_precision = 5, quant = 4;
    int fcode_forward = 1, fcode_backward = 1;
};

// The start code and the VOP header.
void write_vop(BitWriter &w, const VopSpec &v);

// The start code and the group-of-VOP header: time code, closed_gov 0,
// broken_link 0.
void write_gov(BitWriter &w, int hours, int minutes, int seconds);

// One sprite-trajectory coordinate: length class, value, marker.
void write_warp_value(BitWriter &w, int value);

} // namespace qelt::test
