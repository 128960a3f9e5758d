/*
 * Writes layer, group and picture headers bit by bit from plain specs, so a test can choose their
 * fields. Each header opens with an aligned start code and ends without stuffing, so the caller
 * can go on writing at the next bit. The picture spec repeats facts of the layer header, such as
 * interlacing, quantiser precision and the width of the time increment, and the two must agree for
 * a reader to parse the picture.
 */
#include "support/header_builder.h"

#include "bitstream/vlc_tables.h"

namespace qelt::test {

void write_vol(BitWriter &w, const VolSpec &v) {
    w.start_code(0x20);
    w.put(0, 1).put(1, 8); // random_accessible_vol, video_object_type_indication
    if (v.verid != 1) w.put(1, 1).put(uint32_t(v.verid), 4).put(1, 3);
    else w.put(0, 1);
    w.put(uint32_t(v.aspect_ratio), 4);
    if (v.aspect_ratio == 15) w.put(uint32_t(v.par_width), 8).put(uint32_t(v.par_height), 8);
    if (v.low_delay >= 0) {
        w.put(1, 1).put(1, 2).put(uint32_t(v.low_delay), 1).put(v.vbv, 1);
        if (v.vbv) w.put(0x7FFF, 32).put(0x7FFF, 32).put(0x7FFF, 15); // 79 bits
    } else {
        w.put(0, 1);
    }
    w.put(uint32_t(v.shape), 2);
    if (v.shape == 3 && v.verid != 1) w.put(0, 4);
    // Width that holds any increment below the resolution: 25 gives 24, which takes 5 bits, and a
    // resolution of 1 still takes one bit.
    uint32_t bits = v.resolution > 1 ? significant_bits(uint32_t(v.resolution - 1)) : 1;
    w.put(1, 1).put(uint32_t(v.resolution), 16).put(1, 1);
    if (v.fixed_increment >= 0) w.put(1, 1).put(uint32_t(v.fixed_increment), bits);
    else w.put(0, 1);
    if (v.shape == 2) {
        if (v.verid != 1) w.put(uint32_t(v.scalability), 1);
        if (v.scalability) w.put(0, 4 + 20);
        w.put(1, 1);
        return;
    }
    if (v.shape == 0) w.put(1, 1).put(uint32_t(v.width), 13).put(1, 1).put(uint32_t(v.height), 13).put(1, 1);
    // With verid 1 the sprite field is a single bit, so put would cut a value of 2 to 0; sprite 2
    // needs another verid.
    w.put(uint32_t(v.interlaced), 1).put(1, 1).put(uint32_t(v.sprite), v.verid == 1 ? 1 : 2);
    if (v.sprite == 1 || v.sprite == 2) {
        if (v.sprite == 1) w.put(0, 56);
        w.put(uint32_t(v.warping_points), 6).put(uint32_t(v.warping_accuracy), 2).put(uint32_t(v.brightness_change), 1);
        if (v.sprite == 1) w.put(0, 1);
    }
    if (v.verid != 1 && v.shape != 0) w.put(1, 1);
    if (v.quant_precision) w.put(1, 1).put(uint32_t(v.quant_precision), 4).put(8, 4);
    else w.put(0, 1);
    if (v.shape == 3) w.put(0, 3);
    w.put(uint32_t(v.quant_type), 1);
    if (v.quant_type)
        for (const std::vector<int> *m : {&v.intra_matrix, &v.inter_matrix}) {
            // An empty list writes only the 0 flag. Weights go out exactly as listed, so a list
            // shorter than 64 has to bring its own ending 0.
            w.put(!m->empty(), 1);
            for (int weight : *m) w.put(uint32_t(weight), 8);
        }
    if (v.verid != 1) w.put(uint32_t(v.quarter_sample), 1);
    w.put(v.estimation_method < 0, 1);
    if (v.estimation_method >= 0) {
        w.put(uint32_t(v.estimation_method), 2);
        // The leading flag is inverted: 1 means the whole group is unused and its flags are left
        // out. With only flag 7 set, group(6, 4) writes 0 and then 0100.
        auto group = [&](int first, int count) {
            bool any = false;
            for (int i = first; i < first + count; ++i) any |= v.estimation_flags[size_t(i)] != 0;
            w.put(!any, 1);
            if (any)
                for (int i = first; i < first + count; ++i) w.put(uint32_t(v.estimation_flags[size_t(i)]), 1);
        };
        if (v.estimation_method < 2) {
            group(0, 6);
            group(6, 4);
            w.put(1, 1);
            group(10, 4);
            group(14, 6);
            w.put(1, 1);
            if (v.estimation_method == 1) group(20, 2);
        }
    }
    w.put(1, 1).put(uint32_t(v.data_partitioned), 1);
    if (v.data_partitioned) w.put(0, 1);
    if (v.verid != 1) {
        w.put(uint32_t(v.newpred), 1);
        if (v.newpred) w.put(0, 3);
        w.put(uint32_t(v.reduced_resolution), 1);
    }
    w.put(uint32_t(v.scalability), 1);
    if (v.scalability) w.put(0, 27);
}

void write_warp_value(BitWriter &w, int value) {
    uint32_t magnitude = uint32_t(value < 0 ? -value : value);
    uint32_t n = significant_bits(magnitude);
    const VlcCode &c = WARP_LENGTH_CODES[n];
    w.put(c.code, c.length);
    // A negative value is stored as value + 2^n - 1, which leaves its top bit clear: -5 has n 3
    // and becomes 2, or 010, while 5 stays 101.
    w.put(value >= 0 ? uint32_t(value) : uint32_t(value + (1 << n) - 1), n);
    w.put(1, 1);
}

void write_gov(BitWriter &w, int hours, int minutes, int seconds) {
    w.start_code(0xB3);
    w.put(uint32_t(hours), 5).put(uint32_t(minutes), 6).put(1, 1).put(uint32_t(seconds), 6).put(0, 2);
}

void write_vop(BitWriter &w, const VopSpec &v) {
    w.start_code(0xB6);
    w.put(uint32_t(v.type), 2);
    // The seconds are counted in ones ended by a zero, so 2 is 110.
    for (int i = 0; i < v.modulo_seconds; ++i) w.put(1, 1);
    w.put(0, 1).put(1, 1).put(uint32_t(v.increment), uint32_t(v.time_increment_bits)).put(1, 1);
    w.put(uint32_t(v.coded), 1);
    // A picture that is not coded has nothing after this flag.
    if (!v.coded) return;
    if (v.type == 1 || v.type == 3) w.put(uint32_t(v.rounding), 1);
    for (int i = 0; i < v.complexity_counters; ++i) w.put(0xA5, 8);
    w.put(uint32_t(v.intra_dc_vlc_thr), 3);
    if (v.interlaced) w.put(uint32_t(v.top_field_first), 1).put(uint32_t(v.alternate_vertical_scan), 1);
    for (int value : v.warp_values) write_warp_value(w, value);
    w.put(uint32_t(v.quant), uint32_t(v.quant_precision));
    // Type 0 carries no vector range, type 2 carries both, and the others only the forward one.
    if (v.type != 0) w.put(uint32_t(v.fcode_forward), 3);
    if (v.type == 2) w.put(uint32_t(v.fcode_backward), 3);
}

} // namespace qelt::test
