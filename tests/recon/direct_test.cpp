// Direct-mode vectors: the field form.
#include <gtest/gtest.h>

#include <utility>

#include "recon/vectors.h"

namespace qelt {
namespace {

std::pair<int32_t, int32_t> xy(MotionVector v) { return {v.x, v.y}; }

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
