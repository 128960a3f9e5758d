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

TEST(FieldDirect, EachFieldMovesByTheDeltaFromItsReferenceField) {
    struct Case {
        int top_reference, bottom_reference;
        MotionVector delta; // vertical in field units
        MotionVector vector; // both fields, vertical in frame units
    };
    const Case cases[] = {
        {0, 1, {0, 0}, {0, 0}},
        {1, 0, {1, -1}, {1, -2}},
        {1, 1, {-32, 31}, {-32, 62}},
    };
    Macroblock col{};
    col.field_prediction = 1;
    col.vectors[0] = {29, 10}; // not scaled into the direct vectors
    col.vectors[1] = {27, 14};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.top_reference << c.bottom_reference << " " << c.delta.x << ","
                                        << c.delta.y);
        col.top_field_reference = c.top_reference;
        col.bottom_field_reference = c.bottom_reference;
        FieldVectors f{}, b{};
        field_direct_vectors(col, c.delta, &f, &b);
        for (const FieldVectors &got : {f, b}) {
            EXPECT_EQ(xy(got.top), xy(c.vector));
            EXPECT_EQ(xy(got.bottom), xy(c.vector));
        }
        EXPECT_EQ(f.top_field, c.top_reference);
        EXPECT_EQ(f.bottom_field, c.bottom_reference);
        EXPECT_EQ(b.top_field, 0); // same parity in the newer reference
        EXPECT_EQ(b.bottom_field, 1);
    }
}

} // namespace
} // namespace qelt
