/*
 * Writes headers with the stream writer into memory and checks them in two ways: bit by bit
 * against hand-worked patterns, and by reading them back with the project's parser and comparing
 * records. A default layer is built first, each case changes a few of its fields, and the stream
 * headers are written before any VOP header so that the parser knows the field widths when it
 * reaches the VOP. The bit checks catch an error that writer and parser share, which a round trip
 * alone would pass. They also cover fields the parser does not keep.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitstream/stream_headers.h"
#include "bitstream/stream_writer.h"
#include "bitstream/vlc_tables.h"
#include "core/quant_matrix.h"
#include "header_readback.h"
#include "support/test_support.h"

namespace qelt::test {
namespace {

// A writer over a buffer of its own.
struct Output {
    // 64 KiB, far more than the longest stream written here, which is the stream headers followed
    // by 64 VOP headers.
    std::vector<uint8_t> storage = std::vector<uint8_t>(1 << 16);
    BitBuffer b;
    // The buffer is set up over storage, so an Output is used where it is built: a copied one
    // would have its own vector but a BitBuffer set up over the old one.
    Output() { bit_buffer_init(&b, storage.data(), 0); }
    uint64_t position() const { return bit_buffer_position(&b); }
    std::vector<uint8_t> bytes() {
        // The flush runs on a copy of the writer's state, so b keeps its position. A test can take
        // the bytes and still compare position() with the exact number of bits written, not
        // counting the padding of the last byte.
        BitBuffer copy = b;
        uint32_t n = bit_buffer_flush(&copy);
        return std::vector<uint8_t>(storage.begin(), storage.begin() + n);
    }
};

// n bits from a bit offset of data.
uint32_t bits_at(const std::vector<uint8_t> &data, uint64_t bit, uint32_t n) {
    // Most significant bit first, as the stream is written: bit 10 is in byte 1 and is reached by
    // a shift of 7 - 2 = 5. The result holds at most 32 bits, and the caller must keep bit + n
    // inside data, since nothing is checked here.
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++bit) v = v << 1 | ((data[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
}

// A string of '0' and '1' from a bit offset.
std::string bit_text(const std::vector<uint8_t> &data, uint64_t bit, uint32_t n) {
    // Takes one bit per step, so unlike bits_at it has no limit of 32 bits and keeps leading
    // zeros, which lets a failed comparison show the whole pattern.
    std::string s;
    for (uint32_t i = 0; i < n; ++i) s += char('0' + bits_at(data, bit + i, 1));
    return s;
}

// A layer as the encoder fills it for 352x288 at 25 ticks per second, one
// tick per frame and no flags.
struct Layer {
    // Owned by the layer and reached by the writer through h.quant_matrices. A copied Layer would
    // still point at the matrices of its source, which is why the cases change a layer in place
    // through a reference.
    QuantMatrixSet matrices{};
    LayerHeader h{};
    Layer() {
        quant_matrix_load_defaults(&matrices);
        h.profile_level = 3;
        h.visual_object_verid = 1;
        h.object_type = OBJECT_TYPE_SIMPLE;
        h.aspect_ratio_info = 1;
        h.low_delay = 1;
        h.time_increment_resolution = 25;
        // Must match the resolution: increments run from 0 to 24, and 24 needs 5 bits. Use
        // resolution() to change both together.
        h.time_increment_bits = 5;
        h.fixed_vop_time_increment = 1;
        h.width = 352;
        h.height = 288;
        h.quant_precision = 5;
        h.quant_matrices = &matrices;
        h.complexity_estimation_disable = 1;
        h.resync_marker_disable = 1;
        h.encoder_build = QELT_SIGNATURE_BUILD;
    }
    // What an encoder that uses one of the advanced tools declares.
    void advanced(bool version2) {
        // Without version2 the verid stays 1. In MPEG-4 Part 2 syntax quarter_sample is present
        // only for a verid other than 1, and sprite_enable is then two bits instead of one, so the
        // cases with either tool ask for version 2.
        h.profile_level = 0xF5;
        h.object_type = OBJECT_TYPE_ADVANCED_SIMPLE;
        if (version2) h.visual_object_verid = 2;
    }
    // The field must hold the largest increment, ticks - 1, in at least one bit: 25 ticks give 24
    // and 5 bits, 30000 give 29999 and 15 bits, 1 gives 0 and still 1 bit. The fixed increment is
    // left as it was, so a case that needs another one sets it itself.
    void resolution(int ticks) {
        h.time_increment_resolution = ticks;
        h.time_increment_bits = int32_t(std::max(significant_bits(uint32_t(ticks - 1)), 1u));
    }
};

// Pins the exact bytes of the default layer, on which the fixed offsets of later tests rest. Four
// start codes with their data take 5 + 5 + 4 + 4 = 18 bytes, so the layer's own fields begin at
// byte 18. They fill 11 bytes, the last being 0x8F: three field bits 100, then the stuffing 01111.
// The user data adds 4 + 8 bytes, 41 in all.
TEST(StreamWriter, DefaultHeadersBytes) {
    Layer layer;
    Output out;
    write_stream_headers(&out.b, &layer.h);
    const std::vector<uint8_t> expected = {
        0x00, 0x00, 0x01, 0xB0, 0x03, 0x00, 0x00, 0x01, 0xB5, 0x09, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        0x20, 0x00, 0x86, 0xC4, 0x00, 0x67, 0x0C, 0x2C, 0x10, 0x90, 0x51, 0x8F, 0x00, 0x00, 0x01, 0xB2,
        'Q', 'e', 'l', 't', '0', '0', '4', '7'};
    EXPECT_EQ(out.bytes(), expected);
    EXPECT_EQ(out.position(), 41u * 8);
}

struct LayerCase {
    const char *name;
    // Receives a default layer and changes only what the case is about, so whatever it does not
    // mention keeps the default value.
    std::function<void(Layer &)> set;
};

// One layer per case goes through writer and parser. A VOP header follows the layer because a
// field of wrong width or bad stuffing would then also lose or spoil the VOP.
TEST(StreamWriter, LayerHeadersReadBack) {
    auto custom = [](Layer &l, bool intra, bool inter, uint32_t seed) {
        uint8_t w[64];
        TestRandom rng(seed);
        // Weights start at 1 because a 0 in the stream ends the list of weights early. The fixed
        // seed gives each case the same matrix on every run.
        for (uint8_t &v : w) v = uint8_t(rng.range(1, 255));
        if (intra) quant_matrix_load_intra(&l.matrices, w);
        if (inter) quant_matrix_load_inter(&l.matrices, w);
    };
    const LayerCase cases[] = {
        {"default", [](Layer &) {}},
        {"2x2", [](Layer &l) { l.h.width = l.h.height = 2; }},
        {"8190x8190", [](Layer &l) { l.h.width = l.h.height = 8190; }},
        {"8190x2", [](Layer &l) { l.h.width = 8190, l.h.height = 2; }},
        {"1 tick per second", [](Layer &l) { l.resolution(1); }},
        {"2 ticks", [](Layer &l) { l.resolution(2), l.h.fixed_vop_time_increment = 1; }},
        {"3 ticks", [](Layer &l) { l.resolution(3), l.h.fixed_vop_time_increment = 3; }},
        {"30000 ticks", [](Layer &l) { l.resolution(30000), l.h.fixed_vop_time_increment = 1001; }},
        {"65535 ticks", [](Layer &l) { l.resolution(65535), l.h.fixed_vop_time_increment = 65535; }},
        {"variable rate", [](Layer &l) { l.h.fixed_vop_time_increment = 0; }},
        {"pixel aspect", [](Layer &l) { l.h.aspect_ratio_info = 15, l.h.par_width = 255, l.h.par_height = 17; }},
        {"aspect 2", [](Layer &l) { l.h.aspect_ratio_info = 2; }},
        {"b-frames", [](Layer &l) { l.advanced(false), l.h.low_delay = 0; }},
        {"interlaced", [](Layer &l) { l.advanced(false), l.h.interlaced = 1; }},
        {"quarter-sample", [](Layer &l) { l.advanced(true), l.h.quarter_sample = 1; }},
        {"gmc 1 point", [](Layer &l) {
             l.advanced(true);
             l.h.sprite_enable = 2, l.h.no_of_sprite_warping_points = 1, l.h.sprite_warping_accuracy = 0;
         }},
        {"gmc 2 points", [](Layer &l) {
             l.advanced(true);
             l.h.sprite_enable = 2, l.h.no_of_sprite_warping_points = 2, l.h.sprite_warping_accuracy = 1;
         }},
        {"gmc 3 points", [](Layer &l) {
             l.advanced(true);
             l.h.sprite_enable = 2, l.h.no_of_sprite_warping_points = 3, l.h.sprite_warping_accuracy = 3;
         }},
        {"gmc and quarter-sample", [](Layer &l) {
             l.advanced(true);
             l.h.quarter_sample = 1, l.h.sprite_enable = 2, l.h.no_of_sprite_warping_points = 3;
             l.h.sprite_warping_accuracy = 3;
         }},
        {"mpeg default matrices", [](Layer &l) { l.advanced(false), l.h.quant_type = 1; }},
        {"mpeg custom intra", [&](Layer &l) { l.advanced(false), l.h.quant_type = 1, custom(l, true, false, 1); }},
        {"mpeg custom inter", [&](Layer &l) { l.advanced(false), l.h.quant_type = 1, custom(l, false, true, 2); }},
        {"mpeg both custom", [&](Layer &l) {
             l.advanced(true), l.h.quant_type = 1, l.h.quarter_sample = 1, custom(l, true, true, 3);
         }},
        {"every tool", [&](Layer &l) {
             l.advanced(true);
             l.h.quant_type = 1, custom(l, true, false, 4);
             l.h.quarter_sample = 1, l.h.interlaced = 1, l.h.low_delay = 0;
             l.h.sprite_enable = 2, l.h.no_of_sprite_warping_points = 3, l.h.sprite_warping_accuracy = 3;
         }},
        {"resync markers", [](Layer &l) { l.h.resync_marker_disable = 0; }},
        {"flat content", [](Layer &l) { l.h.flat_content = 1; }},
        {"compatibility signature", [](Layer &l) { l.h.compat_signature = 1; }},
        {"packed", [](Layer &l) { l.advanced(false), l.h.low_delay = 0, l.h.compat_signature = 1, l.h.packed_bitstream = 1; }},
        {"no own signature", [](Layer &l) { l.h.encoder_build = ENCODER_BUILD_UNKNOWN; }},
        {"other build", [](Layer &l) { l.h.encoder_build = 12345, l.h.flat_content = 1, l.h.compat_signature = 1; }},
    };
    for (const LayerCase &c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer;
        c.set(layer);
        Output out;
        write_stream_headers(&out.b, &layer.h);
        VopHeader vop{};
        vop.coding_type = CODING_TYPE_I, vop.vop_coded = 1, vop.quant = 7, vop.intra_dc_threshold = 32;
        write_frame_header(&out.b, &layer.h, &vop);
        std::vector<uint8_t> bytes = out.bytes();
        ReadBack r;
        read_back(bytes, &r);
        // Each case reads into a fresh ReadBack, whose records have seen no header yet, so the
        // first layer header has to be reported as a new size.
        ASSERT_EQ(r.results.front(), PARSE_VOL_NEW_SIZE);
        expect_same_layer(layer.h, r.layer);
        ASSERT_EQ(r.vops.size(), 1u); // the header ended where the VOP begins
        // Fields the parser passes over, at their places.
        EXPECT_EQ(bytes[4], layer.h.profile_level);
        // The layer's fields start at byte 18 and the object type comes after a single flag bit.
        // In the default header the bytes 0x00 0x86 begin 0 00000001 0, which is the flag, type 1
        // and no version field.
        EXPECT_EQ(bits_at(bytes, 18 * 8 + 1, 8), uint32_t(layer.h.object_type));
        EXPECT_EQ(bits_at(bytes, 18 * 8 + 9, 1), layer.h.visual_object_verid == 2 ? 1u : 0u);
        // The four version bits exist only when the flag before them is 1. Without it the same
        // place holds the next field, so it must not be checked as a version.
        if (layer.h.visual_object_verid == 2) {
            EXPECT_EQ(bits_at(bytes, 18 * 8 + 10, 4), 2u);
        }
    }
}

// Weights are sent in zigzag order up to the first value of the final run of equal ones, then a 0
// tells the parser to repeat the last value. In "early" the last change is from 25 at index 5 to
// 30 at index 6, so 7 values are sent and then the 0. When the last two values differ, all 64 are
// sent and no 0 follows.
TEST(StreamWriter, MatricesUpToTheirLastChange) {
    struct Case {
        const char *name;
        std::vector<int> zigzag; // the inter weights in zigzag order
        size_t written;          // values before the 0, or 64 without it
    };
    std::vector<int> all16(64, 16), ramp(64), late(64, 16), early(64, 30);
    for (int i = 0; i < 64; ++i) ramp[size_t(i)] = 8 + i;
    late[63] = 17; // the last two differ: 64 values
    early[0] = 10, early[1] = 20, early[5] = 25;
    const Case cases[] = {{"all 16", all16, 1}, {"ramp", ramp, 64}, {"last two differ", late, 64}, {"early", early, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer;
        // Set without calling advanced(true): the version bits that call adds would move the
        // quant_type bit away from the fixed offset used below.
        layer.h.quant_type = 1;
        uint8_t raster[64];
        // The matrix loader takes raster order, while the case lists its weights in the order they
        // are sent.
        for (int i = 0; i < 64; ++i) raster[SCAN_ORDERS[0][i]] = uint8_t(c.zigzag[size_t(i)]);
        quant_matrix_load_inter(&layer.matrices, raster);
        Output out;
        write_stream_headers(&out.b, &layer.h);
        std::vector<uint8_t> bytes = out.bytes();
        // The default layer's quant_type bit lies 78 bits into the header.
        uint64_t bit = 18 * 8 + 78;
        // In the default bytes this is bit 6 of byte 27 (18 * 8 + 78 = 27 * 8 + 6), where 0x51 has
        // a 0 for quant type 0.
        EXPECT_EQ(bit_text(bytes, bit, 3), "101"); // quant_type, load_intra 0, load_inter 1
        bit += 3;
        for (size_t i = 0; i < c.written; ++i, bit += 8) EXPECT_EQ(bits_at(bytes, bit, 8), uint32_t(c.zigzag[i])) << i;
        if (c.written < 64) {
            EXPECT_EQ(bits_at(bytes, bit, 8), 0u);
        }
        ReadBack r;
        read_back(bytes, &r);
        expect_same_layer(layer.h, r.layer);
    }
}

// Stuffing is a 0 followed by ones up to the byte boundary and is never empty, so a layer that
// already ends on a boundary gets 0x7F. The default 5-bit increment ends 3 bits into a byte, so
// the 2-bit one ends exactly on a boundary and is the one hit.
TEST(StreamWriter, LayerEndingOnAByteBoundaryGetsAWholeStuffingByte) {
    // Each step of the increment field moves the layer's end by one bit:
    // one of eight ends on a boundary.
    int whole_bytes = 0;
    for (int bits = 1; bits <= 8; ++bits) {
        Layer layer;
        // 1 << bits ticks make the largest increment all ones, for example 8 ticks give 7 and 3
        // bits, so the field is exactly bits wide.
        layer.resolution(1 << bits);
        // Without a build no signature is written after the layer, so the last byte of the output
        // is the layer's stuffing.
        layer.h.encoder_build = ENCODER_BUILD_UNKNOWN;
        Output out;
        write_stream_headers(&out.b, &layer.h);
        std::vector<uint8_t> bytes = out.bytes();
        ASSERT_EQ(layer.h.time_increment_bits, bits);
        whole_bytes += bytes.back() == 0x7F;
        ReadBack r;
        read_back(bytes, &r);
        expect_same_layer(layer.h, r.layer);
    }
    EXPECT_EQ(whole_bytes, 1);
}

// Writes 64 VOPs per layer kind with fields that cycle at different periods, so many combinations
// meet in one stream. The layer decides which fields a VOP header has and how wide the increment
// is, hence the same VOP pattern is repeated for each kind.
TEST(StreamWriter, VopHeadersReadBack) {
    struct LayerKind {
        const char *name;
        std::function<void(Layer &)> set;
    };
    const LayerKind layers[] = {
        {"progressive", [](Layer &) {}},
        {"interlaced", [](Layer &l) { l.advanced(false), l.h.interlaced = 1; }},
        {"gmc 1 point", [](Layer &l) { l.advanced(true), l.h.sprite_enable = 2, l.h.no_of_sprite_warping_points = 1; }},
        {"gmc 2 points", [](Layer &l) { l.advanced(true), l.h.sprite_enable = 2, l.h.no_of_sprite_warping_points = 2; }},
        {"gmc 3 points, 30000 ticks", [](Layer &l) {
             l.advanced(true), l.resolution(30000), l.h.sprite_enable = 2, l.h.no_of_sprite_warping_points = 3;
         }},
        {"1 tick", [](Layer &l) { l.resolution(1); }},
        {"65535 ticks, interlaced", [](Layer &l) { l.advanced(false), l.resolution(65535), l.h.interlaced = 1; }},
    };
    // Zero, both signs, the step from 2047 (11 bits) to 2048 (12 bits), and the ends of the 14-bit
    // range.
    const int warp_values[] = {0, 1, -1, 2, -3, 2047, -2048, 2048, 16383, -16383, 5, -700};
    for (const LayerKind &k : layers) {
        SCOPED_TRACE(k.name);
        Layer layer;
        k.set(layer);
        std::vector<VopHeader> vops;
        TestRandom rng(7);
        for (int i = 0; i < 64; ++i) {
            VopHeader v{};
            v.coding_type = i % 4; // I, P, B, S
            // Without sprites the layer does not allow an S-VOP, so every fourth VOP becomes a
            // P-VOP instead.
            if (v.coding_type == CODING_TYPE_S && !layer.h.sprite_enable) v.coding_type = CODING_TYPE_P;
            v.vop_coded = i % 9 != 8 || v.coding_type == CODING_TYPE_B; // no not-coded B-VOPs
            // Every fifth VOP gets 3, the others 1 or 0, so the run of ones in the header is
            // tested empty, single and longer.
            v.modulo_time_base = i % 5 == 4 ? 3 : i % 3 == 0;
            v.time_increment = rng.range(0, layer.h.time_increment_resolution - 1);
            // Changes once per group of four because the type repeats with period four. Taken from
            // i & 1, it would be the same for every P-VOP.
            v.rounding_type = (i / 4) & 1;
            v.intra_dc_threshold = INTRA_DC_THRESHOLDS[i % 8];
            v.top_field_first = i & 1;
            v.alternate_vertical_scan = (i >> 1) & 1;
            v.quant = 1 + i % 31;
            v.fcode_forward = 1 + i % 7;
            v.fcode_backward = 7 - i % 7;
            if (v.coding_type == CODING_TYPE_S) {
                v.sprite_point_count = layer.h.no_of_sprite_warping_points;
                // Neighbouring points take neighbouring pairs of the table: for i = 3 the first
                // point is (2, -3) and the second (2047, -2048).
                for (int p = 0; p < v.sprite_point_count; ++p)
                    v.sprite_points[p] = {warp_values[(i + 2 * p) % 12], warp_values[(i + 2 * p + 1) % 12]};
            }
            vops.push_back(v);
        }
        Output out;
        write_stream_headers(&out.b, &layer.h);
        for (const VopHeader &v : vops) {
            write_frame_header(&out.b, &layer.h, &v);
            // The VOP header itself may end inside a byte, and with no macroblocks after it the
            // stuffing is what brings the next start code to a byte boundary.
            bit_buffer_stuff(&out.b);
        }
        ReadBack r;
        read_back(out.bytes(), &r);
        ASSERT_EQ(r.vops.size(), vops.size());
        for (size_t i = 0; i < vops.size(); ++i) {
            SCOPED_TRACE(i);
            expect_same_vop(vops[i], r.vops[i], layer.h);
        }
    }
}

// Checks each field's place and width by hand. A modulo of 2 is two ones and a 0, and 24 takes the
// default layer's 5 bits. The fields add up to 2 + 3 + 1 + 5 + 1 + 1 + 1 + 3 + 5 + 3 = 25 bits
// after the start code.
TEST(StreamWriter, VopHeaderBits) {
    Layer layer;
    VopHeader v{};
    v.coding_type = CODING_TYPE_P, v.vop_coded = 1, v.modulo_time_base = 2, v.time_increment = 24;
    v.rounding_type = 1, v.intra_dc_threshold = 32, v.quant = 31, v.fcode_forward = 7;
    Output out;
    write_frame_header(&out.b, &layer.h, &v);
    std::vector<uint8_t> bytes = out.bytes();
    EXPECT_EQ(bits_at(bytes, 0, 32), 0x1B6u);
    // type 01, modulo 110, marker, increment 11000, marker, coded, rounding,
    // intra_dc_vlc_thr 000, quant 11111, fcode 111.
    EXPECT_EQ(bit_text(bytes, 32, 25), "01" "110" "1" "11000" "1" "1" "1" "000" "11111" "111");
    EXPECT_EQ(out.position(), 32u + 25);

    v.vop_coded = 0; // ends after vop_coded
    Output not_coded;
    write_frame_header(&not_coded.b, &layer.h, &v);
    EXPECT_EQ(not_coded.position(), 32u + 2 + 3 + 1 + 5 + 1 + 1);
}

// A prefix code gives the number of value bits, then the value follows. A negative value is stored
// with 2^size - 1 added: -3 has size 2 and becomes -3 + 3 = 0, so "00", while 3 stays "11". The
// check of the position shows that nothing is written after the value bits.
TEST(StreamWriter, WarpPointDifferences) {
    struct Case {
        int value;
        const char *bits;
    };
    const Case cases[] = {
        {0, "00"},
        {2048, "1111111110" "100000000000"},
        {-1, "010" "0"},
        {3, "011" "11"},
        {-3, "011" "00"},
        {16383, "111111111110" "11111111111111"},
        {-16383, "111111111110" "00000000000000"},
        {20000, "111111111110" "11111111111111"}, // beyond the range: the nearest value
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Output out;
        write_warp_point_diff(&out.b, c.value);
        size_t n = std::strlen(c.bits);
        EXPECT_EQ(out.position(), n);
        EXPECT_EQ(bit_text(out.bytes(), 0, uint32_t(n)), c.bits);
    }
}

// The time is in ticks of 1/resolution second, rounded to the nearest second and split into hours,
// minutes and seconds. These fields and the flags take 5 + 6 + 1 + 6 + 1 + 1 = 20 bits, so the
// stuffing is always the four bits 0111 and the header ends at bit 32 + 24 = 56. The LL in the day
// case is needed because 86459 * 30000 exceeds a 32-bit int.
TEST(StreamWriter, GroupOfVopHeaderEndsAligned) {
    struct Case {
        int64_t time;
        int32_t resolution;
        int closed;
        const char *bits; // hours, minutes, marker, seconds, closed, broken_link, stuffing
    };
    const Case cases[] = {
        {0, 25, 0, "00000" "000000" "1" "000000" "0" "0" "0111"},
        {7323, 2, 1, "00001" "000001" "1" "000010" "1" "0" "0111"},   // 3661.5 s rounds to 1:01:02
        {7322, 2, 0, "00001" "000001" "1" "000001" "0" "0" "0111"},   // 3661 s
        {(86400 + 59) * 30000LL + 14999, 30000, 0, "00000" "000000" "1" "111011" "0" "0" "0111"}, // a day wraps
        {-5, 25, 0, "00000" "000000" "1" "000000" "0" "0" "0111"},    // before the start: 0
        {100, 0, 0, "00000" "000001" "1" "101000" "0" "0" "0111"},    // no resolution: 1 tick per second
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        Output out;
        write_gov_header(&out.b, c.time, c.resolution, c.closed);
        std::vector<uint8_t> bytes = out.bytes();
        EXPECT_EQ(bits_at(bytes, 0, 32), 0x1B3u);
        EXPECT_EQ(bit_text(bytes, 32, 24), c.bits);
        EXPECT_EQ(out.position(), 56u);
    }

    // The VOP after a group header is found.
    Layer layer;
    Output out;
    write_stream_headers(&out.b, &layer.h);
    write_gov_header(&out.b, 7323, 2, 1);
    VopHeader v{};
    v.coding_type = CODING_TYPE_I, v.vop_coded = 1, v.quant = 9, v.intra_dc_threshold = 32;
    write_frame_header(&out.b, &layer.h, &v);
    ReadBack r;
    read_back(out.bytes(), &r);
    ASSERT_EQ(r.vops.size(), 1u);
    expect_same_vop(v, r.vops[0], layer.h);
}

// User data must align itself before its start code, and the parser must take the build and the
// flat content flag from the text.
TEST(StreamWriter, UserDataAndStreamEnd) {
    Layer layer;
    // With no signature in the stream headers, the 123 read back below can come only from the text
    // written here.
    layer.h.encoder_build = ENCODER_BUILD_UNKNOWN;
    Output out;
    write_stream_headers(&out.b, &layer.h);
    // Leaves the bits 001 in an otherwise empty byte. The writer has to complete it with 01111,
    // which gives the 0x2F expected first.
    bit_buffer_put(&out.b, 1, 3); // unaligned
    const uint64_t start = out.position();
    const uint8_t text[] = {'Q', 'e', 'l', 't', '1', '2', '3', 'C'};
    EXPECT_EQ(write_user_data(&out.b, text, 8), 8);
    VopHeader v{};
    v.coding_type = CODING_TYPE_I, v.vop_coded = 1, v.quant = 9, v.intra_dc_threshold = 32;
    write_frame_header(&out.b, &layer.h, &v);
    std::vector<uint8_t> bytes = out.bytes();
    const std::vector<uint8_t> user_data = {0x2F, 0x00, 0x00, 0x01, 0xB2, 'Q', 'e', 'l', 't', '1', '2', '3', 'C',
                                            0x00, 0x00, 0x01, 0xB6};
    // Seventeen bytes: the completed byte, 4 of start code, 8 of text and the VOP start code.
    // Whole bytes of text leave the stream aligned, so no stuffing stands between text and VOP.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(start / 8), bytes.begin() + long(start / 8 + 17)), user_data);
    ReadBack r;
    read_back(bytes, &r);
    EXPECT_EQ(r.layer.encoder_build, 123);
    EXPECT_EQ(r.layer.flat_content, 1);
    ASSERT_EQ(r.vops.size(), 1u);

    for (uint32_t lead : {0, 5}) {
        Output end;
        bit_buffer_put(&end.b, 0, lead);
        write_stream_end(&end.b); // always stuffing: a whole byte when aligned
        // After five zero bits the stuffing is 011, so the byte is 00000011 = 0x03.
        const std::vector<uint8_t> expected = {uint8_t(lead ? 0x03 : 0x7F), 0x00, 0x00, 0x01, 0xB1};
        EXPECT_EQ(end.bytes(), expected);
    }
}

// The length of the resync marker depends on the VOP type and its fcodes: 17 bits for I, 16 + the
// forward fcode for P and S, and 16 + the larger fcode for B, with a minimum of 18. For example, B
// with fcodes 2 and 4 has 20 bits. Writer and parser must agree on it, or the parser would miss
// the marker.
TEST(StreamWriter, PacketHeadersReadBack) {
    struct Case {
        int type, fcode_forward, fcode_backward;
        uint32_t marker_bits;
    };
    const Case cases[] = {
        {CODING_TYPE_I, 5, 5, 17},
        {CODING_TYPE_P, 1, 7, 17},
        {CODING_TYPE_P, 3, 1, 19},
        {CODING_TYPE_S, 3, 7, 19}, // the P rule
        {CODING_TYPE_S, 7, 1, 23},
        {CODING_TYPE_B, 2, 4, 20},
        {CODING_TYPE_B, 1, 1, 18}, // 18 bits at least
        {CODING_TYPE_B, 7, 1, 23},
    };
    for (const Case &c : cases)
        for (int count : {1, 396, 1620}) {
            for (int lead : {0, 3}) { // bits before the header: a whole stuffing byte or five bits
                SCOPED_TRACE(::testing::Message() << c.type << " " << c.fcode_forward << " " << c.fcode_backward
                                                  << " count " << count << " lead " << lead);
                VopHeader v{};
                v.coding_type = c.type, v.quant = 21, v.fcode_forward = c.fcode_forward;
                v.fcode_backward = c.fcode_backward;
                // The last macroblock, the largest number that this count allows.
                const int number = count - 1;
                Output out;
                bit_buffer_put(&out.b, 0, uint32_t(8 + lead));
                write_packet_header(&out.b, &v, number, count);
                // Taken before the padding below, so that the parser's final position is compared
                // with the end of the header itself.
                const uint64_t end = out.position();
                bit_buffer_stuff(&out.b);
                std::vector<uint8_t> bytes = out.bytes();
                const uint32_t stuffing = 8 - uint32_t(lead);
                // The marker starts at bit 16 for both leads, as 8 + 0 + 8 or 8 + 3 + 5. Its value
                // is 1 because it is all zeros but for the last bit.
                EXPECT_EQ(bits_at(bytes, 8 + uint64_t(lead) + stuffing, c.marker_bits), 1u);

                TestHeaders headers;
                // No layer header is parsed here, so the width of the quantiser field has to be
                // set by hand.
                headers.layer.quant_precision = 5;
                BitBuffer b;
                bit_buffer_init(&b, bytes.data(), uint32_t(bytes.size()));
                // Stops at the stuffing, not at the marker: the search for a marker has to look
                // past one to eight stuffing bits.
                bit_buffer_skip(&b, 8 + uint32_t(lead));
                int addbits = resync_marker_addbits(c.type, c.fcode_forward, c.fcode_backward);
                EXPECT_EQ(17u + uint32_t(addbits), c.marker_bits);
                ASSERT_TRUE(resync_marker_ahead(&b, addbits));
                VopHeader read{};
                // The type is set by the caller before the call, as the header written here has no
                // extension that could supply it.
                read.coding_type = c.type;
                EXPECT_EQ(parse_packet_header(&b, &headers.layer, uint32_t(count), addbits, &read), number);
                EXPECT_EQ(read.quant, 21);
                EXPECT_EQ(read.fcode_forward, 0); // no header extension
                EXPECT_EQ(read.intra_dc_threshold, 0);
                EXPECT_EQ(bit_buffer_position(&b), end);
            }
        }
}

} // namespace
} // namespace qelt::test
