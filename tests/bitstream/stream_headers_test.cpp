/*
 * Checks the parser of MPEG-4 Part 2 stream headers against streams put together bit by bit.
 * VolSpec and VopSpec records are turned into bytes by a BitWriter and handed to a Parser, whose
 * next() makes one parse call and returns a layer result, a coding type or a failure. The calls on
 * one Parser share its bit buffer, its layer and stream state and its VOP record. Results
 * therefore have to be asked for in the order in which the headers were written, and later
 * expectations rest on what earlier calls left behind.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "bitstream/stream_headers.h"
#include "bitstream/vlc_tables.h"
#include "bitstream_test_util.h"
#include "support/header_builder.h"

namespace qelt::test {
namespace {

// A VOP record with values no header writes.
VopHeader unwritten_vop() {
    // The value -9 marks a field as untouched. A test that still finds -9 after a parse knows that
    // the parser skipped the field, which a record of zeros could not show, since 0 is a value
    // that headers do carry.
    VopHeader v;
    v.coding_type = v.modulo_time_base = v.time_increment = v.vop_coded = v.rounding_type = -9;
    v.intra_dc_threshold = v.top_field_first = v.alternate_vertical_scan = v.sprite_point_count = -9;
    for (WarpPoint &p : v.sprite_points) p = {-9, -9};
    v.quant = v.fcode_forward = v.fcode_backward = -9;
    return v;
}

// Parses data one header call after another, as the decoder does.
class Parser {
public:
    // The bytes are moved into the member first, and the bit buffer is then set up on the member's
    // storage, not on the emptied parameter. A copied Parser would have a buffer that still points
    // into the original's vector, so tests build each one in place.
    explicit Parser(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
        bit_buffer_init(&b, data.data(), uint32_t(data.size()));
    }
    // The VOP record is not reset between calls, so a field that one VOP does not write keeps what
    // the VOP before it left there.
    int next() { return parse_stream_headers(&b, &headers.layer, &headers.stream, &vop); }
    std::vector<uint8_t> data;
    BitBuffer b;
    TestHeaders headers;
    VopHeader vop = unwritten_vop();
};

// Gives the bytes of a stream that holds nothing but this one layer header.
std::vector<uint8_t> vol_bytes(const VolSpec &v) {
    BitWriter w;
    write_vol(w, v);
    return w.bytes();
}

TEST(StreamHeaders, ScansPastGarbageToTheFirstHeader) {
    BitWriter w;
    // Near misses for the scan: 00 00 02 differs from the 00 00 01 prefix in its last byte, and
    // the complete start code B4 after it must not end the call either.
    w.byte_string("\x01\x02").put(0x000002, 24).put(0x000001B4, 32).put(0x00, 8);
    w.start_code(0xB0).put(0xF5, 8); // visual object sequence
    w.start_code(0xB5).bits("0 0001 0");  // visual object: video, no signal type
    w.start_code(0x00);              // video object
    write_vol(w, VolSpec{});
    write_vop(w, VopSpec{});
    Parser p(w.bytes());
    // One call runs through the sequence, visual object and video object headers and returns only
    // at the layer. What it met on the way shows in the layer record, such as profile_level 0xF5,
    // and the version id is 1 because the visual object carried none.
    EXPECT_EQ(p.next(), PARSE_VOL_NEW_SIZE);
    EXPECT_EQ(p.headers.layer.profile_level, 0xF5);
    EXPECT_EQ(p.headers.layer.width, 176);
    EXPECT_EQ(p.headers.layer.height, 144);
    EXPECT_EQ(p.headers.layer.visual_object_verid, 1);
    EXPECT_EQ(p.next(), CODING_TYPE_I);
    EXPECT_EQ(p.vop.quant, 4);
    EXPECT_EQ(p.next(), PARSE_FAIL); // end of data
}

TEST(StreamHeaders, FewerThanFourBytesLeft) {
    // Three bytes cannot hold a four-byte start code. The call fails and leaves the position at 0,
    // although the bytes do begin like a start code.
    Parser p({0x00, 0x00, 0x01});
    EXPECT_EQ(p.next(), PARSE_FAIL);
    EXPECT_EQ(bit_buffer_position(&p.b), 0u);
}

TEST(StreamHeaders, VisualObjectsOtherThanVideoAreRefused) {
    BitWriter w;
    // The bits are: identifier present, version 2, priority 1, type 2, no signal type. The version
    // is stored before the type is refused, so it reads as 2 after the failure.
    w.start_code(0xB5).bits("1 0010 001 0010 0"); // verid 2, still texture
    write_vol(w, VolSpec{});
    Parser p(w.bytes());
    EXPECT_EQ(p.next(), PARSE_FAIL);
    EXPECT_EQ(p.headers.layer.visual_object_verid, 2);
    EXPECT_EQ(p.next(), PARSE_VOL_NEW_SIZE); // the scan goes on at the next header
}

TEST(StreamHeaders, TimeIncrementBits) {
    // Pairs of resolution and field width. The width is what the largest increment, resolution -
    // 1, needs, and at least 1: 30 gives 29, which takes 5 bits, and 30000 gives 29999, which
    // takes 15. A resolution of 0 also gets 1 bit.
    const int cases[][2] = {{1, 1}, {2, 1}, {3, 2}, {30, 5}, {30000, 15}, {65535, 16}, {0, 1}};
    for (const auto &c : cases) {
        VolSpec v;
        v.resolution = c[0];
        v.fixed_increment = 0;
        Parser p(vol_bytes(v));
        EXPECT_EQ(p.next(), PARSE_VOL_NEW_SIZE) << c[0];
        EXPECT_EQ(p.headers.layer.time_increment_bits, c[1]) << c[0];
        // The resolution is kept as read, even when it is 0.
        EXPECT_EQ(p.headers.layer.time_increment_resolution, c[0]);
    }
}

TEST(StreamHeaders, LayerFieldsAreStored) {
    VolSpec v;
    // The quarter-sample, newpred and reduced-resolution bits exist only in layers whose version
    // is not 1, so the version has to be raised for them to be in the stream at all.
    v.verid = 2;
    // Aspect code 15 is the one that is followed by an explicit pixel width and height.
    v.aspect_ratio = 15;
    v.par_width = 12;
    v.par_height = 11;
    v.low_delay = 1;
    // No check looks at the buffer parameters themselves. They lie ahead of the size and the tool
    // flags, so reading a wrong number of bits for them would upset the checks on later fields.
    v.vbv = true;
    v.interlaced = 1;
    v.quant_precision = 7;
    v.quarter_sample = 1;
    v.newpred = 1;
    v.reduced_resolution = 1;
    v.data_partitioned = 1;
    v.fixed_increment = 3;
    Parser p(vol_bytes(v));
    EXPECT_EQ(p.next(), PARSE_VOL_NEW_SIZE);
    const LayerHeader &d = p.headers.layer;
    EXPECT_EQ(d.object_type, OBJECT_TYPE_SIMPLE);
    EXPECT_EQ(d.aspect_ratio_info, 15);
    EXPECT_EQ(d.par_width, 12);
    EXPECT_EQ(d.par_height, 11);
    EXPECT_EQ(d.low_delay, 1);
    EXPECT_EQ(d.interlaced, 1);
    EXPECT_EQ(d.quant_precision, 7);
    EXPECT_EQ(d.quarter_sample, 1);
    EXPECT_EQ(d.newpred_enable, 1);
    EXPECT_EQ(d.reduced_resolution_vop_enable, 1);
    EXPECT_EQ(d.scalability, 0);
    EXPECT_EQ(d.complexity_estimation_disable, 1);
    EXPECT_EQ(d.fixed_vop_time_increment, 3);
    EXPECT_EQ(d.resync_marker_disable, 1);

    // Without control parameters the caller's low-delay assumption stands.
    Parser q(vol_bytes(VolSpec{}));
    // Has to be set before next(), which takes low_delay from it when the layer does not carry the
    // flag.
    q.headers.stream.assume_low_delay = 1;
    q.next();
    EXPECT_EQ(q.headers.layer.low_delay, 1);
    EXPECT_EQ(q.headers.layer.quant_precision, 5);
    EXPECT_EQ(q.headers.layer.fixed_vop_time_increment, 0);
}

TEST(StreamHeaders, LayerSizesAndRefusals) {
    VolSpec small, large, scalable, gray_mpeg, zero_width;
    large.width = 352;
    large.height = 288;
    scalable.width = 720;
    scalable.scalability = 1;
    gray_mpeg.shape = 3;
    gray_mpeg.quant_type = 1;
    zero_width.width = 0;
    BitWriter w;
    // The order written here is the order of the expectations below. VOPs stand after some layers
    // to show whether the decoder may go on with them: a refused layer must also cause its VOPs to
    // be refused, until a good layer arrives.
    for (const VolSpec *v : {&small, &small, &large, &scalable}) write_vol(w, *v);
    write_vop(w, VopSpec{});
    write_vol(w, zero_width);
    write_vol(w, gray_mpeg);
    write_vop(w, VopSpec{});
    write_vol(w, small);
    write_vop(w, VopSpec{});
    Parser p(w.bytes());
    EXPECT_EQ(p.next(), PARSE_VOL_NEW_SIZE);
    // The same size again is a layer without a change of size, so the caller is not told to set
    // itself up anew.
    EXPECT_EQ(p.next(), PARSE_VOL);
    EXPECT_EQ(p.next(), PARSE_VOL_NEW_SIZE);
    EXPECT_EQ(p.headers.layer.width, 352);
    EXPECT_EQ(p.next(), PARSE_FAIL); // scalable: the size it read is not taken
    EXPECT_EQ(p.headers.layer.width, 352);
    EXPECT_EQ(p.next(), PARSE_FAIL); // a VOP of the refused layer
    EXPECT_EQ(p.next(), PARSE_FAIL); // width 0
    EXPECT_EQ(p.headers.layer.width, 352);
    EXPECT_EQ(p.next(), PARSE_FAIL); // grayscale shape with MPEG quantisation
    EXPECT_EQ(p.next(), PARSE_FAIL);
    // The three refused layers left 352x288 in place, so 176x144 counts as a new size here
    // although it was the first size in the stream.
    EXPECT_EQ(p.next(), PARSE_VOL_NEW_SIZE);
    EXPECT_EQ(p.headers.layer.width, 176);
    EXPECT_EQ(p.next(), CODING_TYPE_I);

    // A decoder of fixed size refuses another size and keeps its own.
    Parser fixed(vol_bytes(large));
    // The size is filled in by hand before the call, as the parser compares the stream's size with
    // it.
    fixed.headers.stream.size_fixed = 1;
    fixed.headers.layer.width = 176;
    fixed.headers.layer.height = 144;
    EXPECT_EQ(fixed.next(), PARSE_FAIL);
    EXPECT_EQ(fixed.headers.layer.width, 176);
    Parser same(vol_bytes(small));
    same.headers.stream.size_fixed = 1;
    same.headers.layer.width = 176;
    same.headers.layer.height = 144;
    // The size agrees with the fixed one, so the layer is accepted and is not reported as new.
    EXPECT_EQ(same.next(), PARSE_VOL);
}

TEST(StreamHeaders, WeightMatrices) {
    // A transmitted list is in zigzag order and ends at a 0 or after 64 values, and its last
    // weight fills the rest. For {16, 20, 0}, position 0 gets 16 and positions 1 to 63 get 20. A
    // list that starts with 0 has nothing to repeat and stands for the default matrix.
    struct Case {
        const char *name;
        std::vector<int> transmitted;
        std::vector<int> expected_zigzag; // the weights by zigzag position, the last repeated
        bool defaults;
    };
    std::vector<int> full(64);
    // Weights 100 to 163: all differ, so a weight in the wrong place shows, and all fit in a byte.
    // No 0 follows them, as the list is full.
    for (int i = 0; i < 64; ++i) full[size_t(i)] = 100 + i;
    const Case cases[] = {
        {"ended by a zero", {16, 20, 0}, {16, 20}, false},
        {"one value", {30, 0}, {30}, false},
        {"all 64", full, full, false},
        {"first value zero", {0}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VolSpec v;
        v.quant_type = 1;
        v.intra_matrix = c.transmitted;
        v.inter_matrix = c.transmitted;
        Parser p(vol_bytes(v));
        // Both matrices start out as all ones, so a matrix that the parser fails to replace is
        // noticed, also in the case that expects the defaults.
        quant_matrix_load_intra(&p.headers.matrices, std::vector<uint8_t>(64, 1).data());
        quant_matrix_load_inter(&p.headers.matrices, std::vector<uint8_t>(64, 1).data());
        EXPECT_EQ(p.next(), PARSE_VOL_NEW_SIZE);
        EXPECT_EQ(p.headers.layer.quant_type, 1);
        const QuantMatrixSet &m = p.headers.matrices;
        for (int k = 0; k < 64; ++k) {
            // Turns the zigzag position k into the place of the weight in the stored matrix.
            int pos = SCAN_ORDERS[0][k];
            // The defaults flag has to be tested first: the expected list is empty in that case,
            // and its size() - 1 would wrap round to a huge index.
            int expected_inter = c.defaults ? quant_matrix_default_inter()[pos]
                                            : c.expected_zigzag[std::min<size_t>(size_t(k), c.expected_zigzag.size() - 1)];
            // The first intra weight is 8 whatever is sent. With {16, 20, 0} the inter matrix has
            // 16 there and the intra matrix has 8, and the other weights agree.
            int expected_intra = c.defaults ? quant_matrix_default_intra()[pos] : pos == 0 ? 8 : expected_inter;
            EXPECT_EQ(m.inter_weight[pos], expected_inter) << k;
            EXPECT_EQ(m.intra_weight[pos], expected_intra) << k;
        }
    }
    // Matrices not loaded are the defaults.
    VolSpec v;
    v.quant_type = 1;
    Parser p(vol_bytes(v));
    // Makes the intra matrix a custom one beforehand, so the check shows that parsing a layer
    // without matrices brings the defaults back.
    quant_matrix_load_intra(&p.headers.matrices, std::vector<uint8_t>(64, 1).data());
    p.next();
    EXPECT_EQ(quant_matrix_intra_is_custom(&p.headers.matrices), 0);
}

TEST(StreamHeaders, VopFields) {
    VolSpec vol;
    vol.interlaced = 1;
    vol.quant_precision = 8;
    // A -9 among the expected values means that a VOP of this type does not carry the field, so
    // the parser must leave it alone.
    struct Case {
        VopSpec vop;
        int quant, fcode_forward, fcode_backward, rounding, threshold;
    };
    auto vop = [](int type, int quant, int ff, int fb, int rounding, int thr) {
        VopSpec v;
        v.type = type;
        // Must agree with the layer above, as must the interlaced flag: the layer decides how wide
        // the quantiser field is and whether the two field flags are present. Eight bits are
        // needed to write 200 at all, since five end at 31.
        v.quant_precision = 8;
        v.quant = quant;
        v.fcode_forward = ff;
        v.fcode_backward = fb;
        v.rounding = rounding;
        v.intra_dc_vlc_thr = thr;
        v.interlaced = 1;
        v.top_field_first = 1;
        v.alternate_vertical_scan = 1;
        return v;
    };
    const Case cases[] = {
        {vop(CODING_TYPE_I, 0, 5, 5, 1, 0), 1, -9, -9, -9, 32},  // quant 0 reads as 1
        {vop(CODING_TYPE_P, 200, 0, 5, 1, 7), 31, 1, -9, 1, 1}, // clamped quant, fcode 0 reads as 1
        {vop(CODING_TYPE_B, 31, 7, 3, 1, 3), 31, 7, 3, -9, 17},
    };
    for (const Case &c : cases) {
        BitWriter w;
        write_vol(w, vol);
        write_vop(w, c.vop);
        Parser p(w.bytes());
        p.next();
        EXPECT_EQ(p.next(), c.vop.type);
        EXPECT_EQ(p.vop.coding_type, c.vop.type);
        EXPECT_EQ(p.vop.vop_coded, 1);
        // Written as 0 for VOPs without a sprite too, and not left at -9.
        EXPECT_EQ(p.vop.sprite_point_count, 0);
        EXPECT_EQ(p.vop.quant, c.quant);
        EXPECT_EQ(p.vop.fcode_forward, c.fcode_forward);
        EXPECT_EQ(p.vop.fcode_backward, c.fcode_backward);
        EXPECT_EQ(p.vop.rounding_type, c.rounding);
        EXPECT_EQ(p.vop.intra_dc_threshold, c.threshold);
        EXPECT_EQ(p.vop.top_field_first, 1);
        EXPECT_EQ(p.vop.alternate_vertical_scan, 1);
        // The parser must stop at the last header bit, where the macroblock data would begin.
        EXPECT_EQ(bit_buffer_position(&p.b), w.position());
    }
    BitWriter w;
    write_vol(w, VolSpec{});
    VopSpec not_coded;
    not_coded.coded = 0;
    not_coded.type = CODING_TYPE_P;
    write_vop(w, not_coded);
    Parser p(w.bytes());
    p.next();
    // The return value says that there is nothing to decode, while the record still holds the type
    // that was read.
    EXPECT_EQ(p.next(), CODING_TYPE_NOT_CODED);
    EXPECT_EQ(p.vop.coding_type, CODING_TYPE_P);
    EXPECT_EQ(p.vop.vop_coded, 0);
    EXPECT_EQ(p.vop.quant, -9); // the fields after vop_coded are not written
}

// Resolution 30: I at 0, P at 1 s + 4 ticks, B 2 ticks after I... then
// the B-VOP between two references 4 ticks apart. Then group-of-VOP time
// codes as the time base of the next VOP: an open group at 3 s whose I-VOP
// (3 s + 3) is followed by two B-VOPs before it in display order, and a
// group at 1 h 2 min 3 s.
TEST(StreamHeaders, VopTimes) {
    // Times are in ticks: second * 30 + increment. A reference VOP counts its modulo seconds from
    // the newest reference's second, a B-VOP from that of the reference before it. So the B-VOP
    // with 1 and 1 after the P-VOP at 62 lies at (1 + 1) * 30 + 1 = 61, not at 91. A group header
    // replaces the base for both, which is why the B-VOPs after the I-VOP at 93 start from second
    // 3.
    struct Step {
        int gov_seconds; // -1: no group header before the VOP
        int type, modulo, increment;
        // modulo_seconds is the second of the newest reference, and B-VOPs leave it as it is.
        int64_t vop_time, modulo_seconds;
        // trd is the distance between the last two references and trb that from the older one to
        // the B-VOP: with references at 38 and 62, the B-VOP at 61 has trd 24 and trb 23. A
        // reference leaves trb alone, and a B-VOP leaves trd alone, so old values stay in the
        // table.
        int trd, trb;
    };
    // The group starts at 3723 s and the I-VOP adds one modulo second and 2 ticks, which makes
    // tick 111722.
    constexpr int64_t kLate = 3724 * 30 + 2; // the I-VOP after the second group
    const Step steps[] = {
        {-1, CODING_TYPE_I, 0, 0, 0, 0, 0, 0},
        {-1, CODING_TYPE_P, 1, 4, 34, 1, 34, 0},
        {-1, CODING_TYPE_P, 0, 8, 38, 1, 4, 0},
        {-1, CODING_TYPE_B, 0, 6, 36, 1, 4, 2},
        {-1, CODING_TYPE_P, 1, 2, 62, 2, 24, 2},
        {-1, CODING_TYPE_B, 1, 1, 61, 2, 24, 23},
        {3, CODING_TYPE_I, 0, 3, 93, 3, 31, 23},
        {-1, CODING_TYPE_B, 0, 0, 90, 3, 31, 28},
        {-1, CODING_TYPE_B, 0, 1, 91, 3, 31, 29},
        {-1, CODING_TYPE_P, 1, 0, 120, 4, 27, 29},
        {3723, CODING_TYPE_I, 1, 2, kLate, 3724, int(kLate - 120), 29},
        {-1, CODING_TYPE_B, 0, 29, 3723 * 30 + 29, 3724, int(kLate - 120), 3723 * 30 + 29 - 120},
    };
    BitWriter w;
    write_vol(w, VolSpec{});
    for (const Step &s : steps) {
        // Splits the seconds into a time code: 3723 becomes 1 h, 62 % 60 = 2 min and 3 s.
        if (s.gov_seconds >= 0) write_gov(w, s.gov_seconds / 3600, s.gov_seconds / 60 % 60, s.gov_seconds % 60);
        VopSpec v;
        v.type = s.type;
        v.modulo_seconds = s.modulo;
        v.increment = s.increment;
        write_vop(w, v);
    }
    // One Parser reads the whole sequence, because each time depends on the references before it.
    Parser p(w.bytes());
    p.next();
    for (const Step &s : steps) {
        SCOPED_TRACE(s.vop_time);
        EXPECT_EQ(p.next(), s.type);
        EXPECT_EQ(p.vop.modulo_time_base, s.modulo);
        EXPECT_EQ(p.vop.time_increment, s.increment);
        EXPECT_EQ(p.headers.stream.vop_time, s.vop_time);
        EXPECT_EQ(p.headers.stream.modulo_seconds, s.modulo_seconds);
        EXPECT_EQ(p.headers.stream.trd, s.trd);
        EXPECT_EQ(p.headers.stream.trb, s.trb);
    }
}

TEST(StreamHeaders, UserDataSignatures) {
    // The build is the number after the name, where blanks and a sign are accepted and a number
    // too large ends at INT_MAX. A final C sets flat, with or without a number. In the
    // compatibility signature, packed is 1 only when a p follows the second number.
    struct Case {
        const char *text;
        int build, flat, packed; // packed -1: no compatibility signature
    };
    const Case cases[] = {
        {"Qelt35C", 35, 1, -1},
        {"Qelt12", 12, 0, -1},
        {"Qelt -7 C", -7, 1, -1},
        {"QeltC", ENCODER_BUILD_UNKNOWN, 1, -1},
        {"Qelt99999999999999999999", INT_MAX, 0, -1},
        {"DivX503b1393p", ENCODER_BUILD_UNKNOWN, 0, 1},
        {"DivX503b1393", ENCODER_BUILD_UNKNOWN, 0, 0},
        {"DivX503Build1393p", ENCODER_BUILD_UNKNOWN, 0, 1},
        {"DivX503Build1393s", ENCODER_BUILD_UNKNOWN, 0, 0},
        {"DivX503", ENCODER_BUILD_UNKNOWN, 0, -1},
        {"other text", ENCODER_BUILD_UNKNOWN, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        BitWriter w;
        w.start_code(0xB2).byte_string(c.text); // the zero byte that ends it starts the next start code
        write_vol(w, VolSpec{});
        Parser p(w.bytes());
        // Preset to -1, which must survive when the text is not a compatibility signature.
        p.headers.layer.packed_bitstream = -1;
        // User data has no result of its own: the call reads it, goes on to the layer and returns
        // the layer's result. The layer header must not wipe what the text set.
        EXPECT_EQ(p.next(), PARSE_VOL_NEW_SIZE);
        EXPECT_EQ(p.headers.layer.encoder_build, c.build);
        EXPECT_EQ(p.headers.layer.flat_content, c.flat);
        EXPECT_EQ(p.headers.layer.compat_signature, c.packed >= 0 ? 1 : 0);
        EXPECT_EQ(p.headers.layer.packed_bitstream, c.packed);
    }
    // Text past 255 bytes is passed over by the scan.
    BitWriter w;
    // The text has 306 characters, so the C at its front is not the last one and an x is the
    // 255th.
    w.start_code(0xB2).byte_string(("Qelt7C" + std::string(300, 'x')).c_str());
    write_vol(w, VolSpec{});
    Parser p(w.bytes());
    EXPECT_EQ(p.next(), PARSE_VOL_NEW_SIZE);
    EXPECT_EQ(p.headers.layer.encoder_build, 7);
    EXPECT_EQ(p.headers.layer.flat_content, 0); // its 255th byte is not the C
}

TEST(StreamHeaders, ComplexityEstimationCounters) {
    VolSpec vol;
    vol.estimation_method = 1;
    for (int f : {COMPLEXITY_OPAQUE, COMPLEXITY_INTRA_BLOCKS, COMPLEXITY_INTER_BLOCKS, COMPLEXITY_DCT_COEFS,
                  COMPLEXITY_INTERPOLATE_MC_Q, COMPLEXITY_HALFPEL4, COMPLEXITY_QUARTERPEL})
        vol.estimation_flags[size_t(f)] = 1;
    // Counters per coding type: I opaque, intra_blocks, dct_coefs; P adds
    // inter_blocks, halfpel4, quarterpel; B also interpolate_mc_q.
    const int counters[] = {3, 6, 7};
    BitWriter w;
    write_vol(w, vol);
    for (int type = 0; type < 3; ++type) {
        VopSpec v;
        v.type = type;
        v.complexity_counters = counters[type];
        // The quantiser is written after the counters, so reading back 9, 10 and 11 shows that the
        // right number of counters was passed over.
        v.quant = 9 + type;
        write_vop(w, v);
    }
    VolSpec without_texture = vol;
    // Without the version-2 estimation method the quarterpel flag is not sent, although it is
    // still set in the copied record.
    without_texture.estimation_method = 0;
    without_texture.estimation_flags[COMPLEXITY_INTRA_BLOCKS] = 0;
    without_texture.estimation_flags[COMPLEXITY_INTER_BLOCKS] = 0;
    write_vol(w, without_texture);
    Parser p(w.bytes());
    p.next();
    EXPECT_EQ(p.headers.layer.complexity_estimation_disable, 0);
    EXPECT_EQ(p.headers.layer.complexity_estimation_flags[COMPLEXITY_QUARTERPEL], 1);
    for (int type = 0; type < 3; ++type) {
        EXPECT_EQ(p.next(), type);
        EXPECT_EQ(p.vop.quant, 9 + type);
    }
    // The three flags checked next were 1 in the first layer, so they must be cleared here and not
    // carried over.
    EXPECT_EQ(p.next(), PARSE_VOL);
    // A disabled group and the absent version-2 group leave no flag set.
    for (int f : {COMPLEXITY_INTRA_BLOCKS, COMPLEXITY_INTER_BLOCKS, COMPLEXITY_QUARTERPEL})
        EXPECT_EQ(p.headers.layer.complexity_estimation_flags[f], 0) << f;
    EXPECT_EQ(p.headers.layer.complexity_estimation_flags[COMPLEXITY_DCT_COEFS], 1);
}

TEST(StreamHeaders, SpriteTrajectories) {
    VolSpec vol;
    // The sprite mode has two bits only in layers whose version is not 1, and mode 2 needs both of
    // them.
    vol.verid = 2;
    vol.sprite = 2;
    vol.warping_points = 3;
    vol.warping_accuracy = 1;
    VolSpec five = vol;
    five.warping_points = 5;
    BitWriter w;
    write_vol(w, vol);
    VopSpec s;
    s.type = CODING_TYPE_S;
    // The values are pairs of du and dv, so six of them make three points. The largest magnitudes,
    // 16383 and -16383, are among them.
    s.warp_values = {5, -3, 0, 16383, -1, -16383};
    s.quant = 7;
    write_vop(w, s);
    write_vol(w, five);
    s.warp_values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    write_vop(w, s);
    Parser p(w.bytes());
    EXPECT_EQ(p.next(), PARSE_VOL_NEW_SIZE);
    EXPECT_EQ(p.headers.layer.sprite_enable, 2);
    EXPECT_EQ(p.headers.layer.no_of_sprite_warping_points, 3);
    EXPECT_EQ(p.headers.layer.sprite_warping_accuracy, 1);
    EXPECT_EQ(p.next(), CODING_TYPE_S);
    EXPECT_EQ(p.vop.quant, 7);
    EXPECT_EQ(p.vop.sprite_point_count, 3);
    // The fourth point must be 0 and not -9: the parser also clears the points that the layer does
    // not use.
    const WarpPoint three[] = {{5, -3}, {0, 16383}, {-1, -16383}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.vop.sprite_points[i].du, three[i].du) << i;
        EXPECT_EQ(p.vop.sprite_points[i].dv, three[i].dv) << i;
    }
    EXPECT_EQ(p.next(), PARSE_VOL);
    // All ten values have to be read, or the quantiser behind them would be wrong. The fourth
    // point is then 7 and 8, while 9 and 10 are not stored.
    EXPECT_EQ(p.next(), CODING_TYPE_S); // the fifth point is read and dropped
    EXPECT_EQ(p.vop.quant, 7);
    EXPECT_EQ(p.vop.sprite_point_count, MAX_SPRITE_POINTS);
    EXPECT_EQ(p.vop.sprite_points[3].du, 7);
    EXPECT_EQ(p.vop.sprite_points[3].dv, 8);

    // A length code that matches nothing leaves the VOP undecodable.
    BitWriter bad;
    write_vol(bad, vol);
    // The fields are type S, no modulo seconds, marker, increment 0, marker, coded, rounding 0 and
    // threshold 0. Twelve ones then stand where the first length code belongs.
    bad.start_code(0xB6).bits("11 0 1 00000 1 1 0 000 111111111111 1111");
    Parser q(bad.bytes());
    q.next();
    EXPECT_EQ(q.next(), PARSE_FAIL);
}

TEST(StreamHeaders, WarpLengthCodesReadBackAsTheirClass) {
    // The class is the number of value bits that follow the code, from 0 to 14.
    for (int k = 0; k < 15; ++k) {
        const VlcCode &c = WARP_LENGTH_CODES[size_t(k)];
        std::vector<uint8_t> data = BitWriter().put(c.code, c.length).bytes();
        BitBuffer b;
        bit_buffer_init(&b, data.data(), uint32_t(data.size()));
        EXPECT_EQ(read_warp_length_code(&b), k);
        // The reader must use up just the code, although padding follows it in the last byte.
        EXPECT_EQ(bit_buffer_position(&b), c.length);
    }
    std::vector<uint8_t> data = BitWriter().bits("1111 1111 1111 1111").bytes();
    BitBuffer b;
    bit_buffer_init(&b, data.data(), uint32_t(data.size()));
    EXPECT_EQ(read_warp_length_code(&b), -1);
    // A failed read moves nothing, so the caller still stands at the bad code.
    EXPECT_EQ(bit_buffer_position(&b), 0u);
}

} // namespace
} // namespace qelt::test
