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
    TestDecoder decoder;  // holds the weight matrices layer.quant_matrices points at
    LayerHeader layer{};  // the last layer header
    std::vector<VopHeader> vops;
    std::vector<int> results; // every parser result, PARSE_FAIL at the end of the data
};

// Parses bytes one header call after another until no data is left. VOPs
// carry no macroblocks here: each VOP header is followed by the next
// start code. A not-coded VOP is taken as a reference: the encoder writes
// no not-coded B-VOPs.
void read_back(const std::vector<uint8_t> &bytes, ReadBack *out);

// Field by field; fields read as NOT_KEPT are skipped, weight matrices are
// compared by value.
void expect_same_layer(const LayerHeader &written, const LayerHeader &read);
void expect_same_vop(const VopHeader &written, const VopHeader &read, const LayerHeader &layer);

} // namespace qelt::test
