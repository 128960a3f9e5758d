// Reads written headers back with the project's parser into the records
// the writers take, for round-trip tests.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "bitstream/header_records.h"
#include "bitstream_test_util.h"

namespace qelt::test {

// A field the parser does not keep: left out of comparisons.
inline constexpr int32_t NOT_KEPT = INT_MIN;

struct ReadBack {
    TestHeaders headers; // the layer record the parser fills, with its weight matrices
    LayerHeader layer{}; // the last layer header, NOT_KEPT where the parser keeps no field
    std::vector<VopHeader> vops;
    std::vector<int> results; // every parser result, PARSE_FAIL at the end of the data
};

// Parses bytes one header call after another until no data is left. VOPs
// carry no macroblocks here: each VOP header is followed by the next
// start code.
void read_back(const std::vector<uint8_t> &bytes, ReadBack *out);

// Field by field; fields read as NOT_KEPT are skipped, weight matrices are
// compared by value.
void expect_same_layer(const LayerHeader &written, const LayerHeader &read);
void expect_same_vop(const VopHeader &written, const VopHeader &read, const LayerHeader &layer);

} // namespace qelt::test
