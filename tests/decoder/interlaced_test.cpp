// Field vectors of interlaced macroblocks and the field form of direct mode.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "bitstream/vlc_tables.h"
#include "decoder/decoder.h"
#include "support/bit_writer.h"

namespace qelt {
namespace {

std::pair<int32_t, int32_t> xy(MotionVector v) { return {v.x, v.y}; }

// The motion codes (fcode 1) of a field vector difference dx, dy.
std::vector<uint8_t> motion_codes(int dx, int dy) {
    test::BitWriter w;
    for (int m : {dx, dy}) {
        const VlcCode c = MV_VLC_ENCODE[size_t(m + 32)];
        w.put(c.code, c.length);
    }
    return w.put(0, 32).bytes();
}

TEST(FieldVector, VerticalDifferenceWrapsInFieldUnits) {
    struct Case {
        MotionVector predictor; // vertical in frame units
        int dy, y;              // the result's vertical, in frame units
    };
    const Case cases[] = {
        {{0, 40}, 15, -58}, // 20 + 15 = 35 wraps to -29
        {{0, -40}, -15, 58},
        {{0, 40}, -5, 30},
        {{0, 62}, 0, 62},   // 31, the top of the range
        {{0, -3}, 0, -2},   // the predictor halved toward zero
        {{5, 0}, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.predictor.y << " + " << c.dy);
        std::vector<uint8_t> data = motion_codes(0, c.dy);
        BitBuffer r;
        bit_buffer_init(&r, data.data(), uint32_t(data.size()));
        EXPECT_EQ(xy(read_field_vector(&r, c.predictor, 1)), xy({c.predictor.x, c.y}));
    }
}

TEST(FieldDirect, DistancesInFieldsFromWholeFramePeriods) {
    struct Case {
        int64_t period, past, current, future;
        FieldDistances expected;
    };
    const Case cases[] = {
        {1, 0, 1, 3, {2, 6}},
        {1001, 1001, 2002, 4004, {2, 6}},
        {1001, 0, 1500, 3003, {2, 6}}, // 1.5 frames rounds to 1
        {1001, 0, 1502, 3003, {4, 6}},
        {0, 0, 1, 3, {0, 0}}, // no period yet
        {10, 0, 1, 3, {0, 0}}, // the references round to one frame
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << ": " << c.past << " " << c.current << " " << c.future);
        DecoderInstance d{};
        d.frame_period = c.period;
        d.vop_time = c.current;
        d.last_reference_time = c.future;
        d.trd = int32_t(c.future - c.past);
        const FieldDistances f = field_distances(&d);
        EXPECT_EQ(f.trb, c.expected.trb);
        EXPECT_EQ(f.trd, c.expected.trd);
    }
}

TEST(FieldDirect, ScalesEachFieldByTheDistanceOfItsReferenceField) {
    struct Case {
        int top_field_first, top_reference, bottom_reference;
        MotionVector delta;
        FieldVectors forward, backward;
    };
    // Co-located top field vector (29, 10), bottom (27, 14), frame units;
    // distances 2 and 6 fields.
    const Case cases[] = {
        // same parity: 2/6 of (29, 5) and (27, 7) in field units
        {0, 0, 1, {0, 0}, {{9, 2}, {9, 4}, 0, 1}, {{-19, -6}, {-18, -8}, 0, 1}},
        // bottom field first: the top field from the bottom one is a field
        // further (3/7), the bottom field from the top one a field nearer (1/5)
        {0, 1, 0, {0, 0}, {{12, 4}, {5, 2}, 1, 0}, {{-16, -4}, {-21, -10}, 0, 1}},
        // top field first: the other way round
        {1, 1, 0, {0, 0}, {{5, 2}, {11, 6}, 1, 0}, {{-23, -8}, {-15, -8}, 0, 1}},
        // a delta: forward plus delta, backward forward minus co-located
        {0, 0, 1, {1, -1}, {{10, 0}, {10, 2}, 0, 1}, {{-19, -10}, {-17, -12}, 0, 1}},
    };
    Macroblock col{};
    col.field_prediction = 1;
    col.vectors[0] = {29, 10};
    col.vectors[1] = {27, 14};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.top_field_first << c.top_reference << c.bottom_reference);
        col.top_field_reference = c.top_reference;
        col.bottom_field_reference = c.bottom_reference;
        FieldVectors f{}, b{};
        ASSERT_TRUE(field_direct_vectors(col, c.top_field_first, {2, 6}, c.delta, &f, &b));
        for (const auto &[got, want] : {std::pair{f, c.forward}, std::pair{b, c.backward}}) {
            EXPECT_EQ(xy(got.top), xy(want.top));
            EXPECT_EQ(xy(got.bottom), xy(want.bottom));
            EXPECT_EQ(got.top_field, want.top_field);
            EXPECT_EQ(got.bottom_field, want.bottom_field);
        }
    }
    FieldVectors f, b;
    EXPECT_FALSE(field_direct_vectors(col, 0, {0, 0}, {0, 0}, &f, &b));
    col.top_field_reference = 0;
    col.bottom_field_reference = 0;
    EXPECT_FALSE(field_direct_vectors(col, 0, {0, 1}, {0, 0}, &f, &b)); // bottom from top: 1 - 1 = 0 fields
}

} // namespace
} // namespace qelt
